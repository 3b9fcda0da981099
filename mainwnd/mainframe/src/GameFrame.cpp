#include "mainframe/GameFrame.h"

#include "CMainFrame.h"
#include "CMainFrameWnd.h"
#include "mainwnd/MainFrameMessages.h"

#include <cwchar>

namespace {

// The tiles' frame: the service's frame window at each use (made after the
// library, gone before it at exit). Requests go through the library's host,
// which posts them to the frame from any thread.
class CServiceGameFrame : public IGameFrame {
public:
    CServiceGameFrame(mainwnd::MainWndService service, IGameHost& host) : m_service(std::move(service)), m_host(host) {}

    DuiLib::CContainerUI* AddGameTile(GameListKind kind) override {
        CMainFrameWnd* window = Window();
        return window ? window->AddGameTile(kind) : nullptr;
    }
    bool RemoveGameTile(GameListKind kind, DuiLib::CContainerUI* container) override {
        CMainFrameWnd* window = Window();
        return window && window->RemoveGameTile(kind, container);
    }
    void PostGameRequest(uint32_t message, int64_t gameId) override {
        m_host.PostFrame(message, static_cast<intptr_t>(gameId), 0);
    }
    void PostTip(const std::wstring& text) override {
        auto* buffer = new wchar_t[256]();  // the frame's (or the host's) to free
        std::wcsncpy(buffer, text.c_str(), 255);
        m_host.PostFrame(MainFrameMsg::WM_MAINFRAME_SHOW_TIP, reinterpret_cast<intptr_t>(buffer), 0);
    }

private:
    // User-interface thread.
    CMainFrameWnd* Window() const {
        const auto core = m_service();
        auto* frame = core ? dynamic_cast<CMainFrame*>(core->MainFrame()) : nullptr;
        return frame && frame->HasWindow() ? frame->Window() : nullptr;
    }

    mainwnd::MainWndService m_service;
    IGameHost& m_host;
};

}  // namespace

std::unique_ptr<IGameFrame> MainFrame::MakeGameFrame(mainwnd::MainWndService service, IGameHost& host) {
    if (!service) service = [] { return boost::shared_ptr<IMainWndCore>(); };
    return std::make_unique<CServiceGameFrame>(std::move(service), host);
}
