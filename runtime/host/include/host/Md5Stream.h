#pragma once
// An MD5 (RFC 1321) fed piece by piece: the digest of a file taken while the file
// is written, so that nobody has to read it back. Not thread-safe: one thread at
// a time, the owner orders the calls.
#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;

    // Forgets what was added: the next digest starts from nothing.
    void Restart();
    // Adds size bytes; false when the digest can no longer be computed (Finish
    // then answers empty until the next Restart).
    bool Add(const void* data, size_t size);
    // The digest of everything added since the last Restart as 32 lower-case
    // hexadecimal digits; empty after a failure. Restarts.
    std::string Finish();

private:
    struct Free {
        void operator()(evp_md_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> m_ctx;
    bool m_ok = false;
};
