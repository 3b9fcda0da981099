/*
 * Keeps one process-wide map from server address to local address behind a function-local mutex;
 * remember overwrites any earlier entry for that server, and lookup copies the value out while
 * holding the lock.
 */
#include "AddressCache.h"

#include <map>
#include <mutex>

namespace httpengine {
namespace {

std::mutex& CacheLock() {
    static std::mutex lock;
    return lock;
}

// Guarded by CacheLock().
std::map<std::string, std::string>& Cache() {
    static std::map<std::string, std::string> cache;
    return cache;
}

}  // namespace

void AddressCache::remember(const std::string& serverIp, const std::string& localIp) {
    std::lock_guard<std::mutex> hold(CacheLock());
    Cache()[serverIp] = localIp;
}

std::string AddressCache::lookup(const std::string& serverIp) {
    std::lock_guard<std::mutex> hold(CacheLock());
    const auto it = Cache().find(serverIp);
    return it == Cache().end() ? std::string() : it->second;
}

}  // namespace httpengine
