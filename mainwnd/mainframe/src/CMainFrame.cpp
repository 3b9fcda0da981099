/*
 * Builds the main frame for the service and wraps its window. Install fills in only the dialog
 * factories the caller left empty and stores a makeFrame factory, which news a CMainFrame bound to
 * whatever core service() returns at that moment. The default factories call service() again each
 * time they run, so they reach the core as it is then. CMainFrame creates one CMainFrameWnd and
 * forwards every call to it, but only while HasWindow() holds. Teardown never deletes the window
 * object: it detaches the core and requests destruction, and the window deletes itself.
 */
#include "CMainFrame.h"

#include "CMainFrameWnd.h"
#include "mainwnd/IMainWndCore.h"
#include "configure/LocalConfigure.h"
#include "dialogs/MainWndDialogs.h"
#include "store/CStoreBrowser.h"
#include "store/CUpdateHandOver.h"
#include "util/Settings.h"
#include "mainframe/FrameCommands.h"
#include "mainframe/MainFrame.h"
#include "util/Log.h"

using namespace DuiLib;

namespace {
constexpr const char* kLog = "TVRMainWnd";
// WS_OVERLAPPEDWINDOW, made hidden: the service maps it once it knows whether
// the frame is to be seen (a start after an update waits for the login);
// WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE.
constexpr DWORD kFrameStyle = 0x00CF0000;
constexpr DWORD kFrameExStyle = 0x300;
constexpr UINT kProgramIcon = 107;
}  // namespace

// Each default factory captures the service getter, not a core, and yields null when the getter or
// the core it gives is missing.
void MainFrame::Install(MainWndParts& parts, std::function<IMainWndCore*()> service, FrameDialogFactories dialogs) {
    // The plug-in's own dialogs where the caller brings none.
    if (!dialogs.addInstallGame) {
        dialogs.addInstallGame = [service](HWND owner, int64_t gameId) -> FrameDialogFactories::Made {
            IMainWndCore* core = service ? service() : nullptr;
            // The game manager must also implement IFrameGameManager; if the cast fails, no dialog
            // is made.
            auto* games = core ? dynamic_cast<IFrameGameManager*>(core->GameManager().get()) : nullptr;
            if (!games) return nullptr;
            InstalledGameStore store;
            // The dialog reads and writes the purchased record only through these three callbacks,
            // which go to the game manager found above.
            store.getPurchaseGame = [games](int64_t id, PurchasedGameRecord& r) { return games->GetPurchaseGame(id, r); };
            store.setGameStatus = [games](int64_t id, int32_t status) { games->SetGameStatus(id, status); };
            store.setInstallFolder = [games](int64_t id, const std::string& f) { games->SetInstallFolder(id, f); };
            return MainWndDialogs::MakeAddInstallGame(owner, gameId, std::move(store));
        };
    }
    if (!dialogs.cdKeys) {
        dialogs.cdKeys = [service](HWND owner, const std::wstring& keys, const std::wstring& name,
                                   const std::wstring& logo) -> FrameDialogFactories::Made {
            std::wstring host = Util::Settings::GetW("UserCenterHost");
            if (!host.empty() && host.find(L"://") == std::wstring::npos) host = L"https://" + host;
            return MainWndDialogs::MakeCdKeys(owner, keys, name, logo, host, [service](const std::wstring& url) {
                // The page opens in the store view.
                if (IMainWndCore* core = service ? service() : nullptr) core->OnRedirect(url);
            });
        };
    }
    if (!dialogs.checkConfig) {
        dialogs.checkConfig = [service](HWND owner) -> FrameDialogFactories::Made {
            IMainWndCore* core = service ? service() : nullptr;
            std::shared_ptr<ILocalConfigure> collector = core ? core->LocalConfigure() : nullptr;
            if (!collector) return nullptr;
            const LocalPCInfo local = collector->GetPCInfo();
            // The drive text is the mount point the record's free space was measured on.
            auto* own = dynamic_cast<CLocalConfigure*>(collector.get());
            const std::wstring drive = own ? own->GetDriveText() : std::wstring();
            // The scorer looks up the core again each time it scores; with no core it does nothing
            // and leaves gc, dx and cpu as the caller passed them.
            ConfigScorer scorer = [service](const LocalPCInfo& r, int& gc, int& dx, int& cpu) {
                if (IMainWndCore* c = service ? service() : nullptr) c->ScoreLocalConfig(r, gc, dx, cpu);
            };
            return MainWndDialogs::MakeCheckConfig(owner, std::move(scorer), local, drive);
        };
    }
    // service and dialogs move into this closure, so they outlive Install. Each call returns a new
    // frame, which the caller owns.
    parts.makeFrame = [service = std::move(service), dialogs = std::move(dialogs)]() -> IMainFrame* {
        return new CMainFrame(service ? service() : nullptr, dialogs);
    };
}

CMainFrame::CMainFrame(IMainWndCore* core, FrameDialogFactories dialogs) : m_core(core), m_dialogs(std::move(dialogs)) {}

CMainFrame::~CMainFrame() {
    // m_pWnd is still set only when DestroyWindow was never called, so the teardown here never
    // runs twice.
    if (m_pWnd) {
        // Still there: the window goes now, or when its dialogs returned.
        m_pWnd->DetachCore();
        m_pWnd->RequestDestroy();
    }
}

bool CMainFrame::Create(const std::wstring& title, int width, int height) {
    // A second Create returns true while a window object is held, without checking that its window
    // is still alive.
    if (m_pWnd) return true;
    auto* wnd = new CMainFrameWnd(m_core, m_dialogs);
    if (!wnd->Create(nullptr, title.c_str(), kFrameStyle, kFrameExStyle, 0, 0, width, height)) {
        TVR_LOG_ERR(kLog) << "CMainFrame::Create | the main frame window could not be made.";
        // Creation failed, so the window will not delete itself on destruction; it has to be freed
        // here.
        delete wnd;  // no window: nothing deletes it otherwise
        return false;
    }
    m_pWnd = wnd;
    m_hWnd = wnd->GetHWND();
    wnd->SetIcon(kProgramIcon);
    return true;
}

// All three must hold: the object exists, the handle still names a live window, and no destroy has
// been requested. A window that is unwinding dialogs after RequestDestroy counts as gone.
bool CMainFrame::HasWindow() const { return m_pWnd && IsWindow(m_hWnd) && !m_pWnd->DestroyPending(); }
HWND CMainFrame::Handle() const { return HasWindow() ? m_hWnd : nullptr; }

void CMainFrame::DestroyWindow() {
    if (!m_pWnd) return;
    CMainFrameWnd* wnd = m_pWnd;
    // The pointer is cleared first, so every forwarding method becomes a no-op from here on and
    // the destructor skips the teardown.
    m_pWnd = nullptr;
    wnd->DetachCore();
    wnd->RequestDestroy();
}

void CMainFrame::Show(bool show, bool activate) {
    if (HasWindow()) m_pWnd->ShowWindow(show, activate);
}
void CMainFrame::CenterWindow() {
    if (HasWindow()) m_pWnd->CenterWindow();
}
void CMainFrame::BringToForeground() {
    if (HasWindow()) SetForegroundWindow(m_hWnd);
}
bool CMainFrame::IsEnabled() const { return HasWindow() && IsWindowEnabled(m_hWnd); }
bool CMainFrame::IsMinimized() const { return HasWindow() && IsIconic(m_hWnd); }
void CMainFrame::Restore() {
    if (HasWindow()) DuiLib::ShowWindow(m_hWnd, SW_RESTORE);
}

void CMainFrame::PostMessage(uint32_t message, intptr_t wParam, intptr_t lParam) {
    // These two messages carry a new[]-allocated wide string in wParam; every other message passes
    // its parameters through untouched.
    const bool carriesText =
        message == MainFrameMsg::WM_MAINFRAME_SHOW_TUSI_TIP || message == MainFrameMsg::WM_MAINFRAME_SHOW_TIP;
    if (!HasWindow()) {
        // With no window to receive the text, the buffer is freed here; otherwise it would leak.
        if (carriesText) delete[] reinterpret_cast<wchar_t*>(wParam);
        return;
    }
    if (carriesText) {
        // The text buffer is the frame's from now on, freed in every case.
        auto* text = reinterpret_cast<wchar_t*>(wParam);
        // The release step frees the text once the kit is done with the message.
        PostMessageWithRelease(m_hWnd, message, static_cast<WPARAM>(wParam), lParam, [text] { delete[] text; });
        return;
    }
    DuiLib::PostMessage(m_hWnd, message, static_cast<WPARAM>(wParam), lParam);
}

// Signing in and the login state are one call on the window.
void CMainFrame::SetSignedIn(bool signedIn) { SetLoginState(signedIn); }
void CMainFrame::SetSessionAfterLogin() {
    // The store view may not exist yet; in that case the call is dropped.
    if (HasWindow() && m_pWnd->Store()) m_pWnd->Store()->SetSessionAfterLogin();
}
void CMainFrame::SetLoginState(bool signedIn) {
    if (HasWindow()) m_pWnd->SetLoginState(signedIn);
}
void CMainFrame::AwaitLoginAnswer(bool waiting) {
    if (HasWindow()) m_pWnd->AwaitLoginAnswer(waiting);
}
void CMainFrame::DisableUserArea() {
    if (HasWindow()) m_pWnd->DisableUserArea();
}
void CMainFrame::ShowLoginUser(const std::wstring& nick) {
    if (HasWindow()) m_pWnd->ShowLoginUser(nick);
}
void CMainFrame::SetUserFace(const std::wstring& picturePath) {
    if (HasWindow()) m_pWnd->SetUserFace(picturePath);
}
void CMainFrame::SetUserLevel(int level) {
    if (HasWindow()) m_pWnd->SetUserLevel(level);
}
void CMainFrame::SelectTab(const std::wstring& tab) {
    if (HasWindow()) m_pWnd->SelectTab(tab);
}
void CMainFrame::SelectChannel(const std::wstring& channel) {
    if (HasWindow()) m_pWnd->SelectChannel(channel);
}
void CMainFrame::OnRedirect(const std::wstring& url) {
    if (HasWindow() && m_pWnd->Store()) m_pWnd->Store()->OnRedirect(url);
}
void CMainFrame::SetRecommendGame(int index, const std::wstring& name, const std::wstring& price,
                                  const std::wstring& picture) {
    // The window takes the picture before the name and the price, unlike this method's own
    // parameter order.
    if (HasWindow()) m_pWnd->SetRecommendGame(index, picture, name, price);
}
void CMainFrame::ClearRecommendGames() {
    if (HasWindow()) m_pWnd->ClearRecommendGames();
}
void CMainFrame::ShowNoBoughtMsg(int64_t gameId) {
    if (HasWindow() && m_pWnd->Store()) m_pWnd->Store()->ShowNoBoughtMsg(gameId);
}
void CMainFrame::ShowCdKeyWnd(const std::wstring& cdKeys, const std::wstring& gameName, const std::wstring& picture) {
    if (HasWindow()) m_pWnd->ShowCdKeyWnd(cdKeys, gameName, picture);
}
void CMainFrame::OnUpdateInfo(const UpdateInfoRecord& info) {
    if (HasWindow() && m_pWnd->Update()) m_pWnd->Update()->OnUpdateInfo(info);
}
void CMainFrame::OnCheckVersionFailed() {
    if (HasWindow() && m_pWnd->Update()) m_pWnd->Update()->OnCheckVersionFailed();
}
// Both act only on a check window now open.
void CMainFrame::ShowGameRequirements(const PCRequirementRecord& recommended, const PCRequirementRecord& standard) {
    if (HasWindow()) MainWndDialogs::ShowRequirements(m_pWnd->CheckConfigWnd(), recommended, standard);
}
void CMainFrame::OnGameConfigFailed() {
    if (HasWindow()) MainWndDialogs::ShowCheckFailed(m_pWnd->CheckConfigWnd());
}
