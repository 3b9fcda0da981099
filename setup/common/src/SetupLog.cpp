/*
 * Sends a setup record for a package to the host named by the RegistrationHost setting and returns
 * the server's reply. SetupLogBody builds the form body "json=" plus a one-line JSON object.
 * PostSetupLog posts it with libcurl, feeding the body through OnRead from an Upload cursor and
 * collecting the reply through OnWrite into a capped Reply. An empty string comes back when there
 * is no host, the transfer fails, the HTTP status is 400 or more, or the reply passes the cap.
 */
#include "setup/SetupLog.h"

#include "host/CurlTransferRules.h"
#include "util/Log.h"
#include "util/Settings.h"

#include <curl/curl.h>
#include <json/json.h>

#include <cstdio>

namespace setup {

namespace {

constexpr const char* kLog = "Setup";
constexpr size_t kReplyCap = 64 * 1024;
constexpr long kConnectTimeoutMs = 10000;
constexpr long kTotalTimeoutMs = 30000;
constexpr const char* kUserAgent = "Tvr-Browser/v2.1.0";

struct Upload {
    const std::string* body;
    size_t offset = 0;
};

struct Reply {
    std::string text;
    bool overflow = false;
};

size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    // Copies what fits from the current offset; at the end it returns 0, which tells libcurl the
    // body is complete.
    const size_t n = std::min(size * count, upload->body->size() - upload->offset);
    upload->body->copy(buffer, n, upload->offset);
    upload->offset += n;
    return n;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<Reply*>(user);
    const size_t n = size * count;
    // Returning less than was handed over makes libcurl abort with a write error; overflow lets
    // the log name the cause.
    if (reply->text.size() + n > kReplyCap) {
        reply->overflow = true;
        return 0;
    }
    reply->text.append(data, n);
    return n;
}

std::string Endpoint() {
    const std::string host = Util::Settings::GetHost("RegistrationHost");
    return host.empty() ? std::string() : host + "/api/push.do";
}

}  // namespace

std::string SetupLogBody(const std::string& packageName) {
    Json::Value record;
    record["cmd"] = "setup_log";
    record["data"]["package_name"] = packageName;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    // For package "x" the body is "json=" followed by one line holding "cmd" set to "setup_log"
    // and "data"."package_name" set to "x".
    return "json=" + Json::writeString(writer, record);
}

std::string PostSetupLog(const std::string& body) {
    const std::string url = Endpoint();
    if (url.empty()) {
        TVR_LOG_WARN(kLog) << "PostSetupLog | no RegistrationHost setting";
        return std::string();
    }
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
        return std::string();
    std::string result;
    if (CURL* curl = curl_easy_init()) {
        const std::string caFile = Util::Settings::Get("CaFile");
        Upload upload{&body};
        Reply reply;
        ApplyCurlTransferRules(curl, url, caFile);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // Giving the size ahead lets libcurl send a fixed Content-Length while OnRead supplies the
        // bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnRead);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
        const CURLcode rc = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (rc == CURLE_OK && status < 400)
            result = reply.text;
        else
            TVR_LOG_WARN(kLog) << "PostSetupLog | " << (reply.overflow ? "reply too long" : curl_easy_strerror(rc))
                               << " (status " << status << ")";
        curl_easy_cleanup(curl);
    }
    curl_global_cleanup();
    return result;
}

}  // namespace setup
