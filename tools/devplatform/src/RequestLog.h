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

private:
    mutable std::mutex m_lock;  // guards m_entries
    std::deque<Json::Value> m_entries;
};

}  // namespace devplatform
