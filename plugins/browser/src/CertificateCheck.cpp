/*
 * Verifies a server's certificate chain against one CA file with OpenSSL. VerifiesAgainst reads
 * the CA file into a fresh X509 store (LoadCaFile), converts the Qt chain to OpenSSL certificates
 * through DER (FromQt), and runs OpenSSL's verification with the SSL-server purpose and a
 * host-name or IP-address check. The deleters below let every OpenSSL object be freed on each
 * early return.
 */
#include "CertificateCheck.h"

#include <QByteArray>
#include <QHostAddress>

#include "util/WholeFile.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace TvrChromeWnd {

namespace {

struct StoreFree {
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
};
struct StoreCtxFree {
    void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct ChainFree {
    void operator()(STACK_OF(X509)* p) const { sk_X509_pop_free(p, X509_free); }
};

// d2i_X509 yields null for DER it cannot parse, and callers treat that as a failed check.
std::unique_ptr<X509, X509Free> FromQt(const QSslCertificate& cert) {
    const QByteArray der = cert.toDer();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &p, der.size()));
}

// The CA file's certificates in store. Read whole through the non-blocking
// open: this runs on the user-interface thread, which a FIFO in the file's
// place must not hold.
bool LoadCaFile(X509_STORE* store, const std::string& caFile) {
    std::string pem;
    if (Util::WholeFile::Read(caFile, 8u << 20, &pem) != Util::WholeFile::ReadResult::Read)
        return false;
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!in)
        return false;
    int added = 0;
    // The loop ends when PEM_read_bio_X509 returns null: at the end of the text or at a block it
    // cannot read.
    while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
        // Only certificates the store accepted (return 1) count; the store keeps its own
        // reference, so ours is freed.
        added += X509_STORE_add_cert(store, cert) == 1;
        X509_free(cert);
    }
    BIO_free(in);
    // A file that yields no certificate fails, so verification never runs against an empty store.
    return added > 0;
}

}  // namespace

bool CertificateCheck::VerifiesAgainst(const QList<QSslCertificate>& chain, const QString& host,
                                       const std::string& caFile) {
    if (chain.isEmpty() || caFile.empty() || host.isEmpty())
        return false;
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store || !LoadCaFile(store.get(), caFile))
        return false;

    std::unique_ptr<X509, X509Free> leaf = FromQt(chain.front());
    if (!leaf)
        return false;
    // Every certificate after the leaf is only an untrusted intermediate: it can help build a path
    // to a CA from the file but never be an anchor.
    std::unique_ptr<STACK_OF(X509), ChainFree> untrusted(sk_X509_new_null());
    for (qsizetype i = 1; i < chain.size(); ++i) {
        std::unique_ptr<X509, X509Free> c = FromQt(chain.at(i));
        if (!c || !sk_X509_push(untrusted.get(), c.get()))
            return false;
        // The push succeeded, so the stack owns c now and ChainFree frees it; without release it
        // would be freed twice.
        c.release();
    }

    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1)
        return false;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    const QByteArray name = host.toUtf8();
    const bool isAddress = !QHostAddress(host).isNull();
    if (isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) != 1
                  : X509_VERIFY_PARAM_set1_host(param, name.constData(), static_cast<size_t>(name.size())) != 1)
        return false;
    // X509_verify_cert returns 1 only on success; 0 and negative errors both give false.
    return X509_verify_cert(ctx.get()) == 1;
}

}  // namespace TvrChromeWnd
