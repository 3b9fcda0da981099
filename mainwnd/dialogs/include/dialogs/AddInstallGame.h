#pragma once
// CAddInstallGame: attaches a purchased game's install folder by hand
// ("MainWnd\TvrAddInstallGame.xml"). The user picks the game's executable; when
// its file name is exactly the one the platform gives for the game, the game
// becomes installed with that file's folder.
//
// How the main frame uses it (ID_MENU_ADD_INSTALLED_GAME and
// WM_MAINFRAME_ADD_INSTALLED_GAME): CAddInstallGame::Run with the frame's
// window, the game id and the game manager's three operations.
//
// User-interface thread only, inside the modal loop; a local object of its caller.
#include "GameRecords.h"
#include "frame/FramedDialog.h"

#include <functional>
#include <optional>
#include <string>

// The game manager's operations the dialog uses.
struct InstalledGameStore {
    std::function<bool(int64_t gameId, PurchasedGameRecord& out)> getPurchaseGame;
    std::function<void(int64_t gameId, int32_t status)> setGameStatus;
    // The folder in the system code page, with its closing "/".
    std::function<void(int64_t gameId, const std::string& folder)> setInstallFolder;
};

class CAddInstallGame : public CFramedDialog, public DuiLib::IMessageFilterUI {
public:
    // The system's open-file dialog: a file's full path, or nothing when the
    // user cancels. The initial folder may be empty (the dialog's own choice).
    using FileChooser = std::function<std::optional<std::wstring>(DuiLib::HWND owner, const std::wstring& initialFolder)>;
    // Opens a folder in the system's file browser.
    using FolderOpener = std::function<bool(const std::wstring& folder)>;

    static constexpr const wchar_t* kNothingChosen = L"请选择路径";
    static constexpr const wchar_t* kNoFolder = L"下载路径不存在！";
    static constexpr const wchar_t* kWrongFile = L"选择的启动文件错误！";

    CAddInstallGame(int64_t gameId, InstalledGameStore store);

    // The frame's one call: builds, centres and shows the dialog modally, owned
    // by `owner`; 1 after a successful save, 2 after cancel, close or Esc.
    static DuiLib::UINT Run(DuiLib::HWND owner, int64_t gameId, InstalledGameStore store);

    DuiLib::HWND Create(DuiLib::HWND owner);
    // Seams; the defaults are a Qt file dialog and the desktop's folder opener.
    void SetFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    void SetFolderOpener(FolderOpener opener) { m_openFolder = std::move(opener); }

    const std::wstring& DownloadFolder() const { return m_downloadFolder; }
    const std::wstring& ExpectedExeName() const { return m_exeName; }

    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::LRESULT MessageHandler(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                   bool& bHandled) override;

    // The Qt file dialog of production, "游戏启动文件(*)": Linux programs have no
    // suffix of their own, so every file is listed.
    static std::optional<std::wstring> ChooseWithQt(DuiLib::HWND owner, const std::wstring& initialFolder);

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"InstallMyGame"; }
    DuiLib::UINT GetClassStyle() const override
    {
        return DuiLib::CS_VREDRAW | DuiLib::CS_HREDRAW | DuiLib::CS_DBLCLKS | DuiLib::CS_SAVEBITS;
    }
    DuiLib::CDuiString GetLayoutFile() const override { return L"MainWnd\\TvrAddInstallGame.xml"; }
    DuiLib::IMessageFilterUI* GetPreMessageFilter() override { return this; }
    void OnLayoutBuilt() override;
    DuiLib::LRESULT HandleDialogMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                        bool& bHandled) override;

private:
    void ChoosePath();
    void Save();
    void OpenDownloadFolder();
    void ShowError(const wchar_t* message);
    void ShowTip(const wchar_t* message);

    const int64_t m_gameId;
    InstalledGameStore m_store;
    FileChooser m_chooser;
    FolderOpener m_openFolder;
    std::wstring m_downloadFolder;  // the purchased record's download folder
    std::wstring m_exeName;         // the platform's executable name of the game
    DuiLib::CControlUI* m_edit = nullptr;
    DuiLib::CControlUI* m_tipPicture = nullptr;
    DuiLib::CControlUI* m_tipText = nullptr;
};
