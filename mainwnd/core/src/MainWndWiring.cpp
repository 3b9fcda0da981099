/*
 * Builds the plug-in's game library as one object that owns the host, the frame, the shared tile
 * context, the tile factory and the game manager. MakeGameLibrary fills the context's pointers and
 * callbacks before any tile exists, then hands out a shared pointer to the manager that keeps the
 * whole object alive. InstallPluginParts fills only the factories the caller left empty.
 */
#include "MainWndWiring.h"

#include "library/CFrameGameManager.h"
#include "library/GameLibrary.h"
#include "mainframe/GameFrame.h"
#include "mainframe/GameTile.h"
#include "mainframe/MainFrame.h"

namespace {

// The library with everything it was made with; members go in reverse order,
// the manager (and its tiles) first.
struct CPluginGameLibrary {
    explicit CPluginGameLibrary(mainwnd::MainWndService service)
        : host(mainwnd::MakeGameHost(service)), frame(MainFrame::MakeGameFrame(std::move(service), *host)) {}

    // Declared first: the frame's initializer dereferences host, and members are built in
    // declaration order.
    std::unique_ptr<IGameHost> host;
    std::unique_ptr<IGameFrame> frame;
    std::shared_ptr<GameTileContext> context = std::make_shared<GameTileContext>();
    CGameTileFactory tiles{context};
    CFrameGameManager manager{*host, tiles};
};

}  // namespace

std::shared_ptr<IGameLibrary> MainFrame::MakeGameLibrary(mainwnd::MainWndService service)
{
    // An empty service becomes one answering a null core, so later calls of service() always have
    // something to invoke.
    if (!service)
        service = [] { return boost::shared_ptr<IMainWndCore>(); };
    auto library = std::make_shared<CPluginGameLibrary>(std::move(service));
    // The tiles' context, complete before the first tile is made.
    IGameHost& host = *library->host;
    library->context->frame = library->frame.get();
    library->context->games = &library->manager;
    library->context->core = host.AppCore();
    // These capture host by reference; it lives inside library, which the returned pointer keeps
    // alive.
    library->context->now = [&host] { return host.Now(); };
    library->context->userName = [&host] { return host.UserName(); };
    // Aliasing constructor: it points at the manager but owns the whole CPluginGameLibrary.
    return std::shared_ptr<IGameLibrary>(library, &library->manager);
}

void mainwnd::InstallPluginParts(MainWndParts& parts, MainWndService service)
{
    if (!parts.makeGameLibrary)
        parts.makeGameLibrary = [service] { return MainFrame::MakeGameLibrary(service); };
    if (!parts.makeFrame)
        MainFrame::Install(parts, [service]() -> IMainWndCore* { return service().get(); });
}
