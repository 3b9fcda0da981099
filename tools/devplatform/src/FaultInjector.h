#pragma once
// Scripted faults, chosen per request, for tests of the client's error paths.
//
// A request asks for a fault with the query parameter "fault", or the header
// "X-Dev-Fault", or by an armed fault: POST /__dev/faults arms a fault for the
// next <count> requests whose path equals <path>. Fault texts:
//
//   delay:MS          wait MS ms, then serve the route normally
//   stall[:MS]        send the headers and half the body, then nothing for MS ms
//                     (default 30000), then close
//   status:CODE[:json|html]   answer CODE with a JSON (default) or an HTML body
//   reset             send half the body, then reset the connection (TCP RST)
//   short             announce a length, send half of it, close
//   malformed         200 with JSON cut off in the middle
//   deep[:DEPTH]      200 with DEPTH nested arrays (default 100000)
//   huge[:BYTES]      200 with a valid JSON object of BYTES bytes (default 48 MiB)
//   redirectloop      302 to the same address, forever
//   redirect:N        N redirects (302) to the same address, then the route
//   tohttp            302 from HTTPS to the same address on the HTTP server
//
// Thread safety: every member function may be called from any worker thread.
#include "RouteContext.h"

#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace devplatform {

struct Fault {
    enum Kind { None, Delay, Stall, Status, Reset, Short, Malformed, Deep, Huge, RedirectLoop, Redirect, ToHttp, Many };
    Kind kind = None;
    long long number = 0;  // MS, CODE, DEPTH, BYTES or N
    bool html = false;     // status: an HTML body
};

class FaultInjector {
public:
    // Parses a fault text; false with a reason when it is not one.
    static bool parse(const std::string& text, Fault& fault, std::string& error);

    void arm(const std::string& path, const Fault& fault, int count);
    void clear();
    // The fault this request asks for (None when none); takes one use of an armed one.
    Fault take(const httplib::Request& req);

    // Carries the fault out. True when the response is complete; false when the
    // route is to serve the request (delay, the last of the redirects).
    bool apply(const Fault& fault, const httplib::Request& req, httplib::Response& res, const ServerInfo& info);

    // Ends every stall at once (server shut-down).
    static void setStopping();

private:
    struct Armed {
        Fault fault;
        int remaining = 0;
    };
    std::mutex m_lock;  // guards m_armed
    std::map<std::string, Armed> m_armed;
};

// The request target with the "fault" parameter replaced (empty value: removed).
std::string TargetWithFault(const httplib::Request& req, const std::string& fault);

}  // namespace devplatform
