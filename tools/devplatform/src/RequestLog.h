#pragma once
// The last requests the server received (both servers, every route, faults
// included), for tests that check what the client sent: GET /__dev/requests.
// Bodies are kept up to 64 KiB each; at most 2000 requests are kept.
// Thread safety: every member function locks.
#include <httplib.h>
#include <json/json.h>

#include <deque>
#include <mutex>
#include <string>

namespace devplatform {

class RequestLog {
public:
    void record(const httplib::Request& req, bool https);
    // The recorded requests, oldest first; only those with that path when path
    // is not empty.
    Json::Value list(const std::string& path) const;
    void clear();

    // What a request carried, as the log and the echo route show it: method,
    // path, target, query, headers and body_size. Each adds the body its own
    // way (the log cut to 64 KiB, the echo whole), so it is left out here.
    // Locks nothing.
    static Json::Value describe(const httplib::Request& req);

private:
    mutable std::mutex m_lock;  // guards m_entries
    std::deque<Json::Value> m_entries;
};

}  // namespace devplatform
