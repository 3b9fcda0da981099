/*
 * The client's main window: on WM_CREATE it builds its controls from MainWnd\MainWnd.xml, looks up
 * the named controls, and creates the store link, the store browser and the update hand-over.
 * HandleMessage routes each window message to the store, the game lists or the core; it passes
 * application messages to OnFrameMessage and everything else to the paint manager. The game
 * manager, reached through the core, supplies list sizes and tile windows, and the frame lays the
 * four tile lists out to match. Modal dialogs are tracked in m_modals, so a destroy request waits
 * until the outermost dialog loop has returned.
 */
#include "CMainFrameWnd.h"

#include "mainwnd/IMainWndCore.h"
#include "CMenuManager.h"
#include "FrameStoreLink.h"
#include "IBrowserMgr.h"
#include "desktop/PageOpener.h"
#include "frame/BuilderCallbacks.h"
#include "frame/FrameRules.h"
#include "frame/GameLayout.h"
#include "frame/HotButton.h"
#include "frame/HotContainer.h"
#include "host/TVRActionReport.h"
#include "MainFrameHandOver.h"
#include "mainframe/AboutWnd.h"
#include "mainframe/CommonMsgBox.h"
#include "mainframe/FrameCommands.h"
#include "mainframe/TusiTipWnd.h"
#include "store/CStoreBrowser.h"
#include "store/CUpdateHandOver.h"
#include "store/LoginDisplay.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include "ITrayIcon.h"

#include <algorithm>
#include <cwchar>
#include <optional>

using namespace DuiLib;
using namespace MainFrameMsg;

namespace {

// Tag for this window's error log lines.
constexpr const char* kLog = "TVRMainWnd";
// m_pLists[i] is found by kListNames[i], and GameList indexes m_pLists by kind, so this order
// decides which control each GameListKind gets.
constexpr const wchar_t* kListNames[4] = {L"localgamelist", L"recentlylglist", L"purchasegamelist",
                                          L"recentlypglist"};
// SetRecommendGame and ClearRecommendGames address these three slot containers by their index
// here.
constexpr const wchar_t* kSlotNames[3] = {L"recommendgamefirse", L"recommendgamesecond", L"recommendgamethird"};

// Any named control may be absent from the layout, so every visibility change goes through this
// null check.
void SetVisible(CControlUI* c, bool visible) {
    if (c) c->SetVisible(visible);
}

// Settings values are UTF-8; the page opener and the controls take wide strings.
std::wstring Wide(const std::string& s) { return Util::StringEncoding::fromUtf8(s); }

}  // namespace

// Only the menu manager is made here; the store parts and every control pointer wait for
// WM_CREATE.
CMainFrameWnd::CMainFrameWnd(IMainWndCore* core, FrameDialogFactories dialogs)
    : m_core(core), m_dialogs(std::move(dialogs)), m_pMenus(std::make_unique<CMenuManager>(*this)) {}

CMainFrameWnd::~CMainFrameWnd() = default;

LPCTSTR CMainFrameWnd::GetWindowClassName() const { return TvrHandOver::kMainFrameClass; }
UINT CMainFrameWnd::GetClassStyle() const { return CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW; }

IFrameGameManager* CMainFrameWnd::Games() const {
    // Null without a core, or when the core's manager does not implement IFrameGameManager.
    return m_core ? dynamic_cast<IFrameGameManager*>(m_core->GameManager().get()) : nullptr;
}

IBrowserWnd* CMainFrameWnd::Browser() const { return m_store ? m_store->Browser() : nullptr; }
IStoreFrame* CMainFrameWnd::StoreLink() const { return m_storeLink.get(); }

// False once DetachCore has cleared the core.
bool CMainFrameWnd::IsLoggedIn() const { return m_core && m_core->IsLogin(); }

CContainerUI* CMainFrameWnd::GameList(GameListKind kind) const {
    // Kinds outside 0 to 3 give null rather than reading past the array.
    return kind >= 0 && kind < 4 ? m_pLists[kind] : nullptr;
}

void CMainFrameWnd::Report(int actionId) {
    // The report object lives only for this statement, so all of its work is done by its
    // construction and destruction.
    if (m_core) CTVRReportHelper report(actionId, m_core->AppCore());
}

void CMainFrameWnd::Post(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // Posts made before the window exists are dropped.
    if (m_hWnd) DuiLib::PostMessage(m_hWnd, uMsg, wParam, lParam);
}

void CMainFrameWnd::PostRefresh() {
    // The flag is set only when the post succeeded, so a failed post lets the next request try
    // again. While it is set, further requests are dropped.
    if (m_bRefreshPosted || !m_hWnd) return;
    m_bRefreshPosted = DuiLib::PostMessage(m_hWnd, WM_MAINFRAME_REFRESH_GAMES, 0, 0);
}

// --- creation and window messages -----------------------------------------------------

LRESULT CMainFrameWnd::OnCreate() {
    LONG style = GetWindowLong(m_hWnd, GWL_STYLE);
    // The caption is removed because the layout draws its own title strip. The clip styles keep
    // child windows from being painted over by the frame.
    style &= ~static_cast<LONG>(WS_CAPTION);
    SetWindowLong(m_hWnd, GWL_STYLE, style | static_cast<LONG>(WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    // The paint manager must be bound to the window before the builder creates controls into it.
    m_pm.Init(m_hWnd);
    CDialogBuilderCallbackEx callback;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(L"MainWnd\\MainWnd.xml", nullptr, &callback, &m_pm);
    if (!root) {
        TVR_LOG_ERR(kLog) << "CMainFrameWnd::OnCreate | cannot build MainWnd\\MainWnd.xml: "
                          << builder.GetLastErrorMessage().str();
        DuiLib::MessageBox(nullptr, L"Load XML error!", L"Error", MB_OK);
        // Returning -1 from WM_CREATE makes window creation fail.
        return -1;
    }
    m_pm.AttachDialog(root);
    // Notify receives the control events only after the dialog is attached and this notifier is
    // added.
    m_pm.AddNotifier(this);
    auto find = [this](const wchar_t* name) { return m_pm.FindControl(name); };
    // GetInterface returns null for a control of another type, so a layout with a mismatched
    // control yields null instead of a bad cast.
    auto option = [this](const wchar_t* name) {
        CControlUI* c = m_pm.FindControl(name);
        return static_cast<COptionUI*>(c ? c->GetInterface(L"Option") : nullptr);
    };
    auto container = [this](const wchar_t* name) {
        CControlUI* c = m_pm.FindControl(name);
        return static_cast<CContainerUI*>(c ? c->GetInterface(L"Container") : nullptr);
    };
    m_pUnloginFace = find(L"unloginuserface");
    m_pUnloginName = find(L"unloginname");
    m_pLoginFaceBk = find(L"loginuserfacebk");
    m_pLoginFace = find(L"loginuserface");
    m_pLoginLevel = find(L"loginuserlevel");
    m_pLoginName = find(L"loginname");
    m_pBrowserMenu = find(L"browsermenu");
    m_pUserSelect = find(L"userselect");
    m_pShopOpt = option(L"shopopt");
    m_pMyGameOpt = option(L"mygameopt");
    m_pOptBtn = find(L"optbtn");
    m_pMinBtn = find(L"minbtn");
    m_pMaxBtn = find(L"maxbtn");
    m_pCloseBtn = find(L"closebtn");
    m_pGameArea = find(L"gamearealayout");
    m_pRecentOpt = option(L"recentplayopt");
    m_pPurchaseOpt = option(L"purchaseopt");
    m_pLocalOpt = option(L"localopt");
    m_pAddLocalGame = find(L"addlocalgame");
    m_pActivation = find(L"activation");
    m_pDownloadLayout = find(L"downloadlayout");
    m_pAllStart = find(L"allstartbtn");
    m_pAllStop = find(L"allstopbtn");
    m_pAllGameOpt = option(L"allgameopt");
    m_pDownloadGameOpt = option(L"downloadgameopt");
    m_pGameLayout = find(L"gamelayout");
    m_pRecommend = find(L"recommendlayout");
    m_pRecommendFirst = find(L"recommendfirstbtn");
    m_pRecommendSecond = find(L"recommendsecondbtn");
    m_pRecommendThird = find(L"recommendthirdbtn");
    m_pRecommendMore = find(L"recommendmorebtn");
    m_pAddLocalGameToo = find(L"addlocalgametoo");
    m_pPurchaseLab = find(L"purchasegamelab");
    m_pLocalLab = find(L"localgamelab");
    // Each tile list is stored at the index of its GameListKind.
    for (int i = 0; i < 4; ++i) m_pLists[i] = container(kListNames[i]);
    for (int i = 0; i < 3; ++i) m_pRecommendSlots[i] = container(kSlotNames[i]);
    BindHotBackground(find(L"bkopt"), m_pOptBtn, L"file='MainWnd\\bk_opt.png'");
    BindHotBackground(find(L"bkmin"), m_pMinBtn, L"file='MainWnd\\bk_opt.png'");
    BindHotBackground(find(L"bkmax"), m_pMaxBtn, L"file='MainWnd\\bk_opt.png'");
    BindHotBackground(find(L"bkclose"), m_pCloseBtn, L"file='MainWnd\\bk_close.png'");
    // The store side; the store browser when the browser service is there
    // (without it the store view stays empty). The browser, and with the first
    // one the browser engine, is made after this window's first paint.
    m_storeLink = std::make_unique<CFrameStoreLink>(*this, m_hWnd);
    // The store and the update hand-over both take the link by reference, so it is made first. It
    // outlives them: WM_DESTROY resets only those two.
    m_store = std::make_unique<CStoreBrowser>(*m_storeLink);
    m_update = std::make_unique<CUpdateHandOver>(*m_storeLink);
    // The login callback is asked later, so it reports the login state at that later time.
    m_store->CreateChromeWndAfterFirstPaint([this] { return IsLoggedIn(); });
    // Games that arrived before this window existed get their tiles now.
    if (IFrameGameManager* games = Games()) games->CreateWaitingTiles();
    // The opener tells of a failure on its own thread, after OpenUrl returned:
    // the frame hears of it as a posted message (any thread may post).
    Platform::PageOpener::SetFailureHandler([hwnd = m_hWnd](Platform::PageOpener::Target what, const std::string&) {
        // The handler captures the window handle rather than this. wParam is 1 when a folder
        // failed to open and 0 for any other target. OnFinalMessage clears the handler.
        DuiLib::PostMessage(hwnd, MainFrameMsg::WM_MAINFRAME_PAGE_NOT_OPENED,
                            what == Platform::PageOpener::Target::Folder ? 1 : 0, 0);
    });
    return 0;
}

LRESULT CMainFrameWnd::OnNcHitTest(LPARAM lParam) {
    // The coordinates are read as signed shorts because points on a monitor left of or above the
    // primary one are negative.
    POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ScreenToClient(m_hWnd, &pt);
    RECT rc{};
    GetClientRect(m_hWnd, &rc);
    // A maximised window has no resizing edges, so only the caption test applies.
    if (!IsZoomed(m_hWnd)) {
        const RECT box = m_pm.GetSizeBox();
        // Example: with a size box of 4 and a client 1004 wide, the point (1000, 2) is both top (2
        // < 4) and right (1000 >= 1000), which gives HTTOPRIGHT.
        const bool top = pt.y < rc.top + box.top, bottom = pt.y >= rc.bottom - box.bottom;
        const bool left = pt.x < rc.left + box.left, right = pt.x >= rc.right - box.right;
        if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
        if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
    }
    return CaptionHitTest(m_hWnd, m_pm, lParam, CaptionTest::ButtonsOptionsAndTexts);
}

LRESULT CMainFrameWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_CREATE:
        return OnCreate();
    case WM_DESTROY:
        // Teardown order: the check window goes first, then the update hand-over, then the store
        // browser is destroyed and then released.
        m_pCheckConfigWnd.reset();
        m_update.reset();
        if (m_store) m_store->Destroy();
        // Store tasks still queued find their command manager gone and do nothing.
        m_store.reset();
        break;
    case WM_MAINFRAME_STORE_TASK:
        // The function is the one wParam points at. A null pointer or an empty function is
        // skipped.
        if (auto* task = reinterpret_cast<std::function<void()>*>(wParam); task && *task) (*task)();
        return 0;
    case WM_SHOWWINDOW:
        if (wParam && m_store) m_store->OnFrameShown();
        break;
    case WM_MOVE:
        if (m_store) m_store->ResizeToFrame();
        break;
    case WM_SIZE:
        if (m_store) m_store->ResizeToFrame();
        // The rounded region is rebuilt after every size change except minimising. The +1 is
        // needed because the region excludes its right and bottom edges.
        if (wParam != SIZE_MINIMIZED) {
            const SIZE corner = m_pm.GetRoundCorner();
            if (corner.cx != 0 || corner.cy != 0) {
                RECT rc{};
                GetWindowRect(m_hWnd, &rc);
                HRGN rgn = CreateRoundRectRgn(0, 0, rc.right - rc.left + 1, rc.bottom - rc.top + 1, corner.cx, corner.cy);
                SetWindowRgn(m_hWnd, rgn, true);
                DeleteObject(rgn);
            }
        }
        // The column count depends on the client width, so every size change lays the lists out
        // again.
        RelayoutGameLists();
        break;
    case WM_GETMINMAXINFO: {
        // Maximised, the frame fills the work area of its screen.
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        MONITORINFO mi{};
        if (info && GetMonitorInfo(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi)) {
            info->ptMaxPosition = POINT{mi.rcWork.left, mi.rcWork.top};
            info->ptMaxSize = POINT{mi.rcWork.right - mi.rcWork.left, mi.rcWork.bottom - mi.rcWork.top};
        }
        break;
    }
    case WM_NCACTIVATE:
    case WM_NCCALCSIZE:
    case WM_NCPAINT: {
        LRESULT answer = 0;
        // AnswerNonClient either answers the message itself, in which case its answer is returned,
        // or leaves it to the default processing below.
        if (AnswerNonClient(m_hWnd, uMsg, wParam, answer)) return answer;
        break;
    }
    case WM_NCHITTEST:
        return OnNcHitTest(lParam);
    case WM_SYSCOMMAND:
        // Closing from the system menu or the title only hides the frame; the window and its state
        // stay.
        if (wParam == SC_CLOSE) {
            DuiLib::ShowWindow(m_hWnd, SW_HIDE);
            return 0;
        }
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    case WM_COPYDATA: {
        // A second instance's command line: at most cbData / 2 characters, up
        // to the first null.
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data && data->lpData) {
            const auto* text = static_cast<const wchar_t*>(data->lpData);
            // Example: with cbData 10 the limit is 5 characters, and the data "ab\0xy" gives "ab".
            const size_t limit = data->cbData / sizeof(wchar_t);
            const std::wstring line(text, std::find(text, text + limit, L'\0'));
            if (m_core) m_core->OnLauncherGame(line);
        }
        return 0;
    }
    case WM_MOUSEWHEEL:
        if (IBrowserWnd* browser = Browser()) browser->SetFocus(true);
        // A whole notch towards the user asks the core for both the purchased and the recently
        // played lists again.
        if (WheelNotchTowardsUser(static_cast<short>(HIWORD(wParam))) && m_core) {
            m_core->OnGetMyPurchaseGames();
            m_core->OnGetRecentlyPlayGames();
        }
        break;  // default processing too: the game lists scroll
    default:
        // Application messages that OnFrameMessage handles stop here. Anything it declines still
        // reaches the paint manager.
        if (uMsg >= WM_APP && OnFrameMessage(uMsg, wParam, lParam)) return 0;
        break;
    }
    LRESULT lRes = 0;
    // Messages not handled above go to the paint manager first, then to the base window.
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

bool CMainFrameWnd::WheelNotchTowardsUser(int delta) {
    // A touchpad or a fine wheel sends small steps: they add up to notches of
    // 120. A step away from the user drops what was gathered.
    constexpr int kNotch = 120;
    // A step of zero changes nothing. A step away from the user resets the gathered amount.
    if (delta >= 0) {
        if (delta > 0) m_wheelGathered = 0;
        return false;
    }
    m_wheelGathered += delta;
    // Example: steps of -40, -40 and -50 gather -40, -80 and then -130. The third step passes -120
    // and returns true. -130 % 120 is -10, because the remainder keeps the sign, so -10 carries
    // over.
    if (m_wheelGathered > -kNotch) return false;
    m_wheelGathered %= kNotch;  // whole notches are used up; the rest stays
    return true;
}

void CMainFrameWnd::OnFinalMessage(HWND) {
    // The handler posts to this window's handle, so it is cleared before the object goes.
    Platform::PageOpener::SetFailureHandler({});
    m_pm.RemoveNotifier(this);
    // The object must have been made with new, and no member may be touched after this line.
    delete this;
}

void CMainFrameWnd::RequestDestroy() {
    if (!m_hWnd) {
        // Without a window there is no final message to wait for, so the object deletes itself
        // here.
        delete this;
        return;
    }
    if (m_modals.empty()) {
        DuiLib::DestroyWindow(m_hWnd);
        return;
    }
    // Inside the nested loops of the frame's dialogs: they close with 2, and
    // the frame goes when the outermost of them returned (RunModal).
    m_bDestroyPending = true;
    DuiLib::ShowWindow(m_hWnd, SW_HIDE);
    // Every running dialog is asked to close with 2. Their loops then unwind through RunModal, and
    // the outermost one destroys the window.
    for (CWindowWnd* dialog : m_modals) dialog->Close(2);
}

bool CMainFrameWnd::RunModal(CWindowWnd& dialog, UINT* result) {
    // Once a destroy is pending, no new modal loop starts and the caller is told to return.
    if (m_bDestroyPending) return false;
    m_modals.push_back(&dialog);
    const UINT code = dialog.ShowModal();
    m_modals.pop_back();
    if (result) *result = code;
    if (!m_bDestroyPending) return true;
    // Only the outermost loop destroys the window. Inner loops return false, so their callers
    // unwind first.
    if (m_modals.empty()) DuiLib::DestroyWindow(m_hWnd);  // deletes this
    return false;
}

bool CMainFrameWnd::IsRunningModal(const CWindowWnd& dialog) const {
    return std::find(m_modals.begin(), m_modals.end(), &dialog) != m_modals.end();
}

UINT CMainFrameWnd::MessageBox(int type, const wchar_t* text, const wchar_t* okText) {
    CCommonMsgBox box(m_hWnd);
    // ShowMsgBox's own modal run, tracked like the others.
    if (m_bDestroyPending) return 0;
    m_modals.push_back(&box);
    // The title is always empty, and a null okText becomes an empty string.
    const UINT code = box.ShowMsgBox(type, text, L"", okText ? okText : L"");
    m_modals.pop_back();
    if (!m_bDestroyPending) return code;
    if (m_modals.empty()) DuiLib::DestroyWindow(m_hWnd);
    return 0;
}

// --- views ---------------------------------------------------------------------------

void CMainFrameWnd::Select(COptionUI* option) {
    if (option) option->Selected(true, false);
}

bool CMainFrameWnd::Selected(COptionUI* option) const { return option && option->IsSelected(); }

void CMainFrameWnd::ShowStore() {
    if (!m_hWnd) return;
    Select(m_pShopOpt);
    if (m_pUserSelect)
        m_pUserSelect->SetAttribute(L"bkimage", L"file='MainWnd\\bk_userselect.png' source='0,0,379,80'");
    if (IBrowserWnd* browser = Browser()) browser->ShowWindow(SW_SHOW);
    SetVisible(m_pGameArea, false);
}

void CMainFrameWnd::ShowMyGame(int subTab) {
    if (!m_hWnd) return;
    // A user who is not logged in gets the store and a login request instead of the game area.
    if (!IsLoggedIn()) {
        ShowStore();
        Post(WM_MAINFRAME_SHOW_LOGIN);
        return;
    }
    Select(m_pMyGameOpt);
    // subTab 1 or 2 selects the purchased sub-tab and 3 the local one. Any other value, 0
    // included, keeps the current sub-tab.
    if (subTab == 1 || subTab == 2) Select(m_pPurchaseOpt);
    else if (subTab == 3) Select(m_pLocalOpt);
    if (m_pUserSelect)
        m_pUserSelect->SetAttribute(L"bkimage", L"file='MainWnd\\bk_userselect.png' source='0,80,379,160'");
    if (IBrowserWnd* browser = Browser()) browser->ShowWindow(SW_HIDE);
    SetVisible(m_pGameArea, true);
    RefreshGameArea();
}

void CMainFrameWnd::SelectChannel(const std::wstring& name) {
    if (name == L"store") ShowStore();
    else if (name == L"library") ShowMyGame(2);
}

void CMainFrameWnd::SelectTab(const std::wstring& name) {
    if (name == L"shop") ShowStore();
    else if (name == L"mygame") ShowMyGame(0);
    else if (name == L"purchasegame") ShowMyGame(2);
    else if (name == L"addloacalgame" || name == L"modifyloacalgame") ShowMyGame(3);
    // A frame that was maximised when it was hidden comes back maximised.
    if (m_hWnd && !IsWindowVisible(m_hWnd)) DuiLib::ShowWindow(m_hWnd, IsZoomed(m_hWnd) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
}

void CMainFrameWnd::RefreshGameArea() {
    if (!m_hWnd) return;
    ShowGameAreaViews();
    // The counts and the purchased list's filter may have changed: the lists'
    // heights and windows follow.
    RelayoutGameLists();
}

void CMainFrameWnd::ShowGameAreaViews() {
    // Everything is hidden first, and only the views the selected sub-tab needs are shown again.
    for (CControlUI* c : {m_pDownloadLayout, m_pRecommend, m_pPurchaseLab, m_pLocalLab}) SetVisible(c, false);
    for (CContainerUI* list : m_pLists) SetVisible(list, false);
    IFrameGameManager* games = Games();
    auto size = [games](GameListKind kind) { return games ? games->GetListSize(kind) : 0; };
    const int recentPurchased = size(GAME_LIST_RECENT_PURCHASED), recentLocal = size(GAME_LIST_RECENT_LOCAL);
    const int purchased = size(GAME_LIST_PURCHASED), local = size(GAME_LIST_LOCAL);
    // Example: with no recent purchases and three recent local games, only the local label and
    // list show. With neither, the recommendations show.
    if (Selected(m_pRecentOpt)) {
        if (recentPurchased > 0) {
            SetVisible(m_pPurchaseLab, true);
            SetVisible(m_pLists[GAME_LIST_RECENT_PURCHASED], true);
        }
        if (recentLocal > 0) {
            SetVisible(m_pLocalLab, true);
            SetVisible(m_pLists[GAME_LIST_RECENT_LOCAL], true);
        }
        if (recentPurchased == 0 && recentLocal == 0) SetVisible(m_pRecommend, true);
    } else if (Selected(m_pPurchaseOpt)) {
        // With no purchased games the download bar stays hidden, and the purchase filter is left
        // as it was.
        if (purchased == 0) {
            SetVisible(m_pRecommend, true);
            return;
        }
        SetVisible(m_pDownloadLayout, true);
        wchar_t text[64];
        std::swprintf(text, 64, L"全部 %d", purchased);
        if (m_pAllGameOpt) m_pAllGameOpt->SetText(text);
        const int uninstalled = games ? games->CountUninstalledGames() : 0;
        std::swprintf(text, 64, L"下载管理 %d", uninstalled);
        if (m_pDownloadGameOpt) {
            m_pDownloadGameOpt->SetText(text);
            m_pDownloadGameOpt->SetEnabled(uninstalled != 0);
        }
        // With nothing to download, its option is disabled, so "All" is forced on to keep a usable
        // filter selected.
        if (uninstalled == 0) Select(m_pAllGameOpt);
        SetVisible(m_pLists[GAME_LIST_PURCHASED], true);
        // "All" hides the start and stop buttons and filters with true; the download view shows
        // them and filters with false.
        if (Selected(m_pAllGameOpt)) {
            SetVisible(m_pAllStart, false);
            SetVisible(m_pAllStop, false);
            if (games) games->FilterPurchaseItems(true);
        } else if (Selected(m_pDownloadGameOpt)) {
            SetVisible(m_pAllStart, true);
            SetVisible(m_pAllStop, true);
            if (games) games->FilterPurchaseItems(false);
        }
    } else if (Selected(m_pLocalOpt)) {
        // The local sub-tab shows its list when it has games, otherwise the recommendations.
        SetVisible(local > 0 ? m_pLists[GAME_LIST_LOCAL] : m_pRecommend, true);
    }
}

void CMainFrameWnd::RelayoutGameLists() {
    // Building a window's tiles comes back here through AddGameTile: the outer
    // pass lays the lists out.
    if (!m_hWnd || m_bPlacingTiles) return;
    m_bPlacingTiles = true;
    RECT rc{};
    GetClientRect(m_hWnd, &rc);
    // The columns that fit beside the game area's margins and the lists' scroll
    // bar; counted on the whole frame width, the last tile of a full row would
    // be cut off by the scroll bar.
    int width = rc.right - rc.left;
    // Example: a client 1000 wide with insets of 20 and 20 and a scroll bar 10 wide leaves 950.
    // Tiles 200 wide then give 4 columns.
    if (auto* area = static_cast<CContainerUI*>(m_pGameArea ? m_pGameArea->GetInterface(L"Container") : nullptr)) {
        const RECT inset = area->GetInset();
        width -= inset.left + inset.right;
    }
    if (auto* games = static_cast<CContainerUI*>(m_pGameLayout ? m_pGameLayout->GetInterface(L"Container") : nullptr))
        if (CScrollBarUI* bar = games->GetVerticalScrollBar()) width -= bar->GetFixedWidth();
    IFrameGameManager* games = Games();
    for (int kind = 0; kind < 4; ++kind) {
        CContainerUI* list = m_pLists[kind];
        auto* tiles = static_cast<CTileLayoutUI*>(list ? list->GetInterface(L"TileLayout") : nullptr);
        if (!tiles) continue;
        const SIZE item = tiles->GetItemSize();
        if (item.cx <= 0 || item.cy <= 0) continue;
        const int columns = width / item.cx;
        if (columns <= 0) continue;
        int shown = tiles->GetCount();
        // A manager that builds only the tiles in view gets the rows the list
        // has in view (before its first placement: those that fit the window).
        auto* layout = dynamic_cast<CGameLayout*>(tiles);
        // The default window runs from row 0 to the rows that fit the client height plus 2.
        // Example: a height of 600 with items 150 high gives rows 0 to 6.
        CGameLayout::Rows rows{0, (rc.bottom - rc.top) / item.cy + 2};
        if (layout) layout->RowsInView(rows);
        std::optional<ShownGameTiles> window;
        // The manager gets the first tile index and the tile count. Example: rows 2 to 6 with 4
        // columns ask for 16 tiles starting at 8.
        if (layout && games)
            window = games->ShowTiles(static_cast<GameListKind>(kind), rows.first * columns,
                                      (rows.end - rows.first) * columns);
        if (window) {
            // The height then counts every tile the manager reports, not just the built ones.
            shown = window->shown;
            PutInOrder(*list, window->views);
            layout->SetWindow(rows);
            // A change of the rows in view posts one refresh, which comes back here with the new
            // rows.
            layout->SetViewChanged([this] { PostRefresh(); });
        } else if (layout) {
            // Lists without a manager window lose any earlier window and callback.
            layout->SetViewChanged({});
            layout->SetWindow({});
        }
        // A control is at most 9999 pixels high unless told otherwise: a list of
        // more rows would be cut off at its 59th.
        const int height = item.cy * ((shown + columns - 1) / columns);
        // The maximum height is only ever raised.
        if (tiles->GetMaxHeight() < height) tiles->SetMaxHeight(height);
        tiles->SetFixedHeight(height);
    }
    m_bPlacingTiles = false;
}

void CMainFrameWnd::PutInOrder(CContainerUI& list, const std::vector<const void*>& views) {
    // For each position i, the matching child is searched from i onward and moved to i. Children
    // that match no view end up after the ordered ones.
    for (int i = 0; i < static_cast<int>(views.size()); ++i) {
        for (int at = i; at < list.GetCount(); ++at) {
            CControlUI* child = list.GetItemAt(at);
            if (static_cast<const void*>(child->GetInterface(L"Container")) != views[static_cast<size_t>(i)]) continue;
            if (at != i) list.SetItemIndex(child, i);
            break;
        }
    }
}

DuiLib::CContainerUI* CMainFrameWnd::AddGameTile(GameListKind kind) {
    // No tile is made before the window exists or for a kind outside 0 to 3.
    if (!m_hWnd || !GameList(kind)) return nullptr;
    CDialogBuilderCallbackEx callback;
    CControlUI* made = nullptr;
    // The first tile parses the XML, and the builder is kept only when that succeeded. Every later
    // tile is built from the kept builder.
    if (m_pTileBuilder) {
        made = m_pTileBuilder->Create(&callback, &m_pm);
    } else {
        auto builder = std::make_unique<CDialogBuilder>();
        made = builder->Create(L"MainWnd\\GameContainer.xml", nullptr, &callback, &m_pm);
        if (made) m_pTileBuilder = std::move(builder);
    }
    auto* container = static_cast<CContainerUI*>(made ? made->GetInterface(L"Container") : nullptr);
    if (!container) {
        TVR_LOG_ERR(kLog) << "CMainFrameWnd::AddGameTile | cannot build MainWnd\\GameContainer.xml";
        // A built root that is not a container is deleted here, since no list took it.
        delete made;
        return nullptr;
    }
    if (auto* hot = dynamic_cast<CHotContainer*>(made))
        hot->SetCallback(dynamic_cast<IHotContainerCallBack*>(Games()));
    // New tiles go to the front of the list.
    GameList(kind)->AddAt(container, 0);
    RelayoutTileList(kind);
    return container;
}

bool CMainFrameWnd::RemoveGameTile(GameListKind kind, CContainerUI* container) {
    if (!m_hWnd || !container || !GameList(kind)) return false;
    // The menu manager is told before the removal, while the container still exists.
    m_pMenus->OnTileRemoved(container);
    GameList(kind)->Remove(container);
    RelayoutTileList(kind);
    return true;
}

void CMainFrameWnd::RelayoutTileList(GameListKind kind) {
    // A windowed list's tiles come and go while its manager builds the window:
    // the posted refresh lays the lists out once it is done.
    auto* layout = dynamic_cast<CGameLayout*>(GameList(kind));
    // Lists that are not windowed are laid out at once. A windowed list waits for the posted
    // refresh, which is posted in both cases.
    if (!layout || !layout->Windowed()) RelayoutGameLists();
    PostRefresh();
}

void CMainFrameWnd::PostGameRequest(uint32_t message, int64_t gameId) {
    // The game id travels in wParam; lParam is unused.
    Post(message, static_cast<WPARAM>(gameId), 0);
}

void CMainFrameWnd::PostTip(const std::wstring& text) {
    if (!m_hWnd) return;
    // The buffer is zeroed, and at most 255 characters are copied, so it always ends with a null.
    // Longer text is cut. The release callback frees it.
    auto* buffer = new wchar_t[256]();
    std::wcsncpy(buffer, text.c_str(), 255);
    PostMessageWithRelease(m_hWnd, WM_MAINFRAME_SHOW_TIP, reinterpret_cast<WPARAM>(buffer), 0, [buffer] { delete[] buffer; });
}

bool CMainFrameWnd::SetRecommendGame(int index, const std::wstring& picture, const std::wstring& name,
                                     const std::wstring& price) {
    // Indexes 0 to 2 only, and the slot must exist in the layout.
    if (!m_hWnd || index < 0 || index > 2 || !m_pRecommendSlots[index]) return false;
    CContainerUI* slot = m_pRecommendSlots[index];
    // A slot shows only with a game in it: the layout keeps the three hidden,
    // and fewer recommendations leave the rest so.
    if (!name.empty()) slot->SetVisible(true);
    if (!picture.empty())
        if (auto* pic = static_cast<CButtonUI*>(slot->GetItemAt(0) ? slot->GetItemAt(0)->GetInterface(L"Button") : nullptr))
            pic->SetNormalImage(picture.c_str());
    if (!name.empty() && slot->GetItemAt(2)) slot->GetItemAt(2)->SetText(name.c_str());
    if (!price.empty() && slot->GetItemAt(3)) slot->GetItemAt(3)->SetText(price.c_str());
    return true;
}

bool CMainFrameWnd::ClearRecommendGames() {
    // All three slots are hidden and reset to the placeholder picture and empty texts; the result
    // is always true.
    for (CContainerUI* slot : m_pRecommendSlots) {
        if (!slot) continue;
        slot->SetVisible(false);
        if (auto* pic = static_cast<CButtonUI*>(slot->GetItemAt(0) ? slot->GetItemAt(0)->GetInterface(L"Button") : nullptr))
            pic->SetNormalImage(L"file='MainWnd\\gamepic_bk.png'");
        if (slot->GetItemAt(2)) slot->GetItemAt(2)->SetText(L"");
        if (slot->GetItemAt(3)) slot->GetItemAt(3)->SetText(L"");
    }
    return true;
}

void CMainFrameWnd::ShowCdKeyWnd(const std::wstring& cdKeys, const std::wstring& gameName, const std::wstring& logo) {
    // Any empty argument, or no factory for the dialog, means nothing is shown.
    if (!m_hWnd || cdKeys.empty() || gameName.empty() || logo.empty() || !m_dialogs.cdKeys) return;
    if (FrameDialogFactories::Made dialog = m_dialogs.cdKeys(m_hWnd, cdKeys, gameName, logo)) {
        dialog->CenterWindow();
        RunModal(*dialog);
    }
}

bool CMainFrameWnd::CheckOnline() {
    // Offline, the notice is posted rather than shown, and callers get false.
    if (m_core && m_core->IsNetLost()) {
        Post(WM_MAINFRAME_OFFLINE_NOTICE);
        return false;
    }
    return true;
}

void CMainFrameWnd::SetLoginState(bool signedIn) {
    // AwaitLoginAnswer reads this to decide what to show when the answer ends.
    m_bSignedIn = signedIn;
    if (!signedIn) {
        LoginDisplay::ShowLoggedOut(m_pm);
        if (m_store) m_store->OnLoggedOut();
        ShowStore();
        return;
    }
    // Only visibility changes here; the nick, level and face come through their own calls.
    SetVisible(m_pUnloginFace, false);
    SetVisible(m_pUnloginName, false);
    SetVisible(m_pLoginFaceBk, true);
    SetVisible(m_pLoginFace, true);
    SetVisible(m_pLoginLevel, true);
    SetVisible(m_pLoginName, true);
}

void CMainFrameWnd::AwaitLoginAnswer(bool waiting) {
    // While waiting, neither the logged-in nor the logged-out view shows. When the wait ends
    // without a sign-in, the logged-out view returns; a signed-in user's view is left alone.
    if (waiting)
        LoginDisplay::ShowNeither(m_pm);
    else if (!m_bSignedIn)
        LoginDisplay::ShowLoggedOut(m_pm);
}

void CMainFrameWnd::ShowLoginUser(const std::wstring& nick) { LoginDisplay::ShowLoginUser(m_pm, nick); }
void CMainFrameWnd::SetUserLevel(int level) { LoginDisplay::SetUserLevel(m_pm, level); }
void CMainFrameWnd::SetUserFace(const std::wstring& picturePath) { LoginDisplay::SetUserFace(m_pm, picturePath); }
void CMainFrameWnd::DisableUserArea() { LoginDisplay::DisableUserArea(m_pm); }

void CMainFrameWnd::UpdateUICtrl() {
    if (m_store) m_store->UpdateUICtrl();
}

void CMainFrameWnd::MarkStoreTab() {
    // Only the two options change, without showing or hiding any view.
    if (m_pShopOpt) m_pShopOpt->Selected(true, false);
    if (m_pMyGameOpt) m_pMyGameOpt->Selected(false, false);
}

// --- pages ---------------------------------------------------------------------------

std::wstring CMainFrameWnd::HelpPageAddress() {
    std::string address = Util::Settings::Get("FaqPageAddress");
    if (address.empty()) return {};
    if (address.find("://") == std::string::npos) address = "http://" + address;
    const std::wstring wide = Wide(address);
    // An address the page opener does not accept as a web address gives an empty result.
    return Platform::PageOpener::IsWebAddress(wide) ? wide : std::wstring();
}

std::wstring CMainFrameWnd::PassportPageAddress() {
    // The account pages are only ever opened over a secure connection.
    std::string host = Util::Settings::Get("PassportHost");
    if (host.rfind("https://", 0) == 0) host = host.substr(8);
    else if (host.find("://") != std::string::npos) return {};
    while (!host.empty() && host.back() == '/') host.pop_back();
    if (host.empty() || host.find('/') != std::string::npos) return {};
    const std::wstring wide = Wide("https://" + host + "/");
    return Platform::PageOpener::IsWebAddress(wide) ? wide : std::wstring();
}
