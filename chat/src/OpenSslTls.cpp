/*
 * Gives gloox a TLS layer built on OpenSSL through a BIO pair, so OpenSSL never touches the
 * socket. Ciphertext that gloox receives is written into m_network by decrypt, and everything
 * OpenSSL produces is read back from that end by FlushOutgoing and handed to the handler as
 * encrypted data. init builds the context and connection once. handshake and decrypt both call
 * Drive, which first completes the handshake and reports its result, then passes any plain text
 * on. encrypt works only after a successful handshake, and cleanup frees all three OpenSSL objects
 * and clears the flags so init can run again.
 */
#include "OpenSslTls.h"

#include "util/Log.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

constexpr const char* kLog = "IM";

// Returns an empty string for a null name, otherwise the one-line form, truncated to fit the
// buffer.
std::string NameOf(X509_NAME* name) {
    if (!name)
        return std::string();
    char buf[512];
    X509_NAME_oneline(name, buf, sizeof buf);
    return buf;
}

// Takes only the earliest error from this thread's OpenSSL error queue.
std::string OpenSslError() {
    const unsigned long e = ERR_get_error();
    if (!e)
        return "no detail";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

}  // namespace

OpenSslTls::OpenSslTls(gloox::TLSHandler* handler, const std::string& host) : gloox::TLSBase(handler, host) {}

OpenSslTls::~OpenSslTls() { cleanup(); }

void OpenSslTls::setCACerts(const gloox::StringList& cacerts) { m_caFiles = cacerts; }

// Once m_ready is set, later calls change nothing, not even the CA files. The client key and
// certificate are ignored, and an empty cacerts keeps the list given to setCACerts.
bool OpenSslTls::init(const std::string&, const std::string&, const gloox::StringList& cacerts) {
    if (m_ready)
        return true;
    if (!cacerts.empty())
        m_caFiles = cacerts;
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (!m_ctx)
        return false;
    SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(m_ctx);
    // A CA file that cannot be read is logged and skipped, so only the default paths and the other
    // files remain trusted.
    for (const auto& file : m_caFiles)
        if (!file.empty() && SSL_CTX_load_verify_locations(m_ctx, file.c_str(), nullptr) != 1)
            TVR_LOG_WARN(kLog) << "OpenSslTls::init | cannot read the CA file " << file << ": " << OpenSslError();
    // With SSL_VERIFY_PEER and no callback, a chain or host-name mismatch aborts the handshake.
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);

    m_ssl = SSL_new(m_ctx);
    BIO* inner = nullptr;
    // On failure cleanup frees whatever was made, and m_ready stays false.
    if (!m_ssl || BIO_new_bio_pair(&inner, 0, &m_network, 0) != 1) {
        cleanup();
        return false;
    }
    SSL_set_bio(m_ssl, inner, inner);
    SSL_set_connect_state(m_ssl);
    // The host is sent for SNI and must also match the certificate; partial wildcards such as
    // "x*.example.org" are refused.
    SSL_set_tlsext_host_name(m_ssl, m_server.c_str());
    SSL_set_hostflags(m_ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(m_ssl, m_server.c_str());
    m_ready = true;
    return true;
}

// Only starts the handshake by sending the first flight; the server's replies arrive later through
// decrypt. Returns false only when init fails or the handshake has already failed.
bool OpenSslTls::handshake() {
    if (!m_ready && !init())
        return false;
    Drive();
    FlushOutgoing();
    return !m_failed;
}

bool OpenSslTls::encrypt(const std::string& data) {
    if (!m_secure || !m_ssl)
        return false;
    size_t done = 0;
    while (done < data.size()) {
        // SSL_write may take only part of the data. WANT_WRITE means the pair's buffer is full, so
        // the flush below drains it to gloox and the write is retried.
        const int n = SSL_write(m_ssl, data.data() + done, static_cast<int>(data.size() - done));
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (SSL_get_error(m_ssl, n) != SSL_ERROR_WANT_WRITE) {
            return false;
        }
        FlushOutgoing();
        // The handler may have called cleanup while data was being flushed.
        if (!m_ssl)
            return false;
    }
    FlushOutgoing();
    return true;
}

// Returns how many bytes entered the pair. After each chunk, Drive consumes it and the flush makes
// room for the next.
int OpenSslTls::decrypt(const std::string& data) {
    if (!m_ssl || m_failed)
        return 0;
    size_t fed = 0;
    while (m_ssl && fed < data.size()) {
        const int n = BIO_write(m_network, data.data() + fed, static_cast<int>(data.size() - fed));
        if (n > 0)
            fed += static_cast<size_t>(n);
        if (!Drive())
            break;
        FlushOutgoing();
        if (n <= 0 && (!m_network || BIO_ctrl_get_write_guarantee(m_network) == 0))
            break;  // OpenSSL takes nothing more: give up rather than spin
    }
    // When data is empty the loop is skipped and only this Drive runs.
    if (m_ssl && Drive())
        FlushOutgoing();
    return static_cast<int>(fed);
}

bool OpenSslTls::Drive() {
    if (!m_ssl)
        return false;
    if (!m_secure) {
        const int r = SSL_do_handshake(m_ssl);
        // The certificate details are filled before the last handshake bytes leave and before the
        // callback, so the handler sees them.
        if (r == 1) {
            m_secure = true;
            FillCertInfo();
            FlushOutgoing();
            m_handler->handleHandshakeResult(this, true, m_certInfo);
        } else {
            const int e = SSL_get_error(m_ssl, r);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
                return true;
            // m_failed makes every later decrypt return 0 at once.
            m_failed = true;
            const long verify = SSL_get_verify_result(m_ssl);
            TVR_LOG_ERR(kLog) << "OpenSslTls::Drive | TLS handshake failed: "
                              << (verify != X509_V_OK ? X509_verify_cert_error_string(verify) : OpenSslError().c_str());
            m_certInfo.status = gloox::CertInvalid;
            FlushOutgoing();
            m_handler->handleHandshakeResult(this, false, m_certInfo);
            return false;
        }
    }
    // A handler may end the session (cleanup) from inside its callback: every
    // loop looks at m_ssl again after calling out.
    char buf[16384];
    while (m_ssl) {
        // Reads until no complete record is left, and then returns.
        const int n = SSL_read(m_ssl, buf, sizeof buf);
        if (n <= 0)
            break;
        m_handler->handleDecryptedData(this, std::string(buf, static_cast<size_t>(n)));
    }
    return true;
}

void OpenSslTls::FlushOutgoing() {
    if (!m_network)
        return;
    char buf[16384];
    while (m_network && BIO_ctrl_pending(m_network) > 0) {
        const int n = BIO_read(m_network, buf, sizeof buf);
        if (n <= 0)
            break;
        m_handler->handleEncryptedData(this, std::string(buf, static_cast<size_t>(n)));
    }
}

void OpenSslTls::FillCertInfo() {
    m_certInfo = gloox::CertInfo();
    // chain only mirrors the verify result; no separate chain check is made.
    m_certInfo.status = SSL_get_verify_result(m_ssl) == X509_V_OK ? gloox::CertOk : gloox::CertInvalid;
    m_certInfo.chain = m_certInfo.status == gloox::CertOk;
    if (X509* peer = SSL_get1_peer_certificate(m_ssl)) {
        m_certInfo.issuer = NameOf(X509_get_issuer_name(peer));
        m_certInfo.server = NameOf(X509_get_subject_name(peer));
        X509_free(peer);
    }
    m_certInfo.protocol = SSL_get_version(m_ssl);
    m_certInfo.cipher = SSL_get_cipher_name(m_ssl);
}

void OpenSslTls::cleanup() {
    if (m_ssl)
        SSL_free(m_ssl);  // frees the inner BIO too
    if (m_network)
        BIO_free(m_network);
    if (m_ctx)
        SSL_CTX_free(m_ctx);
    m_ssl = nullptr;
    m_network = nullptr;
    m_ctx = nullptr;
    m_secure = false;
    m_ready = false;
    m_failed = false;
}
