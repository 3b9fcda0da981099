#pragma once
// An HTTP server on 127.0.0.1 for tests of compressed bodies and announced
// lengths (target TvrHttpTestPeers). Routes, each for a body of N bytes
// (body(N)), always sent as application/octet-stream:
//   /asked/N       gzip when the request's Accept-Encoding names gzip, else plain
//   /gzip/N        gzip whatever was asked
//   /deflate/N     deflate (a zlib stream) whatever was asked
//   /gzip-cut/N    the first half of the gzip stream, with a Content-Length
//                  that matches what is sent: whole as HTTP, cut as gzip
//   /not-gzip/N    the plain body announced as gzip
//   /br/N          the gzip stream announced as br, which the client cannot undo
//   /announce/N    Content-Length N, then zeros as slowly as the client reads,
//                  until it goes away (for lengths no test wants to receive)
// It remembers the Accept-Encoding header of the last request of each route.
//
// Threads: the server runs on threads of its own; every member may be called
// from any thread.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace tvrtest {

class EncodingServer {
public:
    EncodingServer();
    ~EncodingServer();
    EncodingServer(const EncodingServer&) = delete;
    EncodingServer& operator=(const EncodingServer&) = delete;

    // Listens on a free port of 127.0.0.1; false when it cannot.
    bool start();
    void stop();
    // "http://127.0.0.1:<port>" followed by target.
    std::string url(const std::string& target) const;
    // The Accept-Encoding of the last request whose path began with prefix
    // ("/gzip/"...); "(none)" when it had none, empty when no request came.
    std::string acceptEncoding(const std::string& prefix) const;

    // The body of N bytes: runs of repeated and of pseudo-random bytes, so that
    // it compresses and a wrong byte anywhere shows.
    static std::string body(size_t size);
    static std::string gzip(const std::string& data);
    static std::string zlib(const std::string& data);

private:
    void remember(const std::string& prefix, const std::string& acceptEncoding);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_lock;  // guards m_asked
    std::map<std::string, std::string> m_asked;
};

}  // namespace tvrtest
