/*
 * Both calls take the same function-local mutex, so libcurl's global init and cleanup from
 * different drivers never overlap.
 */
#include "CurlGlobal.h"

#include <curl/curl.h>

#include <mutex>

namespace httpengine {
namespace {

std::mutex& GlobalLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

void CurlGlobal::acquire() {
    std::lock_guard<std::mutex> hold(GlobalLock());
    curl_global_init(CURL_GLOBAL_ALL);
}

void CurlGlobal::release() {
    std::lock_guard<std::mutex> hold(GlobalLock());
    curl_global_cleanup();
}

}  // namespace httpengine
