#pragma once
// CCheckConfigWnd: the configuration check of one game ("MainWnd\CheckConfig.xml").
// It shows the game's standard and recommended requirements beside this
// machine's values, one verdict per component, and a spinner until the
// requirements arrive or their request fails.
//
// How the main frame uses it (WM_MAINFRAME_CHECK_CONFIG): keep a
// std::unique_ptr<CCheckConfigWnd> and call CCheckConfigWnd::Open with it (or
// make it with MainWndDialogs::MakeCheckConfig and run it modally); when the
// requirement records arrive call ShowRequirements on the open window, when
// their request fails ShowCheckFailed (both only while IsOpen()).
//
// User-interface thread only. The object is released by its holder, never when
// its window is destroyed.
#include "TvrReplyRecords.h"
#include "frame/FramedDialog.h"
#include "mainwnd/ILocalConfigure.h"

#include <functional>
#include <memory>

// The score of a record's graphics card, DirectX and processor in the
// platform's score lists (CMainWndCore::ScoreLocalConfig); -1 for a name the
// lists lack.
using ConfigScorer = std::function<void(const LocalPCInfo& record, int& gcScore, int& directxScore, int& cpuScore)>;

class CCheckConfigWnd : public CFramedDialog {
public:
    static constexpr DuiLib::UINT_PTR kProgressTimer = 2000;
    static constexpr DuiLib::UINT kProgressPeriodMs = 40;

    explicit CCheckConfigWnd(ConfigScorer scorer);

    // The frame's one call: destroys the window held in `slot` (if any), makes a
    // new one owned by `owner`, centres it, hands it this machine's record when
    // the collector has read it (processor name not empty) and shows it modally.
    // Returns the modal result once the user closed it; the object stays in `slot`.
    static DuiLib::UINT Open(std::unique_ptr<CCheckConfigWnd>& slot, DuiLib::HWND owner, ConfigScorer scorer,
                             const LocalPCInfo& local, const std::wstring& drive);

    // Shadow and window, titled "检测配置"; the caller centres and shows it.
    DuiLib::HWND Create(DuiLib::HWND owner);
    bool IsOpen() const;

    // The "本机" lines; the drive is the mount point of the measured folder.
    void SetLocalConfig(const LocalPCInfo& local, const std::wstring& drive);
    // The "标准" and "推荐" lines.
    void SetRequirementText(const PCRequirementRecord& recommended, const PCRequirementRecord& standard);
    // The verdicts; ends the spinner.
    void ShowCompResult(const PCRequirementRecord& recommended, const PCRequirementRecord& standard);
    // What the frame does when the records arrive: the texts, then the verdicts.
    void ShowRequirements(const PCRequirementRecord& recommended, const PCRequirementRecord& standard);
    // Ends the spinner with the failure text.
    void ShowCheckFailed();

    // The spinner's frame (0 to 11), shared by all check windows.
    static int ProgressFrame();

    void Notify(DuiLib::TNotifyUI& msg) override;

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"CheckConfigWnd"; }
    DuiLib::UINT GetClassStyle() const override
    {
        return DuiLib::CS_VREDRAW | DuiLib::CS_HREDRAW | DuiLib::CS_DBLCLKS | DuiLib::CS_SAVEBITS;
    }
    DuiLib::CDuiString GetLayoutFile() const override { return L"MainWnd\\CheckConfig.xml"; }
    void OnLayoutBuilt() override;
    DuiLib::LRESULT HandleDialogMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                        bool& bHandled) override;
    void OnFinalMessage(DuiLib::HWND hWnd) override;

private:
    void SetLine(const wchar_t* name, const std::wstring& text);
    void ShowVerdict(const wchar_t* row, int verdict);
    void EndProgress(const wchar_t* text);

    ConfigScorer m_scorer;
    LocalPCInfo m_local;  // empty until SetLocalConfig
};
