#include "host/CurlTransferRules.h"

#include "util/Log.h"
#include "util/WholeFile.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>

namespace {

// Adds the certificates of the CA file to the connection's trust store, next to
// the system's authorities.
CURLcode AddExtraAuthorities(CURL*, void* sslContext, void* caFile) {
    const auto* path = static_cast<const std::string*>(caFile);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    // Read whole through the non-blocking open: a FIFO in its place never
    // holds the transfer.
    std::string pem;
    BIO* in = Util::WholeFile::Read(*path, 8u << 20, &pem) == Util::WholeFile::ReadResult::Read
                  ? BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()))
                  : nullptr;
    if (!in) {
        TVR_LOG_ERR("TLS") << "ApplyCurlTransferRules | cannot read the CA file " << path->c_str();
        return CURLE_OK;  // the system's authorities still apply
    }
    while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
    }
    BIO_free(in);
    return CURLE_OK;
}

}  // namespace

void ApplyCurlTransferRules(CURL* curl, const std::string& url, const std::string& caFile) {
    const bool https = url.rfind("https://", 0) == 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, AddExtraAuthorities);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &caFile);
    }
}
