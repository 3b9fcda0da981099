#include "HttpGetText.h"

#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

constexpr const char* kLog = "TVR";

struct Reply {
    std::string body;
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

// Adds the certificates of the deployment's extra CA file to the connection's
// trust store, next to the system's authorities.
CURLcode AddExtraAuthorities(CURL*, void* sslContext, void* caFile) {
    const auto* path = static_cast<const std::string*>(caFile);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    FILE* fp = std::fopen(path->c_str(), "rb");
    if (!fp) {
        TVR_LOG_ERR(kLog) << "HttpGetText | cannot read the CA file " << path->c_str();
        return CURLE_OK;  // the system's authorities still apply
    }
    while (X509* cert = PEM_read_X509(fp, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
    }
    std::fclose(fp);
    return CURLE_OK;
}

// Runs the transfer, watching cancelFd beside it: readable means give up now,
// not at the next time-out.
CURLcode Perform(CURL* curl, int cancelFd) {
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
        curl_waitfd cancel{cancelFd, CURL_WAIT_POLLIN, 0};
        if (curl_multi_poll(multi, &cancel, 1, 1000, nullptr) != CURLM_OK)
            break;
        if (cancel.revents & CURL_WAIT_POLLIN) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
    }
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
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
        return std::string();
    std::string result;
    if (CURL* curl = curl_easy_init()) {
        Reply reply{std::string(), limits.maxReplyBytes};
        const std::string caFile = Util::Settings::Get("CaFile");
        const bool https = url.rfind("https://", 0) == 0;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tvr-Browser/v1.0");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.empty()) {
            curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, AddExtraAuthorities);
            curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &caFile);
        }
        const CURLcode rc = Perform(curl, limits.cancelFd);
        if (rc == CURLE_OK) {
            // The system code page is UTF-8: the body is taken as it came.
            result = Util::StringEncoding::mbcsToUtf8(reply.body.c_str());
        } else {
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
