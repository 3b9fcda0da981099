#pragma once
// CUpdateWnd: the main frame's modal update-check window ("SettingWnd\UpdateWnd.xml").
// It opens in the checking view with its animation; the version-check reply
// switches it to the new-version or the no-update view, a failed check shows the
// error line. Ends with 1 only through "立即更新"; "取消", "知道了", the close
// crosses, Esc and the system close end it with 2.
//
// Owned by the main frame, which deletes the previous window before making a
// new one; OnFinalMessage does not delete it. User-interface thread only.
#include "frame/FramedDialog.h"

#include <functional>
#include <string>

class CUpdateWnd : public CFramedDialog {
public:
    static constexpr DuiLib::UINT_PTR kAnimationTimer = 1001;
    static constexpr DuiLib::UINT kAnimationPeriodMs = 40;
    static constexpr int kAnimationFrames = 12;

    DuiLib::LPCTSTR GetWindowClassName() const override { return L"UpdateFrameWnd"; }
    DuiLib::UINT GetClassStyle() const override { return DuiLib::CS_DBLCLKS; }
    void Notify(DuiLib::TNotifyUI& msg) override;

    // The reply: "NoUpdate" and "Silence" show the no-update view, every other
    // type the new version with its notes.
    void ShowResult(const std::wstring& updateType, const std::wstring& version, const std::wstring& notes);
    // The check failed: the error line replaces the animation. With a reason
    // (an update the updater would refuse), the line says it instead, in the
    // small font.
    void ShowCheckError(const std::wstring& reason = std::wstring());

    // Run when "立即更新" is clicked, before the window closes (the action report).
    std::function<void()> onAccept;

    // The animation frame shown next, shared by every update window of the process.
    static int AnimationFrame();

protected:
    DuiLib::CDuiString GetLayoutFile() const override { return L"SettingWnd\\UpdateWnd.xml"; }
    CaptionTest GetCaptionTest() const override { return CaptionTest::ButtonsOptionsAndTexts; }
    bool HideShadowOnClose() const override { return false; }
    void OnLayoutBuilt() override;
    DuiLib::LRESULT HandleDialogMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                        bool& bHandled) override;
    void OnFinalMessage(DuiLib::HWND hWnd) override;

private:
    void NextAnimationFrame();
    void ShowView(const wchar_t* name);
};
