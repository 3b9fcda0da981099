/*
 * A modal dialog where the user picks the launch file of a game already on disk. Run makes,
 * centres and runs the dialog. OnLayoutBuilt finds the controls and, when the store can give the
 * game's purchase record, reads its download folder and launch file name. Notify sends clicks to
 * ChoosePath, Save and OpenDownloadFolder. Save accepts only a file whose name equals the
 * record's, then sets the game's status and install folder through the store's callbacks. The file
 * chooser and folder opener are held as callables that those methods call through.
 */
#include "dialogs/AddInstallGame.h"

#include "desktop/PageOpener.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <QFileDialog>
#include <QWidget>

using namespace DuiLib;

namespace {

constexpr const char* kLog = "TVRMainWnd";
// Put on the path edit by ShowError; the edit's setfocus notification clears it again.
const wchar_t* const kErrorFrame =
    L"file='MainWnd/editmygame.png' source='2,82,56,118' corner='12,11,12,11' dest='0,0,330,32'";

// A fixed-size record text up to its terminator.
std::string Field(const char* text, size_t size)
{
    // Stops at the first NUL or at `size`, whichever comes first, so a record text that fills its
    // whole array without a terminator still ends inside it: "D:\dl\" followed by NULs in a
    // 260-character array gives "D:\dl\".
    size_t length = 0;
    while (length < size && text[length])
        ++length;
    return std::string(text, length);
}

}  // namespace

// The defaults are the Qt file dialog and the platform's folder opener.
CAddInstallGame::CAddInstallGame(int64_t gameId, InstalledGameStore store)
    : m_gameId(gameId), m_store(std::move(store)), m_chooser(&CAddInstallGame::ChooseWithQt),
      m_openFolder(&Platform::PageOpener::OpenFolder)
{
}

// The dialog lives on this stack frame for the whole modal loop. The result is 1 after a save, 2
// after cancel, close or Esc, and 0 when the window is not made.
UINT CAddInstallGame::Run(HWND owner, int64_t gameId, InstalledGameStore store)
{
    CAddInstallGame dialog(gameId, std::move(store));
    if (!dialog.Create(owner)) {
        TVR_LOG_ERR(kLog) << "CAddInstallGame::Run | the dialog could not be made.";
        return 0;
    }
    dialog.CenterWindow();
    return dialog.ShowModal();
}

HWND CAddInstallGame::Create(HWND owner) { return CreateWithShadow(owner, L"手动添加本地游戏"); }

std::optional<std::wstring> CAddInstallGame::ChooseWithQt(HWND owner, const std::wstring& initialFolder)
{
    // Any file is accepted by the "(*)" filter, and browsing starts in the record's download
    // folder.
    const QString path = QFileDialog::getOpenFileName(reinterpret_cast<QWidget*>(owner), QString(),
                                                      QString::fromStdWString(initialFolder),
                                                      QStringLiteral("游戏启动文件(*)"));
    // A cancelled dialog gives an empty path, reported as no choice.
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdWString();
}

void CAddInstallGame::OnLayoutBuilt()
{
    BindClosePair(L"btnclose");
    m_edit = m_pm.FindControl(L"editgamepath");
    m_tipPicture = m_pm.FindControl(L"labeltippic");
    m_tipText = m_pm.FindControl(L"labeltipinfo");
    // Without a game id or a record getter, the folder and launch name stay empty, so Save rejects
    // every file and the download link only shows the tip.
    if (m_gameId == 0 || !m_store.getPurchaseGame)
        return;
    PurchasedGameRecord record;
    if (m_store.getPurchaseGame(m_gameId, record)) {
        m_downloadFolder = Util::StringEncoding::mbcsToUnicode(Field(record.savepath, sizeof record.savepath).c_str());
        // The launch name is capped at 128 characters.
        m_exeName.assign(record.info.exeName,
                         std::wcslen(record.info.exeName) < 129 ? std::wcslen(record.info.exeName) : 128);
    }
}

void CAddInstallGame::Notify(TNotifyUI& msg)
{
    if (!msg.pSender)
        return;
    const std::wstring sender = msg.pSender->GetName().str();
    if (msg.sType == L"click") {
        if (sender == L"btnclose" || sender == L"btncancel")
            Close(2);
        else if (sender == L"btnchoosepath")
            ChoosePath();
        else if (sender == L"btnsave")
            Save();
        else if (sender == L"opendownload")
            OpenDownloadFolder();
    } else if (msg.sType == L"setfocus" && sender == L"editgamepath") {
        msg.pSender->SetBkImage(L"");  // ends the error frame; the tip stays
    }
}

void CAddInstallGame::ChoosePath()
{
    if (!m_chooser || !m_edit)
        return;
    const std::optional<std::wstring> path = m_chooser(m_hWnd, m_downloadFolder);
    // No choice leaves the edit as it was.
    if (!path || path->empty())
        return;
    // Through the attribute, so that the native field takes the colour too.
    m_edit->SetAttribute(L"textcolor", L"#FFA6A6A6");
    m_edit->SetText(path->c_str());
}

void CAddInstallGame::Save()
{
    if (!m_edit)
        return;
    const std::wstring text = m_edit->GetText().str();
    if (text.empty())
        return;
    // The edit still holds the text of no choice.
    if (text == kNothingChosen) {
        ShowError(kNoFolder);
        return;
    }
    // The path is split at its last '/': "D:/Games/x/game.exe" gives the folder "D:/Games/x/",
    // with its slash, and the file "game.exe". Text without a slash is all file name, with an
    // empty folder.
    const size_t slash = text.rfind(L'/');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : text.substr(0, slash + 1);
    const std::wstring file = slash == std::wstring::npos ? text : text.substr(slash + 1);
    // The name exactly, letter case included; a game without a record expects
    // no name, so no file is accepted.
    if (m_exeName.empty() || file != m_exeName) {
        ShowError(kWrongFile);
        return;
    }
    // Each store callback is optional; the status is set before the folder.
    if (m_store.setGameStatus)
        m_store.setGameStatus(m_gameId, GAME_STATUS_INSTALLED);
    if (m_store.setInstallFolder)
        m_store.setInstallFolder(m_gameId, Util::StringEncoding::unicodeToMbcs(folder.c_str()));
    Close(1);
}

void CAddInstallGame::OpenDownloadFolder()
{
    if (m_downloadFolder.empty()) {
        ShowTip(kNoFolder);
        return;
    }
    // Without an opener nothing happens; a failed open is only logged.
    if (m_openFolder && !m_openFolder(m_downloadFolder))
        TVR_LOG_WARN(kLog) << "CAddInstallGame::OpenDownloadFolder | the folder could not be opened.";
}

void CAddInstallGame::ShowTip(const wchar_t* message)
{
    if (m_tipPicture)
        m_tipPicture->SetVisible(true);
    if (m_tipText) {
        m_tipText->SetText(message);
        m_tipText->SetVisible(true);
    }
}

void CAddInstallGame::ShowError(const wchar_t* message)
{
    if (m_edit)
        m_edit->SetBkImage(kErrorFrame);
    ShowTip(message);
}

LRESULT CAddInstallGame::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled)
{
    // Esc is seen here first: the dialog ends with 2, and its own Esc step
    // still follows (its close comes second and changes nothing).
    if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE)
        Close(2);
    bHandled = false;
    return 0;
}

LRESULT CAddInstallGame::HandleDialogMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled)
{
    bHandled = TakeKeyDown(uMsg, wParam, 1);
    return 0;
}
