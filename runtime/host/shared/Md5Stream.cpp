/*
 * Computes an MD5 digest piece by piece through OpenSSL's EVP calls. The constructor and Finish
 * both call Restart, so one object can hash several inputs in turn. Once allocation, init or an
 * update fails, m_ok stays false, later Adds do nothing, and Finish returns an empty string.
 */
#include "host/Md5Stream.h"

#include <openssl/evp.h>

void Md5Stream::Free::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

Md5Stream::Md5Stream() : m_ctx(EVP_MD_CTX_new()) { Restart(); }

Md5Stream::~Md5Stream() = default;

void Md5Stream::Restart() { m_ok = m_ctx && EVP_DigestInit_ex(m_ctx.get(), EVP_md5(), nullptr) == 1; }

bool Md5Stream::Add(const void* data, size_t size) {
    if (m_ok && size > 0)
        m_ok = EVP_DigestUpdate(m_ctx.get(), data, size) == 1;
    return m_ok;
}

std::string Md5Stream::Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const bool ok = m_ok && EVP_DigestFinal_ex(m_ctx.get(), digest, &len) == 1;
    // Restarting before the early return leaves the stream ready for a new digest even after a
    // failure.
    Restart();
    if (!ok)
        return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        // Each byte gives two lowercase hex digits, high nibble first: 0xA7 gives "a7", so MD5's
        // 16 bytes give 32 characters.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}
