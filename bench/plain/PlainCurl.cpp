// plain_curl: what a plain libcurl program does, the yardstick of the download
// core and HTTP engine comparisons (bench/dlcore/dlcore_vs_curl.sh and
// bench/httpengine/engine_vs_libcurl.sh). libcurl's defaults throughout.
//
//   plain_curl memory URL
//       one GET into one buffer reserved from the Content-Length; exits 0 when
//       the whole body arrived.
//   plain_curl chain URL COUNT IN_FLIGHT [CA_FILE]
//       COUNT GETs through one multi handle, IN_FLIGHT at a time, each next one
//       added when one ends (the connections are reused); HTTPS verified
//       against CA_FILE. Exits 0 when every one succeeded.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Body {
    CURL* easy = nullptr;
    std::vector<char> bytes;
};

size_t Keep(char* data, size_t size, size_t count, void* arg) {
    auto* body = static_cast<Body*>(arg);
    const size_t n = size * count;
    if (body->bytes.empty()) {
        curl_off_t length = -1;
        curl_easy_getinfo(body->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0)
            body->bytes.reserve(static_cast<size_t>(length));
    }
    body->bytes.insert(body->bytes.end(), data, data + n);
    return n;
}

size_t Drop(char*, size_t size, size_t count, void*) { return size * count; }

int Memory(const char* url) {
    Body body;
    body.easy = curl_easy_init();
    curl_easy_setopt(body.easy, CURLOPT_URL, url);
    curl_easy_setopt(body.easy, CURLOPT_WRITEFUNCTION, &Keep);
    curl_easy_setopt(body.easy, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(body.easy);
    curl_off_t length = -1;
    curl_easy_getinfo(body.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_easy_cleanup(body.easy);
    if (result != CURLE_OK || length < 0 || body.bytes.size() != static_cast<size_t>(length)) {
        std::fprintf(stderr, "plain_curl: %s: %s\n", url, curl_easy_strerror(result));
        return 1;
    }
    return 0;
}

int Chain(const char* url, long count, long inFlight, const char* caFile) {
    CURLM* multi = curl_multi_init();
    std::vector<CURL*> handles;
    long started = 0;
    long failed = 0;
    auto add = [&](CURL* easy) {
        curl_multi_add_handle(multi, easy);
        ++started;
    };
    for (long i = 0; i < inFlight && i < count; ++i) {
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Drop);
        if (caFile)
            curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);
        handles.push_back(easy);
        add(easy);
    }
    int running = 1;
    long ended = 0;
    while (ended < count) {
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* easy = message->easy_handle;
            failed += message->data.result != CURLE_OK;
            ++ended;
            curl_multi_remove_handle(multi, easy);
            if (started < count)
                add(easy);
        }
        if (ended < count)
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (CURL* easy : handles)
        curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    if (failed)
        std::fprintf(stderr, "plain_curl: %ld of %ld requests failed\n", failed, count);
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int status = 2;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "memory" && argc == 3)
        status = Memory(argv[2]);
    else if (mode == "chain" && (argc == 5 || argc == 6))
        status = Chain(argv[2], std::atol(argv[3]), std::atol(argv[4]), argc == 6 ? argv[5] : nullptr);
    else
        std::fprintf(stderr, "usage: plain_curl memory URL | chain URL COUNT IN_FLIGHT [CA_FILE]\n");
    curl_global_cleanup();
    return status;
}
