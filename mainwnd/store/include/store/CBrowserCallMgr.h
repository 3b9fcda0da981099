#pragma once
// The main frame's "client://" command hosts, its two cookie observers and the
// load callbacks of its store browser.
//
// The browser calls these from its own events, and a page may call at any time:
// every handler copies what it needs from the address and hands the work to the
// user-interface thread through IStoreFrame::PostUiTask before it touches the
// service, the frame or the clipboard. A task that arrives after the manager
// was destroyed does nothing.
//
// Thread contract: construction, RegisterWith and destruction on the
// user-interface thread; the callbacks on any thread.
#include "IBrowserMgr.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IStoreFrame;

class CBrowserCallMgr {
public:
    // The command hosts in the order the frame registers them.
    static constexpr std::array<const char*, 10> kHosts = {
        "need-login",        "logout",      "open-browser", "redirect-channel", "change-avatar",
        "add-local-game",    "copy-to-clipboard", "check-login", "pc-detect", "new-purchase-games"};

    explicit CBrowserCallMgr(IStoreFrame& frame);
    ~CBrowserCallMgr();
    CBrowserCallMgr(const CBrowserCallMgr&) = delete;
    CBrowserCallMgr& operator=(const CBrowserCallMgr&) = delete;

    // Registers the ten command hosts and the "sid" and "nets_cart_ids" cookie
    // observers on the window (RegisterClientScheme is the caller's).
    void RegisterWith(IBrowserWnd& wnd);

    // The callback of one host (empty for an unknown host).
    TvrBrowser::SchemeCallback CommandCallback(const std::string& host);
    TvrBrowser::CookieCallback SidCookieCallback();
    TvrBrowser::CookieCallback CartCookieCallback();
    // Load start and focus do nothing; load end has the frame update its controls.
    TvrBrowser::LoadCallback LoadStartCallback();
    TvrBrowser::LoadCallback LoadEndCallback();
    TvrBrowser::LoadCallback FocusCallback();

    // The text after "client://" + host + "/" (empty when the address is shorter).
    static std::string Argument(const std::string& host, const char* address);
    // A decimal id as the pages write it: leading white space and a sign, digits
    // up to the first other character; no digits reads 0. Empty when the value
    // does not fit 64 bits.
    static std::optional<int64_t> ReadId(const std::string& text);
    // The "#"-separated ids; an id that does not fit 32 bits is dropped (logged).
    static std::vector<int32_t> ReadIdList(const std::string& text);
    // The cart ids of the "nets_cart_ids" cookie: URL-decoded, split at commas.
    static std::vector<std::string> ReadCartIds(const char* value);

private:
    void Dispatch(const std::string& host, const char* address);
    void Post(std::function<void()> task);

    IStoreFrame& frame_;
    // Expires with the manager: tasks still queued then do nothing.
    std::shared_ptr<int> alive_;
};
