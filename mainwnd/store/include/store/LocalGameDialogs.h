#pragma once
// The two local-game dialogs of the main frame: CAddLocalGame ("添加本地游戏",
// "MainWnd\TvrAddLocalGame.xml") and CModifyLocalGame ("修改本地游戏属性",
// "MainWnd\TvrModifyLocalGame.xml"), with the rules they share.
//
// Each lives for one modal run on the frame's stack. The add dialog ends with 1
// after an add and on its close cross (the frame then refreshes its game area),
// with 2 on "取消" and Esc; the edit dialog ends with 1 after a save and with 2
// otherwise. A text that does not fit its 255-byte record field (UTF-8) is
// refused with an error line, never cut. User-interface thread only.
#include "GameRecords.h"
#include "frame/FramedDialog.h"

#include <functional>
#include <string>

class IStoreFrame;

namespace LocalGameRules {
// Leading and trailing white space (iswspace) removed.
std::wstring Trim(const std::wstring& text);
// The file name of a path without its last extension ("/g/start.sh" → "start",
// "/g/start" → "start"); empty for an empty path or one ending in "/".
std::wstring FileTitle(const std::wstring& path);
// Width units: 1 for a character below 0x80, 2 for any other.
int Width(const std::wstring& text);
// The longest beginning of text that is at most 30 width units.
std::wstring CutName(const std::wstring& text);
constexpr int kNameWidth = 30;
// True (refused) when a character is 0 or at least 0x7F.
bool ParamsRefused(const std::wstring& text);
// True when the text fits a record field in UTF-8 (at most 255 bytes).
bool FitsField(const std::wstring& text);
}  // namespace LocalGameRules

// What the dialogs use besides the frame: the file chooser (a Qt file dialog by
// default) and the picture writer (the executable's picture name, or empty).
struct LocalGameSeams {
    std::function<std::wstring(DuiLib::HWND owner)> chooseExecutable;
    std::function<std::wstring(const std::wstring& exePath)> extractPicture;
    // Seconds since 1970.
    std::function<int64_t()> now;
};

// The picture folder of the user ("<users folder><user>/LocalGameImage/"), made when missing.
std::wstring LocalGamePictureFolder(const std::wstring& userName);

class CLocalGameDialog : public CFramedDialog, public DuiLib::IMessageFilterUI {
public:
    CLocalGameDialog(IStoreFrame& frame, LocalGameSeams seams);
    ~CLocalGameDialog() override;

    DuiLib::UINT GetClassStyle() const override { return 0x80B; }
    // Esc ends the dialog with 2 (the message still reaches the window).
    DuiLib::LRESULT MessageHandler(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                   bool& bHandled) override;

protected:
    DuiLib::IMessageFilterUI* GetPreMessageFilter() override { return this; }
    DuiLib::LRESULT HandleDialogMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                        bool& bHandled) override;
    void OnFinalMessage(DuiLib::HWND hWnd) override;

    DuiLib::CControlUI* Find(const wchar_t* name);
    void ShowError(const std::wstring& text);
    void HideError();
    void SetErrorBackground(const wchar_t* edit, bool on);
    void ShowValue(const wchar_t* edit, const std::wstring& value);
    std::wstring EditText(const wchar_t* edit);
    // The path and name checks of both confirm buttons; false with the error shown.
    bool CheckPathAndName(bool clearEmptyName);
    // The parameter check while typing, which disables or enables the confirm button.
    void CheckParams(const wchar_t* confirmButton);
    void OnEditFocus(const std::wstring& name);
    // Fills the record's four texts; false (error shown) when one does not fit.
    bool FillTexts(LocalGameRecord& record);
    virtual const wchar_t* ErrorBackground() const = 0;
    std::wstring PictureOf(const std::wstring& path);

    IStoreFrame& m_frame;
    LocalGameSeams m_seams;
    std::wstring m_path, m_name, m_params, m_picture;
};

class CAddLocalGame : public CLocalGameDialog {
public:
    CAddLocalGame(IStoreFrame& frame, LocalGameSeams seams = {});
    // Takes a window still open down with it (and its shadow).
    ~CAddLocalGame() override;
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"AddLocalGame"; }
    void Notify(DuiLib::TNotifyUI& msg) override;
    const LocalGameRecord& Record() const { return m_record; }

protected:
    DuiLib::CDuiString GetLayoutFile() const override { return L"MainWnd\\TvrAddLocalGame.xml"; }
    const wchar_t* ErrorBackground() const override;

private:
    void OnNameChanged();
    LocalGameRecord m_record;
};

class CModifyLocalGame : public CLocalGameDialog {
public:
    CModifyLocalGame(IStoreFrame& frame, const LocalGameRecord& record, LocalGameSeams seams = {});
    ~CModifyLocalGame() override;
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"ModifyMyGame"; }
    void Notify(DuiLib::TNotifyUI& msg) override;
    const LocalGameRecord& Record() const { return m_record; }

protected:
    DuiLib::CDuiString GetLayoutFile() const override { return L"MainWnd\\TvrModifyLocalGame.xml"; }
    const wchar_t* ErrorBackground() const override;
    void OnLayoutBuilt() override;

private:
    void ShowPicture(const std::wstring& pictureName);
    std::string m_oldKey;
    LocalGameRecord m_record;
};
