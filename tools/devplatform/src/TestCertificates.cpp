/*
 * Reuses or makes the TLS material. ensure reads the CA certificate, the server certificate and
 * the server key, and keeps them when both certificates last another day and the key matches.
 * Otherwise it makes two P-256 keys, a self-signed CA with MakeCert and a server certificate
 * signed by that CA. It then writes all four PEM files through WritePem. unique_ptr with the
 * matching free functions holds the OpenSSL objects, so every early return releases them.
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>

namespace devplatform {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using CertPtr = std::unique_ptr<X509, X509Free>;

constexpr long kCaDays = 3650;
constexpr long kServerDays = 825;

CertPtr ReadCert(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return CertPtr();
    CertPtr cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return cert;
}

KeyPtr ReadKey(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return KeyPtr();
    KeyPtr key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return key;
}

// Only the end of validity is checked: X509_cmp_time is positive when notAfter lies after now plus
// 86400 seconds; its 0 on error counts as expiring.
bool ValidForADay(X509* cert) {
    time_t tomorrow = std::time(nullptr) + 86400;
    return X509_cmp_time(X509_get0_notAfter(cert), &tomorrow) > 0;
}

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Passing issuer and subject to the context lets "hash" and "keyid:always" compute the key
    // identifiers from their public keys.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

CertPtr MakeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
    CertPtr cert(X509_new());
    if (!cert)
        return cert;
    // The value is zero-based: 2 means an X.509 v3 certificate, the version that carries
    // extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof(serial));
    // Clearing the top bit keeps the 64-bit serial below 2^63, so it encodes as a positive INTEGER
    // of at most 8 bytes.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof(serial), nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting an hour back lets clients whose clock runs a little behind accept a fresh
    // certificate. Validity lasts 3650 * 86400 seconds for the CA and 825 * 86400 = 71,280,000 for
    // the server.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), (ca ? kCaDays : kServerDays) * 86400L);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Tolvaren Development Platform"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                               -1, 0);
    // With no issuer the certificate signs itself: its issuer name is its own subject, and
    // issuerKey must then be its own key.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = true;
    if (ca) {
        ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        ok = ok && AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        ok = ok && AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok && AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        ok = ok && AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        // These are the names a client reaches the server by. The authority key identifier that
        // follows takes the CA's subject key identifier, which the CA branch adds with "hash".
        ok = ok && AddExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        ok = ok && AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0)
        return CertPtr();
    return cert;
}

// Writes through a temporary file and a rename, so a reader never sees half a file.
bool WritePem(const std::string& path, bool secret, const std::function<bool(FILE*)>& write) {
    const std::string temp = path + ".tmp";
    // The mode applies when the file is created, so the keys get 0600, less any umask bits, from
    // the start.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, secret ? 0600 : 0644);
    if (fd < 0)
        return false;
    // fdopen takes over the descriptor, so from here fclose closes it; only a failed fdopen needs
    // close.
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return false;
    }
    const bool ok = write(f);
    // fclose flushes the buffered PEM, so its failure also means an incomplete file; the temporary
    // is removed and path keeps its old content.
    if (std::fclose(f) != 0 || !ok) {
        std::remove(temp.c_str());
        return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

bool TestCertificates::ensure(const std::string& folder, TlsFiles& files, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    files.caFile = folder + "/ca.pem";
    files.certFile = folder + "/server.pem";
    files.keyFile = folder + "/server.key";
    const std::string caKeyFile = folder + "/ca.key";

    {
        CertPtr ca = ReadCert(files.caFile);
        CertPtr server = ReadCert(files.certFile);
        KeyPtr key = ReadKey(files.keyFile);
        if (ca && server && key && ValidForADay(ca.get()) && ValidForADay(server.get()) &&
            X509_check_private_key(server.get(), key.get()) == 1)
            return true;
    }

    KeyPtr caKey(EVP_EC_gen("P-256"));
    KeyPtr serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey) {
        error = "cannot make EC keys";
        return false;
    }
    CertPtr ca = MakeCert(caKey.get(), "Tolvaren Development Test CA", nullptr, caKey.get(), true);
    CertPtr server = ca ? MakeCert(serverKey.get(), "localhost", ca.get(), caKey.get(), false) : CertPtr();
    if (!ca || !server) {
        error = "cannot make the test certificates";
        return false;
    }
    // Written as CA key, server key, server certificate, then CA certificate; && stops at the
    // first failed write.
    const bool written =
        WritePem(caKeyFile, true,
                 [&](FILE* f) { return PEM_write_PrivateKey(f, caKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1; }) &&
        WritePem(files.keyFile, true,
                 [&](FILE* f) { return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1; }) &&
        WritePem(files.certFile, false, [&](FILE* f) { return PEM_write_X509(f, server.get()) == 1; }) &&
        WritePem(files.caFile, false, [&](FILE* f) { return PEM_write_X509(f, ca.get()) == 1; });
    if (!written)
        error = "cannot write the TLS files in " + folder;
    return written;
}

}  // namespace devplatform
