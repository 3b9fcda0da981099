// CMainFrameWnd: its clicks, frame requests and menu commands.
#include "CMainFrameWnd.h"

#include "mainwnd/IMainWndCore.h"
#include "CMenuManager.h"
#include "FrameStoreLink.h"
#include "IBrowserMgr.h"
#include "INetwork.h"
#include "ITrayIcon.h"
#include "mainwnd/MainWndShared.h"
#include "desktop/PageOpener.h"
#include "host/TVRActionReport.h"
#include "mainframe/AboutWnd.h"
#include "mainframe/FrameCommands.h"
#include "store/CStoreBrowser.h"
#include "store/CUpdateHandOver.h"
#include "mainframe/TusiTipWnd.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <cwchar>

using namespace DuiLib;
using namespace MainFrameMsg;

namespace {
constexpr const char* kLog = "TVRMainWnd";
// The message box's icon for a question to the user (the question mark).
constexpr int kQuestionBox = 2;

// A null control never matches, and the name has to match exactly.
bool Named(CControlUI* c, const wchar_t* name) { return c && c->GetName() == name; }
}  // namespace

// Returns the purchased-game tile that holds container, or null for a local tile, an unknown
// control or no game manager. When record is given, it is reset to the not-downloaded default
// before the lookup, so fields the manager leaves unset keep that default. A failed lookup also
// yields null.
IFrameGameTile* CMainFrameWnd::PurchasedTile(CControlUI* container, PurchasedGameRecord* record) {
    IFrameGameManager* games = Games();
    if (!games) return nullptr;
    // The tile's buttons sit in its panels: the tile is the nearest container up.
    IFrameGameTile* tile = nullptr;
    // Walks up the parents until the game manager recognises one of them as a tile. Starting at
    // the tile itself stops at once.
    for (CControlUI* c = container; c && !tile; c = c->GetParent()) tile = games->FindItemByControl(c);
    if (!tile || !tile->IsPurchase()) return nullptr;
    if (record) {
        *record = PurchasedGameRecord{};
        record->status = GAME_STATUS_NOT_DOWNLOADED;
        if (!games->GetPurchaseGame(tile->GetGameId(), *record)) return nullptr;
    }
    return tile;
}

void CMainFrameWnd::InstallOrAskPaths(int64_t gameId, const PurchasedGameRecord& record, IFrameGameTile* tile) {
    // With both a registry key and a registry path known, the game installs straight away.
    // Otherwise the add-installed-game dialog is posted so the user can give the paths.
    if (record.info.regKey[0] != L'\0' && record.info.regPath[0] != L'\0') {
        Games()->SetGameStatus(gameId, GAME_STATUS_INSTALLING);
        Games()->LaunchGame(tile);
    } else {
        PostGameRequest(WM_MAINFRAME_ADD_INSTALLED_GAME, gameId);
    }
}

void CMainFrameWnd::ClearDownloadFields(int64_t gameId) {
    IFrameGameManager* games = Games();
    if (!games) return;
    // Download start time 0 and empty seed, download and install folders make up the state of a
    // game that was never downloaded.
    games->SetDownloadStartTime(gameId, 0);
    games->SetSeedPath(gameId, "");
    games->SetDownloadFolder(gameId, "");
    games->SetInstallFolder(gameId, "");
}

void CMainFrameWnd::ResetPurchasedGame(int64_t gameId) {
    if (IFrameGameManager* games = Games()) {
        games->SetGameStatus(gameId, GAME_STATUS_NOT_DOWNLOADED);
        ClearDownloadFields(gameId);
    }
}

void CMainFrameWnd::ShowTip(const std::wstring& text) {
    // Empty text or no frame window shows nothing.
    if (text.empty() || !m_hWnd) return;
    auto* tip = new CTusiTipWnd(text);  // deletes itself
    // On failure the tip never got a window, so it cannot delete itself and is freed here.
    if (!tip->CreateWithShadow(m_hWnd, L"Tusi", WS_EX_WINDOWEDGE)) {
        delete tip;
        return;
    }
    tip->CenterWindow();
    tip->ShowWindow(true, true);
}

// --- clicks --------------------------------------------------------------------------

void CMainFrameWnd::Notify(TNotifyUI& msg) {
    // Only click notifications are handled; all other notification types are ignored.
    if (msg.sType == L"click") OnClick(msg);
}

// The action follows the game's status. Not downloaded: the game is queued and its download
// opened. Downloaded: it is installed, or the user is asked for its paths. Installed: it is
// launched. Other statuses do nothing. All of it needs the client to be online.
void CMainFrameWnd::OnPurchaseOpt(CControlUI* sender) {
    if (!CheckOnline()) return;
    PurchasedGameRecord record;
    IFrameGameTile* tile = PurchasedTile(sender ? sender->GetParent() : nullptr, &record);
    if (!tile) return;
    const int64_t id = tile->GetGameId();
    switch (record.status) {
    case GAME_STATUS_NOT_DOWNLOADED:
        Games()->SetGameStatus(id, GAME_STATUS_QUEUED);
        tile->OpenDownLoadGame();
        break;
    case GAME_STATUS_DOWNLOADED:
        InstallOrAskPaths(id, record, tile);
        break;
    case GAME_STATUS_INSTALLED:
        // The first start of an installed game also puts its shortcut on the desktop.
        Games()->SetGameStatus(id, GAME_STATUS_ACTIVE);
        Games()->LaunchGame(tile);
        tile->CreateDesktopShutcut();
        break;
    default:
        break;
    }
}

void CMainFrameWnd::OnPurchaseDownloadOpt(CControlUI* sender) {
    PurchasedGameRecord record;
    IFrameGameTile* tile = PurchasedTile(sender ? sender->GetParent() : nullptr, &record);
    if (!tile) return;
    // Pausing works offline; resuming a paused download needs the network.
    if (record.status == GAME_STATUS_DOWNLOADING) {
        tile->PauseDownload();
    } else if (record.status == GAME_STATUS_PAUSED) {
        if (CheckOnline()) tile->ResumeDownload();
    }
}

// The fixed controls are matched by pointer. Buttons inside game tiles exist once per tile, so
// they are matched by name and their tile is found through their parents.
void CMainFrameWnd::OnClick(TNotifyUI& msg) {
    CControlUI* s = msg.pSender;
    if (!s) return;
    IFrameGameManager* games = Games();
    if (s == m_pCloseBtn) {
        // The close button only hides the frame; the window stays.
        DuiLib::ShowWindow(m_hWnd, SW_HIDE);
    } else if (s == m_pMinBtn) {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (s == m_pMaxBtn) {
        SendMessage(WM_SYSCOMMAND, IsZoomed(m_hWnd) ? SC_RESTORE : SC_MAXIMIZE, 0);
    } else if (s == m_pOptBtn) {
        m_pMenus->ShowMenu(CMenuManager::kMainMenu, msg);
    } else if (s == m_pUnloginName) {
        Report(ACT_LOGIN_CLIENT);
        Post(WM_MAINFRAME_SHOW_LOGIN);
    } else if (s == m_pLoginName) {
        m_pMenus->ShowMenu(CMenuManager::kUserMenu, msg);
    } else if (s == m_pBrowserMenu) {
        m_pMenus->ShowMenu(CMenuManager::kBrowserMenu, msg);
    } else if (s == m_pShopOpt) {
        Post(WM_MAINFRAME_SHOW_PAGE, 1);
    } else if (s == m_pMyGameOpt) {
        Report(ACT_MYGAME_YES);
        Post(WM_MAINFRAME_SHOW_PAGE, 0);
    } else if (s == m_pLoginFace) {
        // When signed in but there is no browser, the face click does nothing.
        if (IsLoggedIn() && Browser()) {
            Post(WM_MAINFRAME_SHOW_PAGE, 1);
            Browser()->LoadURL(CStoreBrowser::UserCenterPage("/user/my.do").c_str());
        } else if (!IsLoggedIn()) {
            Post(WM_MAINFRAME_SHOW_LOGIN);
        }
    } else if (s == m_pRecentOpt || s == m_pPurchaseOpt || s == m_pLocalOpt) {
        Report(s == m_pRecentOpt ? ACT_MYGAME_NPLAY : s == m_pPurchaseOpt ? ACT_MYGAME_BUY : ACT_MYGAME_LOCAL);
        PostRefresh();
    } else if (s == m_pAddLocalGame) {
        Report(ACT_MYGAME_ADDLOCALGAME);
        Post(IsLoggedIn() ? WM_MAINFRAME_ADD_LOCAL_GAME : WM_MAINFRAME_SHOW_LOGIN);
    } else if (s == m_pAllGameOpt || s == m_pDownloadGameOpt) {
        PostRefresh();
    } else if (s == m_pAllStart) {
        if (games) games->DownloadAll();
    } else if (s == m_pAllStop) {
        if (games) games->PauseAll();
    } else if (s == m_pRecommendFirst || s == m_pRecommendSecond || s == m_pRecommendThird) {
        if (!CheckOnline() || !m_core) return;
        // The three recommendation buttons map to slots 0, 1 and 2.
        const int64_t id = m_core->GetRecommendGameId(s == m_pRecommendFirst ? 0 : s == m_pRecommendSecond ? 1 : 2);
        if (m_store) m_store->OpenGameDetailPage(id);
    } else if (s == m_pRecommendMore) {
        if (IBrowserWnd* browser = Browser())
            browser->LoadURL((CStoreBrowser::StoreRoot() + "game/list/status/recommend").c_str());
        ShowStore();
    } else if (s == m_pAddLocalGameToo) {
        Post(WM_MAINFRAME_ADD_LOCAL_GAME);
    } else if (Named(s, L"GameItemLocal_menu")) {
        m_pMenus->ShowMenu(CMenuManager::kLocalGameMenu, msg);
    } else if (Named(s, L"GameItemLocal_launch")) {
        // A launch button's parent is its tile. The revoke button below sits one level deeper, so
        // its tile is its parent's parent.
        if (IFrameGameTile* tile = games ? games->FindItemByControl(s->GetParent()) : nullptr) games->LaunchGame(tile);
    } else if (Named(s, L"GameItemLocal_revoke")) {
        CControlUI* parent = s->GetParent();
        if (IFrameGameTile* tile = games && parent ? games->FindItemByControl(parent->GetParent()) : nullptr)
            games->SetLocalStatus(tile->GetGameKey(), GAME_STATUS_ACTIVE);
    } else if (Named(s, L"GameItemPurchase_menu")) {
        m_pMenus->ShowMenu(CMenuManager::kPurchaseGameMenu, msg);
    } else if (Named(s, L"GameItemPurchase_opt")) {
        OnPurchaseOpt(s);
    } else if (Named(s, L"GameItemPurchase_downloadopt")) {
        OnPurchaseDownloadOpt(s);
    } else if (Named(s, L"GameItemPurchase_launch")) {
        if (IFrameGameTile* tile = games ? games->FindItemByControl(s->GetParent()) : nullptr) games->LaunchGame(tile);
    }
}

// --- frame requests and menu commands ---------------------------------------------------

bool CMainFrameWnd::OnFrameMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // The id is only meaningful for game requests; other cases either ignore wParam or read it
    // themselves.
    const auto gameId = static_cast<int64_t>(wParam);
    switch (uMsg) {
    case WM_MAINFRAME_ADD_LOCAL_GAME: {
        Report(ACT_MYGAME_ADDLOCALNUM);
        // With no factory, the built-in add dialog runs on the store link; with no store link
        // either, nothing opens.
        if (!m_dialogs.addLocalGame) {
            if (!m_storeLink) return true;
            CAddLocalGame dialog(*m_storeLink, m_localGameSeams);
            RunLocalGameDialog(dialog, L"添加本地游戏", true);
            return true;
        }
        FrameDialogFactories::Made dialog = m_dialogs.addLocalGame(m_hWnd);
        if (!dialog) return true;
        dialog->CenterWindow();
        UINT result = 0;
        // A false result means the frame did not survive the dialog, so nothing more is touched; a
        // result of 1 refreshes the game list.
        if (!RunModal(*dialog, &result)) return true;
        if (result == 1) RefreshGameArea();
        return true;
    }
    case WM_MAINFRAME_SHOW_LOGIN:
        if (m_core) m_core->ShowLogin();
        return true;
    case WM_MAINFRAME_CHECK_CONFIG: {
        // A check window whose loop still runs (this request came inside it)
        // is closed, and the handler that runs that loop opens the new one once
        // the loop returned: the window is never freed under its own loop.
        if (m_pCheckConfigWnd && IsRunningModal(*m_pCheckConfigWnd)) {
            m_bCheckConfigAgain = true;
            m_pCheckConfigWnd->Close(2);
            return true;
        }
        // Trace: check window A runs its loop in this handler and a new request arrives inside it.
        // The flag is set and A is closed with 2. A's RunModal then returns here, the loop sees
        // the flag, drops A and makes and runs window B.
        do {
            m_bCheckConfigAgain = false;
            m_pCheckConfigWnd.reset();
            if (!m_dialogs.checkConfig) return true;
            m_pCheckConfigWnd = m_dialogs.checkConfig(m_hWnd);
            if (!m_pCheckConfigWnd) return true;
            m_pCheckConfigWnd->CenterWindow();
            if (!RunModal(*m_pCheckConfigWnd)) return true;  // the frame is gone
        } while (m_bCheckConfigAgain);
        return true;
    }
    case WM_MAINFRAME_SHOW_PAGE:
        // wParam 0 opens the my-games page; any other value opens the store.
        if (wParam == 0) ShowMyGame(0);
        else ShowStore();
        return true;
    case WM_MAINFRAME_REFRESH_GAMES:
        // The pending flag is cleared before the refresh runs.
        m_bRefreshPosted = false;
        RefreshGameArea();
        return true;
    case WM_MAINFRAME_OFFLINE_NOTICE:
        MessageBox(0, L"您已处于离线状态，请检查网络.", nullptr);
        return true;
    case WM_MAINFRAME_PAGE_NOT_OPENED:
        // wParam 1: a folder (the file manager), else a page (the browser).
        MessageBox(0, wParam == 1 ? L"无法打开文件夹,本机没有可用的文件管理器." : L"无法打开网页,本机没有可用的浏览器.",
                   nullptr);
        return true;
    case WM_MAINFRAME_DOWNLOAD_LINK_FAILED:
    case WM_MAINFRAME_DISK_FULL:
    case WM_MAINFRAME_DOWNLOAD_FOLDER_NOT_WRITABLE:
    case WM_MAINFRAME_DOWNLOAD_FILES_LOST: {
        // Each problem gets its own notice; the link failure is the fallback text.
        const wchar_t* text = uMsg == WM_MAINFRAME_DISK_FULL ? L"您的磁盘空间不足,请清理后再进行下载."
                              : uMsg == WM_MAINFRAME_DOWNLOAD_FOLDER_NOT_WRITABLE
                                  ? L"下载目录无法写入,请在设置中更换下载目录."
                              : uMsg == WM_MAINFRAME_DOWNLOAD_FILES_LOST
                                  ? L"下载的游戏文件已被删除,请重新下载."
                                  : L"创建下载链接失败.";
        // The notice first; the game is reset after the user closed it.
        if (MessageBox(0, text, nullptr) == 0)
            return true;
        ResetPurchasedGame(gameId);
        return true;
    }
    case WM_MAINFRAME_SHOW_TIP:
    case WM_MAINFRAME_SHOW_TUSI_TIP:
        // A wide buffer of 256 characters, freed by the release step the
        // poster's path gave the kit (CMainFrame::PostMessage, PostTip).
        if (const auto* text = reinterpret_cast<const wchar_t*>(wParam)) ShowTip(std::wstring(text, wcsnlen(text, 256)));
        return true;
    case WM_MAINFRAME_TRAY_TIP: {
        // The tray icon is looked up through the app core each time; without one, the request is
        // dropped.
        ITrayIcon* tray = m_core ? mainwnd::LookUp<ITrayIcon>(m_core->AppCore(), mainwnd::kTrayService) : nullptr;
        if (!tray) return true;
        // wParam 0 names a purchased game in lParam, and its name is shown only if that game is
        // still listed. wParam 1 shows the signed-in-elsewhere notice. Other values show nothing.
        if (wParam == 0) {
            PurchasedGameRecord record;
            record.status = GAME_STATUS_NOT_DOWNLOADED;
            IFrameGameManager* games = Games();
            if (games && games->GetPurchaseGame(static_cast<int64_t>(lParam), record))
                tray->ShowTipsWnd(2000, 1, record.info.gameName, L"[查看]");
        } else if (wParam == 1) {
            tray->ShowTipsWnd(2000, 4, L"您的帐号在另一地点登录", L"");
        }
        return true;
    }
    case WM_MAINFRAME_ADD_INSTALLED_GAME:
        // Game id 0 never opens the dialog.
        if (gameId == 0 || !m_dialogs.addInstallGame) return true;
        if (FrameDialogFactories::Made dialog = m_dialogs.addInstallGame(m_hWnd, gameId)) {
            dialog->CenterWindow();
            RunModal(*dialog);
        }
        return true;
    case ID_MENU_SETTINGS:
        // Settings open only when online and the core's login check passes.
        if (CheckOnline() && m_core && m_core->OnCheckLogin(L"")) m_core->ShowSetting();
        return true;
    case ID_MENU_HELP: {
        const std::wstring page = HelpPageAddress();
        if (page.empty()) TVR_LOG_WARN(kLog) << "CMainFrameWnd | no usable FaqPageAddress setting; no help page.";
        else Platform::PageOpener::OpenUrl(page);
        return true;
    }
    case ID_MENU_CHECK_UPDATE:
        if (m_update) m_update->OnCheckUpdateCommand();
        return true;
    case ID_MENU_ABOUT: {
        CAboutWnd about;
        if (!about.CreateWithShadow(m_hWnd, L"关于我们", WS_EX_WINDOWEDGE)) return true;
        about.CenterWindow();
        RunModal(about);
        return true;
    }
    case ID_MENU_CHANGE_PASSWORD:
    case ID_MENU_CHANGE_EMAIL: {
        const std::wstring page = PassportPageAddress();
        if (page.empty()) TVR_LOG_WARN(kLog) << "CMainFrameWnd | no usable PassportHost setting; no account page.";
        else Platform::PageOpener::OpenUrl(page);
        return true;
    }
    case ID_MENU_CHANGE_USER:
        // The store's logout page, then the network service's logout; its
        // logout event ends the session.
        if (MessageBox(kQuestionBox, L"您确定退出当前账户吗？", L"确定") == 1 && m_core && m_store) m_store->ConfirmLogout();
        return true;
    default:
        // A tile command carries a TileCommand pointer in wParam. Any other unknown message
        // returns false and is left to the caller.
        if (IsTileCommand(uMsg)) {
            // A copy: the payload is the kit's, and a box of the command runs a loop.
            if (const auto* what = reinterpret_cast<const TileCommand*>(wParam)) OnMenuCommand(uMsg, TileCommand(*what));
            return true;
        }
        return false;
    }
}

// When the dialog cannot be created nothing happens. The list is refreshed only when the caller
// asks for it and the dialog ends with 1; adding asks, modifying does not.
void CMainFrameWnd::RunLocalGameDialog(CFramedDialog& dialog, const wchar_t* title, bool refresh) {
    if (!dialog.CreateWithShadow(m_hWnd, title)) return;
    dialog.CenterWindow();
    UINT result = 0;
    if (!RunModal(dialog, &result)) return;
    if (refresh && result == 1) RefreshGameArea();
}

// Returns the game manager only while gameId still resolves to a purchased record; the record
// itself is thrown away.
IFrameGameManager* CMainFrameWnd::GameStillListed(int64_t gameId) {
    IFrameGameManager* games = Games();
    PurchasedGameRecord record;
    record.status = GAME_STATUS_NOT_DOWNLOADED;
    return games && games->GetPurchaseGame(gameId, record) ? games : nullptr;
}

void CMainFrameWnd::OnMenuCommand(UINT uMsg, const TileCommand& what) {
    IFrameGameManager* games = Games();
    if (!games || !what.container) return;
    // The tile may have gone since the menu posted, and a later tile may lie
    // at its container's address: the command acts on its own game only.
    IFrameGameTile* tile = games->FindItemByControl(static_cast<CControlUI*>(const_cast<void*>(what.container)));
    // Purchased tiles are compared by game id, local ones by game key, and the kind must match
    // too. Example: a command for id 5 that finds a tile for id 7 at the same container is
    // dropped.
    const bool same = tile && tile->IsPurchase() == what.purchase &&
                      (what.purchase ? tile->GetGameId() == what.gameId : tile->GetGameKey() == what.gameKey);
    if (!same) {
        TVR_LOG_INFO(kLog) << "CMainFrameWnd::OnMenuCommand | command " << uMsg << " for a game that is gone ("
                           << (what.purchase ? std::to_string(what.gameId) : std::string("a local game")) << ")";
        return;
    }
    PurchasedGameRecord record;
    // Local tiles give false. Each call re-reads a fresh record from the default.
    auto readRecord = [&] {
        if (!tile->IsPurchase()) return false;
        record = PurchasedGameRecord{};
        record.status = GAME_STATUS_NOT_DOWNLOADED;
        return games->GetPurchaseGame(tile->GetGameId(), record);
    };
    // Id and kind are copied here, because the cases that show a box use only these copies once
    // its loop has run.
    const int64_t id = tile->GetGameId();
    const bool purchase = tile->IsPurchase();
    switch (uMsg) {
    case ID_MENU_LOCAL_LAUNCH:
    case ID_MENU_LAUNCH_GAME:
        // Only launching a purchased game from the menu is reported.
        if (uMsg == ID_MENU_LAUNCH_GAME) Report(ACT_MYGAME_START);
        games->LaunchGame(tile);
        break;
    case ID_MENU_CREATE_SHORTCUT:
        tile->CreateDesktopShutcut();
        break;
    case ID_MENU_LOCAL_DELETE:
        games->SetLocalStatus(tile->GetGameKey(), GAME_STATUS_REMOVED);
        break;
    case ID_MENU_LOCAL_PROPERTIES: {
        LocalGameRecord local{};
        local.status = GAME_STATUS_ACTIVE;
        // A local game key the manager no longer knows opens no properties dialog.
        if (!games->GetLocalGameRecord(tile->GetGameKey(), local)) break;
        if (!m_dialogs.modifyLocalGame) {
            if (!m_storeLink) break;
            CModifyLocalGame dialog(*m_storeLink, local, m_localGameSeams);
            RunLocalGameDialog(dialog, L"修改本地游戏属性", false);
            break;
        }
        if (FrameDialogFactories::Made dialog = m_dialogs.modifyLocalGame(m_hWnd, local)) {
            dialog->CenterWindow();
            RunModal(*dialog);
        }
        break;
    }
    case ID_MENU_VIEW_CDKEY:
        if (readRecord() && m_core)
            m_core->ShowGameCdKeys(record.info.cdKyes, record.info.gameName, record.info.gameLogo);
        break;
    case ID_MENU_START_DOWNLOAD:
        if (!CheckOnline()) break;
        Report(ACT_MYGAME_DOWNLOAD);
        if (!readRecord()) break;
        // Only a not-downloaded or paused game is acted on; any other status ignores the command.
        if (record.status == GAME_STATUS_NOT_DOWNLOADED) {
            games->SetGameStatus(id, GAME_STATUS_QUEUED);
            tile->OpenDownLoadGame();
        } else if (record.status == GAME_STATUS_PAUSED) {
            tile->ResumeDownload();
        }
        break;
    case ID_MENU_PAUSE_DOWNLOAD:
        if (tile->IsPurchase()) tile->PauseDownload();
        break;
    case ID_MENU_DELETE_DOWNLOAD:
        if (MessageBox(kQuestionBox, L"您确定删除下载吗？", L"确定") != 1 || !purchase) break;
        // The box's loop ran: a logout may have freed the tile and its
        // container since. The game is asked for again by its id.
        if (IFrameGameManager* now = GameStillListed(id)) {
            now->DeleteDownload(id);
            ClearDownloadFields(id);
        }
        break;
    case ID_MENU_INSTALL_GAME:
        Report(ACT_MYGAME_INSTALL);
        if (readRecord()) InstallOrAskPaths(id, record, tile);
        break;
    case ID_MENU_OPEN_DOWNLOAD_FOLDER:
        tile->OpenDownloadFolder();
        break;
    case ID_MENU_OPEN_INSTALL_FOLDER:
        tile->OpenInstallFolder();
        break;
    case ID_MENU_ADD_INSTALLED_GAME:
        // Only purchased tiles open the add-installed-game dialog, and only when a factory is
        // present.
        if (tile->IsPurchase() && m_dialogs.addInstallGame)
            if (FrameDialogFactories::Made dialog = m_dialogs.addInstallGame(m_hWnd, id)) {
                dialog->CenterWindow();
                RunModal(*dialog);
            }
        break;
    case ID_MENU_REDOWNLOAD:
        if (!CheckOnline()) break;
        Report(ACT_MYGAME_RELOAD);
        if (MessageBox(kQuestionBox, L"您确定重新下载吗？", L"确定") != 1 || !purchase) break;
        if (IFrameGameManager* now = GameStillListed(id)) {  // as for the delete above
            now->DeleteDownload(id);
            ClearDownloadFields(id);
            // The order is: delete the old download, clear its fields, queue the game, then start
            // it again.
            now->SetGameStatus(id, GAME_STATUS_QUEUED);
            now->StartDownload(id);
        }
        break;
    case ID_MENU_CHECK_GAME_CONFIG:
        if (!CheckOnline()) break;
        // The configuration check needs the network and a purchased record that is still listed.
        if (readRecord() && m_core) m_core->OnDetectionConfigure(id);
        break;
    default:
        break;
    }
}
