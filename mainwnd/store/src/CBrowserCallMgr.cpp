#include "store/CBrowserCallMgr.h"

#include "comm/TextConvert.h"
#include "desktop/PageOpener.h"
#include "store/IStoreFrame.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include <cctype>
#include <climits>
#include <cstdlib>

namespace {

constexpr const char* kLog = "TVRMainWnd";

// The scheme only, for log lines about refused addresses.
std::string SchemeOf(const std::string& address) {
    const size_t colon = address.find(':');
    return colon == std::string::npos || colon > 16 ? std::string("(none)") : address.substr(0, colon);
}

}  // namespace

CBrowserCallMgr::CBrowserCallMgr(IStoreFrame& frame) : frame_(frame), alive_(std::make_shared<int>(0)) {}

CBrowserCallMgr::~CBrowserCallMgr() = default;

void CBrowserCallMgr::RegisterWith(IBrowserWnd& wnd) {
    for (const char* host : kHosts) wnd.RegisterSchemeCallback(host, CommandCallback(host));
    wnd.RegisterCookieCallback("sid", SidCookieCallback());
    wnd.RegisterCookieCallback("nets_cart_ids", CartCookieCallback());
}

void CBrowserCallMgr::Post(std::function<void()> task) {
    // The task keeps only a weak reference: once the manager and its alive_ are gone, lock() fails
    // and the queued task is skipped.
    std::weak_ptr<int> alive = alive_;
    frame_.PostUiTask([alive, task = std::move(task)] {
        if (alive.lock()) task();
    });
}

TvrBrowser::SchemeCallback CBrowserCallMgr::CommandCallback(const std::string& host) {
    bool known = false;
    // Only the ten kHosts names get a callback; any other host returns an empty callback.
    for (const char* h : kHosts) known = known || host == h;
    if (!known) return {};
    return [this, host](const char* address) { Dispatch(host, address); };
}

std::string CBrowserCallMgr::Argument(const std::string& host, const char* address) {
    if (!address) return {};
    const std::string text(address);
    const size_t prefix = std::string("client://").size() + host.size() + 1;
    return text.size() > prefix ? text.substr(prefix) : std::string();
}

std::optional<int64_t> CBrowserCallMgr::ReadId(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulated as a negative number so that INT64_MIN fits too.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Stops before value * 10 - digit would go below INT64_MIN. Example "12": 0 → -1 → -12,
        // which is then negated to 12.
        if (value < (INT64_MIN + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // "9223372036854775808" accumulates to INT64_MIN, which has no positive counterpart, so it
        // is refused. With a leading "-" the same digits return INT64_MIN.
        if (value == INT64_MIN) return std::nullopt;
        value = -value;
    }
    return value;
}

std::vector<int32_t> CBrowserCallMgr::ReadIdList(const std::string& text) {
    std::vector<int32_t> ids;
    size_t start = 0;
    for (;;) {
        const size_t hash = text.find('#', start);
        const std::string piece = text.substr(start, hash == std::string::npos ? std::string::npos : hash - start);
        // A piece with no digits, such as the empty piece of "1##2", reads 0 and is kept. For
        // "3#5000000000", 3 is kept and the second id, which exceeds INT32_MAX, is logged and
        // dropped.
        const std::optional<int64_t> id = ReadId(piece);
        if (id && *id >= INT32_MIN && *id <= INT32_MAX)
            ids.push_back(static_cast<int32_t>(*id));
        else
            TVR_LOG_WARN(kLog) << "CBrowserCallMgr | new-purchase-games: id out of range dropped: " << Util::Log::capped(piece, 64);
        if (hash == std::string::npos) break;
        start = hash + 1;
    }
    return ids;
}

std::vector<std::string> CBrowserCallMgr::ReadCartIds(const char* value) {
    std::vector<std::string> ids;
    if (!value || !*value) return ids;
    char* decoded = nullptr;
    const int n = lo_UrlDecodeA(&decoded, value, 0);
    // A failed decode leaves the text empty, and the loop below then returns no ids.
    const std::string text = n > 0 && decoded ? std::string(decoded, static_cast<size_t>(n)) : std::string();
    free(decoded);
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        const size_t comma = text.find(',', start);
        // Empty pieces are kept: "a,,b" gives "a", "", "b", and a trailing comma adds an empty
        // last id.
        ids.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return ids;
}

void CBrowserCallMgr::Dispatch(const std::string& host, const char* address) {
    // A null or empty address is ignored for every host.
    if (!address || !*address) return;
    // Only the address's own text leaves this thread.
    const std::string arg = Argument(host, address);
    IStoreFrame& frame = frame_;

    if (host == "need-login") {
        Post([&frame] {
            if (frame.HasService()) frame.ShowLogin();
        });
    } else if (host == "logout") {
        // Logout and add-local-game go through PostRequest without the alive_ guard, so the frame
        // acts on them even after the manager is gone.
        frame.PostRequest(IStoreFrame::Request::ChangeUser);
    } else if (host == "open-browser") {
        const std::wstring url = Util::StringEncoding::fromUtf8(arg);
        if (!Platform::PageOpener::IsWebAddress(url)) {
            TVR_LOG_WARN(kLog) << "CBrowserCallMgr | open-browser refused, scheme " << SchemeOf(arg);
            return;
        }
        // Only an address that PageOpener accepts as a web address is handed to the frame's page
        // opener. Anything else is logged by its scheme alone.
        Post([&frame, url] { frame.OpenUrl(url); });
    } else if (host == "redirect-channel") {
        const std::wstring channel = Util::StringEncoding::fromUtf8(arg);
        // Any other channel name is ignored without a log line.
        if (channel != L"store" && channel != L"library") return;
        Post([&frame, channel] { frame.SelectChannel(channel); });
    } else if (host == "change-avatar") {
        Post([&frame] {
            if (frame.HasService()) frame.RequestMyselfInfo();
        });
    } else if (host == "add-local-game") {
        frame.PostRequest(IStoreFrame::Request::AddLocalGame);
    } else if (host == "copy-to-clipboard") {
        if (arg.empty()) return;
        // The QString is built here so that the posted task carries its own copy; the clipboard
        // itself is touched only on the user-interface thread.
        const QString text = QString::fromUtf8(arg.data(), static_cast<qsizetype>(arg.size()));
        Post([text] {
            if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
        });
    } else if (host == "check-login") {
        if (arg.empty()) return;
        const std::wstring url = Util::StringEncoding::fromUtf8(arg);
        if (!Platform::PageOpener::IsWebAddress(url)) {
            TVR_LOG_WARN(kLog) << "CBrowserCallMgr | check-login refused, scheme " << SchemeOf(arg);
            return;
        }
        Post([&frame, url] {
            if (frame.HasService()) frame.OnCheckLogin(url);
        });
    } else if (host == "pc-detect") {
        if (arg.empty()) return;
        // ReadId is lenient: "abc" reads 0 and is still passed on. Only a value that overflows 64
        // bits is refused.
        const std::optional<int64_t> id = ReadId(arg);
        if (!id) {
            TVR_LOG_WARN(kLog) << "CBrowserCallMgr | pc-detect: game id out of range";
            return;
        }
        Post([&frame, gameId = *id] {
            if (frame.HasService()) frame.OnDetectionConfigure(gameId);
        });
    } else if (host == "new-purchase-games") {
        if (arg.empty()) return;
        // The list is parsed on the calling thread and moved into the task.
        Post([&frame, ids = ReadIdList(arg)] {
            if (frame.HasService()) frame.OnGetNewPurchaseGames(ids);
        });
    }
}

TvrBrowser::CookieCallback CBrowserCallMgr::SidCookieCallback() {
    return [](const char*, int, int, bool* remove) {
        // The "sid" cookie is always kept, and nothing is posted for it.
        if (remove) *remove = false;
    };
}

TvrBrowser::CookieCallback CBrowserCallMgr::CartCookieCallback() {
    return [this](const char* value, int, int, bool*) {
        // Only decoded: the client keeps no cart state.
        const std::string copy = value ? value : "";
        // The value is copied before posting, because the browser's pointer is not guaranteed to
        // live until the task runs.
        Post([copy] { (void)ReadCartIds(copy.c_str()); });
    };
}

TvrBrowser::LoadCallback CBrowserCallMgr::LoadStartCallback() { return [] {}; }

TvrBrowser::LoadCallback CBrowserCallMgr::LoadEndCallback() {
    return [this] {
        IStoreFrame& frame = frame_;
        // The reference to frame_ is captured by the task, which the alive_ guard of Post skips
        // once the manager is gone.
        Post([&frame] { frame.UpdateUICtrl(); });
    };
}

TvrBrowser::LoadCallback CBrowserCallMgr::FocusCallback() { return [] {}; }
