/*
 * Performs one GET with libcurl into a capped buffer. With a cancel descriptor, the transfer runs
 * on a multi handle that also polls that descriptor, so a close request ends the wait within a
 * second rather than at the time-out. On success the body is returned as UTF-8; on failure the
 * cause is logged and an empty string is returned.
 */
#include "HttpGetText.h"

#include "host/CurlTransferRules.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <curl/curl.h>

namespace {

constexpr const char* kLog = "TVR";

struct Reply {
    std::string body;
    // A chunk that would pass the cap is refused whole: with a cap of 1048576 and 1048000 bytes
    // held, a 1000-byte chunk sets overflow.
    size_t cap;
    bool overflow = false;
};

size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<Reply*>(user);
    const size_t n = size * count;
    if (reply->body.size() + n > reply->cap) {
        reply->overflow = true;
        return 0;  // ends the transfer with an error
    }
    reply->body.append(data, n);
    return n;
}

// Runs the transfer, watching cancelFd beside it: readable means give up now,
// not at the next time-out.
CURLcode Perform(CURL* curl, int cancelFd) {
    // Without a cancel descriptor, the plain blocking call is enough.
    if (cancelFd < 0)
        return curl_easy_perform(curl);
    CURLM* multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, curl);
    CURLcode result = CURLE_FAILED_INIT;
    int running = 1;
    while (running) {
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        if (!running)
            break;
        // Waits at most 1000 ms for transfer activity or the descriptor; revents tells whether the
        // descriptor became readable.
        curl_waitfd cancel{cancelFd, CURL_WAIT_POLLIN, 0};
        if (curl_multi_poll(multi, &cancel, 1, 1000, nullptr) != CURLM_OK)
            break;
        if (cancel.revents & CURL_WAIT_POLLIN) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
    }
    // The transfer's own code comes from its done message. A cancellation keeps
    // CURLE_ABORTED_BY_CALLBACK, and a multi error with no done message leaves CURLE_FAILED_INIT.
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl && result != CURLE_ABORTED_BY_CALLBACK)
            result = msg->data.result;
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return result;
}

}  // namespace

std::string HttpGetText(const std::string& url, const HttpGetLimits& limits) {
    // Global init and cleanup are paired inside each call.
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
        return std::string();
    std::string result;
    if (CURL* curl = curl_easy_init()) {
        Reply reply{std::string(), limits.maxReplyBytes};
        const std::string caFile = Util::Settings::Get("CaFile");
        ApplyCurlTransferRules(curl, url, caFile);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tvr-Browser/v1.0");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
        const CURLcode rc = Perform(curl, limits.cancelFd);
        if (rc == CURLE_OK) {
            // The system code page is UTF-8: the body is taken as it came.
            result = Util::StringEncoding::mbcsToUtf8(reply.body.c_str());
        } else {
            // overflow is checked first, since the write callback's refusal comes back from
            // libcurl as a write error code.
            TVR_LOG_WARN(kLog) << "HttpGetText | "
                               << (reply.overflow            ? "reply too large"
                                   : rc == CURLE_ABORTED_BY_CALLBACK ? "given up on a close request"
                                                                     : curl_easy_strerror(rc));
        }
        curl_easy_cleanup(curl);
    }
    curl_global_cleanup();
    return result;
}
