#include "TlsTrust.h"

#include "util/Log.h"
#include "util/Settings.h"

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

struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;

// What the CA file was when its store was made: a file written again or
// replaced (even by one of the same size within the same second, as a new
// platform's CA renamed into place) compares unequal.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long modifiedSec = 0;
    long modifiedNsec = 0;

    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && modifiedSec == o.modifiedSec &&
               modifiedNsec == o.modifiedNsec;
    }
};

FileStamp StampOf(const std::string& path) {
    FileStamp stamp;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        stamp.modifiedSec = info.st_mtim.tv_sec;
        stamp.modifiedNsec = info.st_mtim.tv_nsec;
    }
    return stamp;
}

// The store of the last CA file; guarded by TrustLock().
struct TrustCache {
    std::string path;
    FileStamp stamp;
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

    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        TVR_LOG_ERR("HttpPorter") << "TlsTrust | cannot read the CA file " << path;
    } else {
        int added = 0;
        while (X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
            added += X509_STORE_add_cert(store.get(), cert) == 1;  // one already there is kept
            X509_free(cert);
        }
        std::fclose(file);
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

    const FileStamp stamp = StampOf(path);
    std::lock_guard<std::mutex> hold(TrustLock());
    TrustCache& cache = Cache();
    if (!cache.store || cache.path != path || !(cache.stamp == stamp)) {
        StorePtr store = MakeStore(path);
        if (!store)
            return false;
        cache.store = std::move(store);
        cache.path = path;
        cache.stamp = stamp;
    }
    SSL_CTX_set1_cert_store(context, cache.store.get());
    return true;
}

}  // namespace httpengine
