#pragma once
// One blocking HTTP(S) GET with libcurl's easy interface, for the start-up
// version check. Bounded: connect and total time-outs, a reply size cap, at most
// a few redirects and never from HTTPS to HTTP. TLS peers are always verified,
// against the system's authorities plus the deployment's extra CA file (the
// setting "CaFile").
//
// Thread contract: any thread; the call blocks until the transfer ends.
#include <string>

struct HttpGetLimits {
    long connectTimeoutMs = 5000;
    long totalTimeoutMs = 10000;
    size_t maxReplyBytes = 1024 * 1024;
    // When not -1: the transfer is given up as soon as this descriptor becomes
    // readable (a close request of the user or the session).
    int cancelFd = -1;
};

// The reply body (whatever the HTTP status), as UTF-8; empty on any transport
// failure, a time-out, a reply over the cap or a cancellation.
std::string HttpGetText(const std::string& url, const HttpGetLimits& limits = HttpGetLimits());
