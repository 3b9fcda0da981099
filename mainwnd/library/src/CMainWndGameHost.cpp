/*
 * Answers the game library's host calls from the main window's service, fetching the core again on
 * each call and returning empty, null or nothing once it is gone. Work from other threads moves to
 * the heap as a std::function and goes with kWorkMessage to a hidden window, whose HandleMessage
 * runs it. PostFrame builds on PostWork, but delivers at once when it is already on the
 * user-interface thread.
 */
#include "CMainWndGameHost.h"

#include "LibraryLog.h"
#include "duilib/UIBase.h"
#include "host/TVRActionReport.h"
#include "library/GameLibrary.h"
#include "mainwnd/MainFrameMessages.h"

#include <QApplication>

#include <ctime>

namespace {
constexpr DuiLib::UINT kWorkMessage = 0x8000 + 1900;  // this window's own: wParam a std::function
}  // namespace

class CLibraryPostWnd : public DuiLib::CWindowWnd {
protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"TvrGameLibraryPost"; }
    // Only kWorkMessage is handled here, and a null wParam is skipped; every other message gets
    // the kit's default handling.
    DuiLib::LRESULT HandleMessage(DuiLib::UINT msg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam) override
    {
        if (msg == kWorkMessage) {
            if (auto* work = reinterpret_cast<std::function<void()>*>(wParam))
                (*work)();
            return 0;
        }
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }
};

CMainWndGameHost::CMainWndGameHost() : CMainWndGameHost(mainwnd::MainWndService()) {}

// An empty service is replaced by one that yields a null core, so deliver in PostFrame can call it
// unchecked. The thread that builds the host is stored as the one OnUiThread compares with.
CMainWndGameHost::CMainWndGameHost(mainwnd::MainWndService service)
    : m_service(service ? std::move(service) : [] { return boost::shared_ptr<IMainWndCore>(); }),
      m_uiThread(std::this_thread::get_id())
{
    // The kit's windows need the widgets application of the host.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        m_window = std::make_unique<CLibraryPostWnd>();
        if (!m_window->Create(nullptr, L"", 0, 0, 0, 0, 0, 0))
            m_window.reset();
    }
    if (!m_window)
        LIB_LOG(Util::Log::Warning) << "CMainWndGameHost | no event loop: work of other threads is dropped.";
}

CMainWndGameHost::~CMainWndGameHost()
{
    if (m_window && DuiLib::IsWindow(m_window->GetHWND()))
        DuiLib::DestroyWindow(m_window->GetHWND());
}

boost::shared_ptr<IMainWndCore> CMainWndGameHost::Core() const
{
    return m_service ? m_service() : boost::shared_ptr<IMainWndCore>();
}

IAPP_interface::IAppCore* CMainWndGameHost::AppCore()
{
    auto core = Core();
    return core ? core->AppCore() : nullptr;
}

void CMainWndGameHost::PostWork(std::function<void()> work)
{
    // The std::function moves to the heap and its ownership passes with the message to
    // PostOwnedMessage.
    if (!m_window || !DuiLib::PostOwnedMessage(m_window->GetHWND(), kWorkMessage,
                                               std::make_unique<std::function<void()>>(std::move(work))))
        LIB_LOG(Util::Log::Warning) << "CMainWndGameHost::PostWork | dropped.";
}

void CMainWndGameHost::PostFrame(uint32_t message, intptr_t wParam, intptr_t lParam)
{
    // A text the frame would free: freed here when no frame takes it.
    struct PendingText {
        wchar_t* text = nullptr;
        ~PendingText() { delete[] text; }
    };
    // For WM_MAINFRAME_SHOW_TIP, wParam is a new[] text that the frame takes over. Every copy of
    // deliver shares pending, and the text is deleted when the last copy goes unless deliver
    // cleared it after posting. Example: with no core the text is freed; with a frame it is not.
    auto pending = std::make_shared<PendingText>();
    if (message == MainFrameMsg::WM_MAINFRAME_SHOW_TIP)
        pending->text = reinterpret_cast<wchar_t*>(wParam);
    auto deliver = [service = m_service, message, wParam, lParam, pending] {
        auto core = service();
        IMainFrame* frame = core ? core->MainFrame() : nullptr;
        if (!frame)
            return;
        frame->PostMessage(message, wParam, lParam);
        pending->text = nullptr;
    };
    if (OnUiThread())
        deliver();
    else
        PostWork(std::move(deliver));
}

void CMainWndGameHost::RefreshGameArea() { PostFrame(MainFrameMsg::WM_MAINFRAME_REFRESH_GAMES, 0, 0); }

std::wstring CMainWndGameHost::SessionId()
{
    std::wstring sid;
    if (auto core = Core())
        core->GetSid(sid);
    return sid;
}

std::wstring CMainWndGameHost::UserName()
{
    std::wstring name;
    if (auto core = Core())
        core->GetUserName(&name);
    return name;
}

std::wstring CMainWndGameHost::UserId()
{
    std::wstring id;
    if (auto core = Core())
        core->GetUserId(&id);
    return id;
}

void CMainWndGameHost::ReportPlayTime(const std::wstring& userId, int64_t gameId, int64_t startTime, int64_t duration)
{
    auto core = Core();
    if (!core)
        return;
    std::wstring current;
    core->GetUserId(&current);
    // An empty current id also drops the report, even when userId is empty as well.
    if (current.empty() || current != userId)
        return;  // another user's session: the time is not theirs
    core->ReportPlayTime(gameId, startTime, duration);
}

void CMainWndGameHost::AddRecentPurchase(const GameInfoRecord& game)
{
    if (auto core = Core())
        core->AddPurchaseGame(GAME_LIST_RECENT_PURCHASED, game, false);
}

void CMainWndGameHost::ReportAction(int actionId, const std::string& value1, const std::string& value2)
{
    CTVRReportHelper(actionId, AppCore(), value1.c_str(), value2.c_str());
}

int64_t CMainWndGameHost::Now() { return static_cast<int64_t>(std::time(nullptr)); }

std::unique_ptr<IGameHost> mainwnd::MakeGameHost(MainWndService service)
{
    return std::make_unique<CMainWndGameHost>(std::move(service));
}
