/*
 * Serves generated test bodies over loopback HTTP, either raw or compressed with zlib, under the
 * routes matched in start(). Each request rebuilds body(N) from the N in its path, then
 * compresses, cuts or mislabels it according to the route. It records the request's
 * Accept-Encoding under the route prefix through remember(), which takes m_lock because handlers
 * run on the server's threads. m_port is set only by start(), so url() gives a usable address only
 * after a successful start.
 */
#include "EncodingServer.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace tvrtest {
namespace {

constexpr const char* kType = "application/octet-stream";

// windowBits 15 + 16 makes a gzip wrapper, 15 alone a zlib one.
std::string compress(const std::string& data, int windowBits) {
    // Value-initialising the stream leaves zalloc, zfree and opaque null, which zlib takes to mean
    // its default allocator.
    z_stream s{};
    if (deflateInit2(&s, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::string();
    // deflateBound is an upper bound for the whole compressed stream, so a single deflate call
    // with Z_FINISH has room to finish.
    std::string out(deflateBound(&s, static_cast<uLong>(data.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&s, Z_FINISH);
    // Shrinks the buffer from the bound down to the bytes actually produced.
    out.resize(s.total_out);
    deflateEnd(&s);
    // Any result other than Z_STREAM_END gives an empty string, the same as an init failure, so
    // callers cannot tell these two cases apart.
    return rc == Z_STREAM_END ? out : std::string();
}

}  // namespace

EncodingServer::EncodingServer() : m_server(std::make_unique<httplib::Server>()) {}

EncodingServer::~EncodingServer() {
    stop();
}

std::string EncodingServer::body(size_t size) {
    std::string out(size, '\0');
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i) {
        // Bytes 0 to 4095 form block 0, all 'A'; block 1 is pseudo-random; block 2 (bytes 8192 to
        // 12287) is all 'C'; block 26 starts again at 'A'.
        const size_t block = i / 4096;
        if (block % 2 == 0) {
            out[i] = static_cast<char>('A' + block % 26);
        } else {
            // state carries over from one random block to the next and starts at the same seed on
            // every call, so body(N) always equals the first N bytes of any longer body.
            state = state * 1103515245u + 12345u;
            // Keeps bits 16 to 23 of the state; the char cast drops the higher bits.
            out[i] = static_cast<char>(state >> 16);
        }
    }
    return out;
}

std::string EncodingServer::gzip(const std::string& data) {
    return compress(data, 15 + 16);
}

std::string EncodingServer::zlib(const std::string& data) {
    return compress(data, 15);
}

void EncodingServer::remember(const std::string& prefix, const std::string& acceptEncoding) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_asked[prefix] = acceptEncoding;
}

std::string EncodingServer::acceptEncoding(const std::string& prefix) const {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_asked.find(prefix);
    return it == m_asked.end() ? std::string() : it->second;
}

bool EncodingServer::start() {
    m_server->Get(R"(/(asked|gzip|deflate|gzip-cut|not-gzip|br)/(\d+))",
                  [this](const httplib::Request& req, httplib::Response& res) {
                      const std::string route = req.matches[1];
                      // The regex allows only digits here, so strtoull always parses the whole
                      // group.
                      const std::string plain = body(std::strtoull(req.matches[2].str().c_str(), nullptr, 10));
                      const std::string asked =
                          req.has_header("Accept-Encoding") ? req.get_header_value("Accept-Encoding") : "(none)";
                      // The key is the route prefix such as "/gzip/", so a later request to the
                      // same route overwrites the value stored by an earlier one.
                      remember("/" + route + "/", asked);
                      std::string sent = plain;
                      std::string encoding;
                      if (route == "asked") {
                          if (asked.find("gzip") != std::string::npos) {
                              sent = gzip(plain);
                              encoding = "gzip";
                          }
                      } else if (route == "gzip") {
                          sent = gzip(plain);
                          encoding = "gzip";
                      } else if (route == "deflate") {
                          sent = zlib(plain);
                          encoding = "deflate";
                      } else if (route == "gzip-cut") {
                          sent = gzip(plain);
                          // Only the payload is halved, so the Content-Length set by set_content
                          // matches the bytes sent, while the gzip stream lacks its end.
                          sent.resize(sent.size() / 2);
                          encoding = "gzip";
                      } else if (route == "not-gzip") {
                          // sent stays the plain body, yet the header claims gzip.
                          encoding = "gzip";
                      } else if (route == "br") {
                          sent = gzip(plain);
                          encoding = "br";
                      }
                      if (!encoding.empty())
                          res.set_header("Content-Encoding", encoding);
                      res.set_content(sent, kType);
                  });
    m_server->Get(R"(/announce/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        remember("/announce/", req.has_header("Accept-Encoding") ? req.get_header_value("Accept-Encoding") : "(none)");
        const size_t length = std::strtoull(req.matches[1].str().c_str(), nullptr, 10);
        // The provider is called again for as long as bytes remain, writing at most 64 KiB each
        // time; returning sink.write's result ends the transfer once the client stops reading.
        res.set_content_provider(length, kType, [](size_t, size_t left, httplib::DataSink& sink) {
            static const std::string zeros(64 * 1024, '\0');
            return sink.write(zeros.data(), std::min(left, zeros.size()));
        });
    });
    // bind_to_any_port reports failure with a non-positive value, in which case no thread is
    // started.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        return false;
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // The socket already listens; stop() needs the accept loop to be running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void EncodingServer::stop() {
    // The thread is joinable only after a successful start and before a join, so a second stop, or
    // a stop from the destructor after an explicit one, does nothing.
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

std::string EncodingServer::url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + target;
}

}  // namespace tvrtest
