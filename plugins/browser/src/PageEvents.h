#pragma once
// What a browser window hears of its page. Called on the user-interface thread
// from inside the engine's notifications: an implementation defers any work
// that may destroy the page or run a nested event loop.
class QUrl;

namespace TvrChromeWnd {

class PageEvents {
public:
    // A main-frame load of a page began or ended (succeeded, failed or stopped).
    virtual void OnLoadStarted() = 0;
    virtual void OnLoadEnded() = 0;
    // The main frame tried to go to a "client://" address; the page was pageUrl
    // and stays there.
    virtual void OnClientAddress(const QUrl& address, const QUrl& pageUrl) = 0;

protected:
    ~PageEvents() = default;
};

}  // namespace TvrChromeWnd
