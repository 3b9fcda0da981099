#include "TlsTrust.h"

#include "util/Log.h"
#include "util/Settings.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httpengine {
namespace {

struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// The last file read; guarded by TrustLock().
struct TrustCache {
    std::string path;
    time_t modified = 0;
    std::vector<X509Ptr> certificates;
};

std::mutex& TrustLock() {
    static std::mutex lock;
    return lock;
}

TrustCache& Cache() {
    static TrustCache cache;
    return cache;
}

std::vector<X509Ptr> ReadPemFile(const std::string& path) {
    std::vector<X509Ptr> out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        TVR_LOG_ERR("HttpPorter") << "TlsTrust | cannot read the CA file " << path;
        return out;
    }
    while (X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr))
        out.emplace_back(cert);
    std::fclose(file);
    if (out.empty())
        TVR_LOG_ERR("HttpPorter") << "TlsTrust | no certificate in the CA file " << path;
    return out;
}

}  // namespace

bool TlsTrust::addTo(SSL_CTX* context) {
    X509_STORE* store = context ? SSL_CTX_get_cert_store(context) : nullptr;
    if (!store)
        return false;
    const std::string path = Util::Settings::Get("CaFile");
    if (path.empty())
        return true;

    struct stat info {};
    const time_t modified = ::stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
    std::lock_guard<std::mutex> hold(TrustLock());
    TrustCache& cache = Cache();
    if (cache.path != path || cache.modified != modified) {
        cache.certificates = ReadPemFile(path);
        cache.path = path;
        cache.modified = modified;
    }
    for (const X509Ptr& cert : cache.certificates)
        X509_STORE_add_cert(store, cert.get());  // a certificate already there is kept
    ERR_clear_error();
    return true;
}

}  // namespace httpengine
