/*
 * Shared helpers for route handlers: JSON replies and parsing through jsoncpp, MD5 and random
 * hexadecimal text through OpenSSL, and HTML escaping. They are free functions that keep no state
 * between calls, so any worker thread may call them.
 */
#include "RouteContext.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace devplatform {

Json::Value ServerInfoJson(const ServerInfo& info) {
    Json::Value out;
    out["http_port"] = info.httpPort;
    out["https_port"] = info.httpsPort;
    out["http_url"] = info.httpBase;
    out["https_url"] = info.httpsBase;
    out["ca_file"] = info.caFile;
    out["data_dir"] = info.dataDir;
    return out;
}

void ReplyJson(httplib::Response& res, const Json::Value& value, int status) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    res.status = status;
    res.set_content(Json::writeString(writer, value), "application/json; charset=utf-8");
}

bool ParseJson(const std::string& text, Json::Value& out) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    out = Json::Value();
    // jsoncpp may throw on some input instead of returning false, so an exception counts as not
    // JSON; either way out is reset below, leaving no half-parsed value.
    try {
        if (reader->parse(text.data(), text.data() + text.size(), &out, &errors))
            return true;
    } catch (const std::exception&) {
    }
    out = Json::Value();
    return false;
}

std::string Md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // size receives the digest length, 16 for MD5, so the loop below gives 32 digits.
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        // High nibble first: the byte 0xa7 becomes "a" and then "7".
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

std::string RandomHex(size_t bytes) {
    std::string raw(bytes, '\0');
    // Each random byte becomes two digits, so RandomHex(8) gives 16 characters and RandomHex(0) an
    // empty text.
    RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size()));
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

std::string EscapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace devplatform
