/*
 * Keeps recent requests as JSON objects for the control route. record builds each entry from
 * describe, adds the scheme, a cut body and a timestamp, and appends it to the deque under the
 * lock, dropping the oldest entries past the limit. list and clear use the same deque and lock.
 */
#include "RequestLog.h"

#include <chrono>

namespace devplatform {
namespace {

constexpr size_t kMaxEntries = 2000;
constexpr size_t kMaxBodyBytes = 64 * 1024;

}  // namespace

Json::Value RequestLog::describe(const httplib::Request& req) {
    Json::Value out;
    out["method"] = req.method;
    out["path"] = req.path;
    out["target"] = req.target;
    Json::Value query(Json::objectValue);
    // The query and header maps may hold a name more than once; each assignment overwrites the
    // last, so the object shows only the last value for such a name.
    for (const auto& param : req.params)
        query[param.first] = param.second;
    out["query"] = query;
    Json::Value headers(Json::objectValue);
    for (const auto& header : req.headers)
        headers[header.first] = header.second;
    out["headers"] = headers;
    // The full size, even when record keeps only the first 64 KiB of the body.
    out["body_size"] = static_cast<Json::UInt64>(req.body.size());
    return out;
}

void RequestLog::record(const httplib::Request& req, bool https) {
    Json::Value entry = describe(req);
    entry["scheme"] = https ? "https" : "http";
    entry["body"] = req.body.size() > kMaxBodyBytes ? req.body.substr(0, kMaxBodyBytes) : req.body;
    entry["time_ms"] = static_cast<Json::Int64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::system_clock::now().time_since_epoch())
                                                     .count());
    // The entry is built before the lock, so only the push and the trimming are serialized;
    // pushing the 2001st entry drops the oldest one.
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.push_back(std::move(entry));
    while (m_entries.size() > kMaxEntries)
        m_entries.pop_front();
}

Json::Value RequestLog::list(const std::string& path) const {
    Json::Value out(Json::arrayValue);
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Json::Value& entry : m_entries)
        if (path.empty() || entry["path"].asString() == path)
            out.append(entry);
    return out;
}

void RequestLog::clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.clear();
}

}  // namespace devplatform
