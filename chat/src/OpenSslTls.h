#pragma once
// TLS for the chat stream over OpenSSL, with the server's certificate checked
// against the trusted CAs and its host name. gloox's own GnuTLS layer rejects
// every chain it is shown, so the session uses this one instead.
//
// Threads: used only by the session thread, from inside gloox.
#include <gloox/tlsbase.h>

#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;

class OpenSslTls : public gloox::TLSBase {
public:
    // host: the name the certificate must carry.
    OpenSslTls(gloox::TLSHandler* handler, const std::string& host);
    ~OpenSslTls() override;

    bool init(const std::string& clientKey = gloox::EmptyString, const std::string& clientCerts = gloox::EmptyString,
              const gloox::StringList& cacerts = gloox::StringList()) override;
    bool encrypt(const std::string& data) override;
    int decrypt(const std::string& data) override;
    void cleanup() override;
    bool handshake() override;
    void setCACerts(const gloox::StringList& cacerts) override;
    void setClientCert(const std::string&, const std::string&) override {}

private:
    // Hands whatever OpenSSL wrote to the network side to gloox.
    void FlushOutgoing();
    // Advances the handshake or reads plain text, as far as the input allows.
    // False once the handshake has failed.
    bool Drive();
    void FillCertInfo();

    gloox::StringList m_caFiles;
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    BIO* m_network = nullptr;  // our end of the BIO pair; the other end belongs to m_ssl
    bool m_ready = false;   // init has made the context and the connection
    bool m_failed = false;
};
