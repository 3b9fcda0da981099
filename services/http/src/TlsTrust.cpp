#include "TlsTrust.h"

#include "util/Log.h"
#include "util/Settings.h"
#include "util/WholeFile.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>

namespace httpengine {
namespace {

// A CA file holds a few certificates; a whole system bundle is some 200 KB.
constexpr size_t kMaxCaFileBytes = 8u << 20;


struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;

// The store of the last CA file; guarded by TrustLock().
struct TrustCache {
    std::string path;
    time_t modified = 0;
    off_t size = -1;
    StorePtr store;
};

std::mutex& TrustLock() {
    static std::mutex lock;
    return lock;
}

TrustCache& Cache() {
    static TrustCache cache;
    return cache;
}

// The system's default trust, as libcurl would load it, plus the CA file.
StorePtr MakeStore(const std::string& path) {
    StorePtr store(X509_STORE_new());
    if (!store)
        return store;
    // The hashed folder is looked up lazily (one certificate read when a chain
    // needs it); the bundle, which is parsed whole, only when there is no folder.
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    bool system = false;
    if (curl && curl->capath)
        system = X509_STORE_load_path(store.get(), curl->capath) == 1;
    if (!system && curl && curl->cainfo)
        system = X509_STORE_load_file(store.get(), curl->cainfo) == 1;
    if (!system)
        system = X509_STORE_set_default_paths(store.get()) == 1;
    if (!system)
        TVR_LOG_WARN("HttpPorter") << "TlsTrust | the system trust store cannot be read";
    // As libcurl sets up its own stores: an intermediate authority in the store
    // may end a chain, and trusted certificates are preferred.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);

    // Read whole through the non-blocking open: a FIFO in the file's place
    // would otherwise hold the transfer thread for good.
    std::string pem;
    BIO* file = Util::WholeFile::Read(path, kMaxCaFileBytes, &pem) == Util::WholeFile::ReadResult::Read
                    ? BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()))
                    : nullptr;
    if (!file) {
        TVR_LOG_ERR("HttpPorter") << "TlsTrust | cannot read the CA file " << path;
    } else {
        int added = 0;
        while (X509* cert = PEM_read_bio_X509(file, nullptr, nullptr, nullptr)) {
            added += X509_STORE_add_cert(store.get(), cert) == 1;  // one already there is kept
            X509_free(cert);
        }
        BIO_free(file);
        if (added == 0)
            TVR_LOG_ERR("HttpPorter") << "TlsTrust | no certificate in the CA file " << path;
    }
    ERR_clear_error();
    return store;
}

}  // namespace

std::string TlsTrust::curlCaFile() {
    return Util::Settings::Get("CaFile");
}

bool TlsTrust::addTo(SSL_CTX* context, const std::string& path) {
    if (!context)
        return false;
    if (path.empty())
        return true;

    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    const time_t modified = exists ? info.st_mtime : 0;
    const off_t size = exists ? info.st_size : -1;
    std::lock_guard<std::mutex> hold(TrustLock());
    TrustCache& cache = Cache();
    if (!cache.store || cache.path != path || cache.modified != modified || cache.size != size) {
        StorePtr store = MakeStore(path);
        if (!store)
            return false;
        cache.store = std::move(store);
        cache.path = path;
        cache.modified = modified;
        cache.size = size;
    }
    SSL_CTX_set1_cert_store(context, cache.store.get());
    return true;
}

}  // namespace httpengine
