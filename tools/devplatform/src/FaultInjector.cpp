/*
 * Makes platform replies misbehave on purpose. A request's fault comes from its "fault" query
 * parameter or its X-Dev-Fault header, or else from a fault armed for its path with a count. parse
 * turns text such as "status:503:html" into a Fault, and take picks the fault for each request.
 * apply then either shapes the response and reports it handled, or lets the route run when there
 * is no fault, a delay, or a spent redirect. Sleeps poll a process-wide stop flag, so stop cuts
 * them short.
 */
#include "FaultInjector.h"

#include "ConnectionReset.h"
#include "util/StringEncoding.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace devplatform {
namespace {

// This flag is process-wide, not per injector. Once setStopping has run, every later sleep in any
// injector returns at once.
std::atomic<bool> g_stopping{false};

constexpr long long kDefaultStallMs = 30000;
constexpr long long kDefaultDepth = 100000;
// The default for huge is 48 MiB. many defaults to half of that number, counted as values rather
// than bytes.
constexpr long long kDefaultHugeBytes = 48ll << 20;
constexpr long long kMaxHugeBytes = 1ll << 30;
constexpr long long kMaxDepth = 10000000;
// The body that stall, reset and short send half of.
constexpr size_t kFaultBodyBytes = 64 * 1024;

// The whole text must be a decimal number: "12" parses, while "12ms" and "" do not.
bool ToNumber(const std::string& text, long long& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return end && *end == '\0';
}

// A JSON text of the given size (at least 32 bytes): one long string member.
std::string FaultBody(size_t size) {
    const std::string head = "{\"code\":200,\"msg\":\"fault\",\"data\":\"";
    const std::string tail = "\"}";
    size = std::max(size, head.size() + tail.size() + 1);
    // The head and tail wrap a run of 'x' whose length makes the whole text exactly size bytes.
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

void SleepUnlessStopping(long long ms) {
    // The sleep runs in 20 ms steps, so a stop takes effect within about one step. A duration of
    // zero or less returns at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!g_stopping.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

bool FaultInjector::parse(const std::string& text, Fault& fault, std::string& error) {
    // An empty text is a valid "no fault".
    fault = Fault();
    if (text.empty())
        return true;
    std::string name = text;
    std::string arg;
    std::string arg2;
    // The text is split at its first two colons: "status:503:html" gives name "status", arg "503"
    // and arg2 "html". Any further colon stays in arg2.
    if (const size_t colon = text.find(':'); colon != std::string::npos) {
        name = text.substr(0, colon);
        arg = text.substr(colon + 1);
        if (const size_t second = arg.find(':'); second != std::string::npos) {
            arg2 = arg.substr(second + 1);
            arg = arg.substr(0, second);
        }
    }
    long long n = 0;
    const bool hasNumber = ToNumber(arg, n);
    // If an argument is present it must be a number for every kind, even for kinds that do not use
    // it.
    if (!arg.empty() && !hasNumber) {
        error = "fault argument is not a number: " + text;
        return false;
    }
    // delay and redirect need a number of zero or more, and status needs one in 100–599. Without
    // it they fall through to "unknown fault".
    if (name == "delay" && hasNumber && n >= 0) {
        fault.kind = Fault::Delay;
    } else if (name == "stall") {
        fault.kind = Fault::Stall;
        n = hasNumber ? n : kDefaultStallMs;
    } else if (name == "status" && hasNumber && n >= 100 && n <= 599) {
        fault.kind = Fault::Status;
        if (arg2 == "html")
            fault.html = true;
        else if (!arg2.empty() && arg2 != "json") {
            error = "status body must be json or html: " + text;
            return false;
        }
    } else if (name == "reset") {
        fault.kind = Fault::Reset;
    } else if (name == "short") {
        fault.kind = Fault::Short;
    } else if (name == "malformed") {
        fault.kind = Fault::Malformed;
    } else if (name == "deep") {
        fault.kind = Fault::Deep;
        // Depth, byte and count arguments are clamped rather than rejected: "huge:10" becomes 64
        // bytes.
        n = hasNumber ? std::clamp(n, 1ll, kMaxDepth) : kDefaultDepth;
    } else if (name == "huge") {
        fault.kind = Fault::Huge;
        n = hasNumber ? std::clamp(n, 64ll, kMaxHugeBytes) : kDefaultHugeBytes;
    } else if (name == "many") {
        fault.kind = Fault::Many;
        n = hasNumber ? std::clamp(n, 1ll, kMaxHugeBytes / 2) : kDefaultHugeBytes / 2;
    } else if (name == "redirectloop") {
        fault.kind = Fault::RedirectLoop;
    } else if (name == "redirect" && hasNumber && n >= 0) {
        fault.kind = Fault::Redirect;
    } else if (name == "tohttp") {
        fault.kind = Fault::ToHttp;
    } else {
        error = "unknown fault: " + text;
        return false;
    }
    // For kinds that take no argument, number keeps whatever was parsed, or 0 if nothing was.
    fault.number = n;
    return true;
}

void FaultInjector::arm(const std::string& path, const Fault& fault, int count) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Arming replaces any earlier fault for the same path. A count of zero or less, or no fault at
    // all, removes the path's entry instead.
    if (count <= 0 || fault.kind == Fault::None)
        m_armed.erase(path);
    else
        m_armed[path] = Armed{fault, count};
}

void FaultInjector::clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_armed.clear();
}

Fault FaultInjector::take(const httplib::Request& req) {
    Fault fault;
    std::string error;
    // A fault named in the request itself wins over an armed one and leaves the armed count
    // untouched.
    std::string text = req.get_param_value("fault");
    if (text.empty())
        text = req.get_header_value("X-Dev-Fault");
    if (!text.empty()) {
        parse(text, fault, error);  // an unknown fault text serves the route normally
        return fault;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_armed.find(req.path);
    if (it == m_armed.end())
        return fault;
    fault = it->second.fault;
    // Each request to the path uses up one of the count: "count":2 faults the next two requests,
    // and after that the path is served normally.
    if (--it->second.remaining <= 0)
        m_armed.erase(it);
    return fault;
}

void FaultInjector::setStopping() { g_stopping.store(true); }

// Rebuilds the request's path and query, dropping any existing "fault" parameter and adding the
// given one last. An empty fault adds none, which is how ToHttp uses it.
std::string TargetWithFault(const httplib::Request& req, const std::string& fault) {
    std::string query;
    auto add = [&query](const std::string& name, const std::string& value) {
        if (!query.empty())
            query.push_back('&');
        // ":" stays, as in the fault names ("status:503").
        query.append(Util::StringEncoding::percentEncode(name, ":"));
        query.push_back('=');
        query.append(Util::StringEncoding::percentEncode(value, ":"));
    };
    for (const auto& param : req.params)
        if (param.first != "fault")
            add(param.first, param.second);
    if (!fault.empty())
        add("fault", fault);
    std::string target = req.path;
    if (!query.empty())
        target.append("?").append(query);
    return target;
}

bool FaultInjector::apply(const Fault& fault, const httplib::Request& req, httplib::Response& res,
                          const ServerInfo& info) {
    switch (fault.kind) {
    case Fault::None:
        return false;
    case Fault::Delay:
        // A delay only slows the request down; returning false lets the route answer it
        // afterwards.
        SleepUnlessStopping(fault.number);
        return false;
    case Fault::Status:
        res.status = static_cast<int>(fault.number);
        if (fault.html) {
            const std::string code = std::to_string(fault.number);
            res.set_content("<html><head><title>" + code + "</title></head><body><h1>" + code +
                                " Error</h1><p>The platform could not answer.</p></body></html>",
                            "text/html; charset=utf-8");
        } else {
            Json::Value body;
            body["code"] = static_cast<Json::Int64>(fault.number);
            body["status"] = static_cast<Json::Int64>(fault.number);
            body["msg"] = "fault: status " + std::to_string(fault.number);
            ReplyJson(res, body, static_cast<int>(fault.number));
        }
        return true;
    case Fault::Malformed:
        res.set_content("{\"code\":200,\"msg\":\"ok\",\"data\":{\"sid\":\"4", "application/json");
        return true;
    case Fault::Deep: {
        const size_t depth = static_cast<size_t>(fault.number);
        // depth=3 gives "[[[]]]", valid JSON nested that deep.
        res.set_content(std::string(depth, '[') + std::string(depth, ']'), "application/json");
        return true;
    }
    case Fault::Huge: {
        const size_t size = static_cast<size_t>(fault.number);
        const std::string head = "{\"code\":200,\"msg\":\"huge\",\"data\":\"";
        res.set_content_provider(size, "application/json",
                                 [size, head](size_t offset, size_t length, httplib::DataSink& sink) {
                                     std::string chunk;
                                     // Each call writes at most 64 KiB: the head first, then 'x'
                                     // up to a closing quote and brace at the last two positions.
                                     // The whole reply is one JSON object of exactly size bytes.
                                     const size_t end = std::min(size, offset + std::min<size_t>(length, 1 << 16));
                                     for (size_t i = offset; i < end; ++i) {
                                         if (i < head.size())
                                             chunk.push_back(head[i]);
                                         else if (i == size - 2)
                                             chunk.push_back('"');
                                         else if (i == size - 1)
                                             chunk.push_back('}');
                                         else
                                             chunk.push_back('x');
                                     }
                                     return sink.write(chunk.data(), chunk.size());
                                 });
        return true;
    }
    case Fault::Many: {
        // "[0,0,...,0]": small in bytes, many values.
        const size_t count = static_cast<size_t>(fault.number);
        // count values need count digits, count-1 commas and two brackets: 3 gives "[0,0,0]",
        // which is 7 bytes, with '0' at each odd position.
        const size_t size = 2 * count + 1;
        res.set_content_provider(size, "application/json", [size](size_t offset, size_t length, httplib::DataSink& sink) {
            std::string chunk;
            const size_t end = std::min(size, offset + std::min<size_t>(length, 1 << 16));
            for (size_t i = offset; i < end; ++i)
                chunk.push_back(i == 0 ? '[' : i == size - 1 ? ']' : (i % 2 ? '0' : ','));
            return sink.write(chunk.data(), chunk.size());
        });
        return true;
    }
    case Fault::Stall:
    case Fault::Reset:
    case Fault::Short: {
        // The declared length is the whole body, but only its first half is ever written, at
        // offset 0. The provider then returns false, so the client sees a body cut short, after a
        // stall for stall or a reset for reset.
        auto body = std::make_shared<std::string>(FaultBody(kFaultBodyBytes));
        const Fault::Kind kind = fault.kind;
        const long long stallMs = fault.number;
        // The request's address is kept so that ResetConnection can find the connection from
        // inside the content provider.
        const httplib::Request* request = &req;
        res.set_content_provider(body->size(), "application/json",
                                 [body, kind, stallMs, request](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0 && !sink.write(body->data(), body->size() / 2))
                                         return false;
                                     if (kind == Fault::Stall) {
                                         SleepUnlessStopping(stallMs);
                                     } else if (kind == Fault::Reset) {
                                         // Let the first half reach the client before the reset.
                                         std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                         ResetConnection(*request);
                                     }
                                     return false;  // ends the connection without the rest
                                 });
        return true;
    }
    case Fault::RedirectLoop:
        // Each hop redirects to the same target with the same fault, so a client that follows the
        // redirects never arrives.
        res.set_redirect(TargetWithFault(req, "redirectloop"), 302);
        return true;
    case Fault::Redirect:
        // The count goes down by one per hop: "redirect:2" sends to "redirect:1", then to
        // "redirect:0", and the route answers that last request.
        if (fault.number <= 0)
            return false;
        res.set_redirect(TargetWithFault(req, "redirect:" + std::to_string(fault.number - 1)), 302);
        return true;
    case Fault::ToHttp:
        // The client is sent to the same path and query on the plain HTTP server, with the fault
        // parameter left out.
        res.set_redirect(info.httpBase + TargetWithFault(req, std::string()), 302);
        return true;
    }
    return false;
}

}  // namespace devplatform
