/*
 * Encrypts and decrypts short secrets with AES-256-CBC under a key hashed from the caller's
 * string, as base64 text; it also gives MD5 hex digests and a PEM-encoded 2048-bit RSA key pair.
 * An encrypted text is one format byte, a random 16-byte IV, the cipher text and, in format 2, an
 * HMAC-SHA-256 over all of that, keyed by a second key derived from the cipher key. OpenSSL
 * objects are held by unique_ptrs with the deleters below, so every early return frees them.
 */
#include "util/Security.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

namespace Util {
namespace {

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

// The IV is one AES block; kMacSize is the length of a SHA-256 output.
constexpr int kIvSize = 16;
constexpr int kMacSize = 32;
// The first byte of every encrypted text. Format 1 is the cipher text alone:
// a wrong key passes its padding check about once in 256 tries and gives
// garbage, so it is only read. Format 2, written now, ends with an HMAC-SHA-256
// of everything before it, checked before anything is deciphered.
constexpr unsigned char kFormatUnsigned = 1;
constexpr unsigned char kFormat = 2;

// SHA-256 of the caller's string, so a key of any length becomes the 32 bytes AES-256 needs.
void DeriveKey(std::string_view key, unsigned char out[32]) {
    unsigned int len = 0;
    EVP_Digest(key.data(), key.size(), out, &len, EVP_sha256(), nullptr);
}

// The authentication key: apart from the cipher's, from the same caller's key.
void DeriveMacKey(const unsigned char cipherKey[32], unsigned char out[32]) {
    static const char kLabel[] = "tolvaren password mac";
    unsigned int len = 0;
    HMAC(EVP_sha256(), cipherKey, 32, reinterpret_cast<const unsigned char*>(kLabel), sizeof kLabel - 1, out, &len);
}

// HMAC over data under the derived MAC key; false unless exactly 32 bytes came out.
bool Mac(const unsigned char cipherKey[32], const unsigned char* data, size_t size, unsigned char out[kMacSize]) {
    unsigned char macKey[32];
    DeriveMacKey(cipherKey, macKey);
    unsigned int len = 0;
    return HMAC(EVP_sha256(), macKey, sizeof macKey, data, size, out, &len) != nullptr && len == kMacSize;
}

std::string Hex(const unsigned char* data, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::string Base64(const std::vector<unsigned char>& data) {
    // Four characters per three bytes, rounded up, plus one for the terminating NUL that
    // EVP_EncodeBlock writes; 81 bytes need 108 + 1. The string is then cut to the count returned.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

bool Unbase64(std::string_view text, std::vector<unsigned char>& out) {
    if (text.empty() || text.size() % 4 != 0)
        return false;
    // EVP_DecodeBlock counts padding as output bytes, so the size is lowered by one for each
    // trailing '='; "QQ==" decodes to 3 bytes and is cut to 1.
    out.assign(3 * text.size() / 4, 0);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return false;
    size_t size = static_cast<size_t>(n);
    if (text.back() == '=') --size;
    if (text.size() > 1 && text[text.size() - 2] == '=') --size;
    out.resize(size);
    return true;
}

}  // namespace

std::string USecurityTools::md5(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr))
        return std::string();
    return Hex(digest, len);
}

std::string USecurityTools::encryptAesPassword(std::string_view plain, std::string_view key) {
    unsigned char k[32];
    DeriveKey(key, k);
    // Room for the format byte, the IV, the plain text, up to 32 more bytes of padding and the
    // MAC; the unused tail is cut off later.
    std::vector<unsigned char> out(1 + kIvSize + plain.size() + 32 + kMacSize);
    out[0] = kFormat;
    if (RAND_bytes(out.data() + 1, kIvSize) != 1)
        return std::string();
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    int n1 = 0, n2 = 0;
    unsigned char* body = out.data() + 1 + kIvSize;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, out.data() + 1) != 1 ||
        EVP_EncryptUpdate(ctx.get(), body, &n1, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), body + n1, &n2) != 1)
        return std::string();
    // Bytes covered by the MAC: a 20-byte password pads to 32 cipher bytes, so 1 + 16 + 32 = 49,
    // then 32 MAC bytes for a total of 81.
    const size_t signedSize = 1 + kIvSize + static_cast<size_t>(n1 + n2);
    if (!Mac(k, out.data(), signedSize, out.data() + signedSize))
        return std::string();
    out.resize(signedSize + kMacSize);
    return Base64(out);
}

bool USecurityTools::decryptAesPassword(std::string_view cipherText, std::string_view key, std::string& plain) {
    std::vector<unsigned char> in;
    // Only formats 1 and 2 are read; any other first byte fails before the key is even hashed.
    if (!Unbase64(cipherText, in) || in.empty() || (in[0] != kFormat && in[0] != kFormatUnsigned))
        return false;
    const size_t macSize = in[0] == kFormat ? kMacSize : 0;
    // The smallest text is the format byte, the IV and one cipher block, plus the MAC in format 2:
    // 33 or 65 bytes.
    if (in.size() < 1 + kIvSize + 16 + macSize)
        return false;
    unsigned char k[32];
    DeriveKey(key, k);
    if (macSize) {
        unsigned char mac[kMacSize];
        const size_t signedSize = in.size() - kMacSize;
        // Checked with CRYPTO_memcmp, whose time does not depend on where bytes differ, and before
        // any deciphering; a wrong key or an altered byte fails here.
        if (!Mac(k, in.data(), signedSize, mac) || CRYPTO_memcmp(mac, in.data() + signedSize, kMacSize) != 0)
            return false;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    const unsigned char* body = in.data() + 1 + kIvSize;
    const int bodySize = static_cast<int>(in.size() - 1 - kIvSize - macSize);
    // The extra 32 bytes give room beyond the input for what the cipher may write.
    std::vector<unsigned char> out(static_cast<size_t>(bodySize) + 32);
    int n1 = 0, n2 = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, in.data() + 1) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out.data(), &n1, body, bodySize) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out.data() + n1, &n2) != 1)
        return false;
    // plain is only written on success; every failure leaves it as the caller passed it.
    plain.assign(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n1 + n2));
    return true;
}

// Makes a 2048-bit RSA key and writes its public half as a PEM public key and its private half as
// an unencrypted PEM private key. A failure before the last step leaves key unchanged; true only
// when both texts came out non-empty.
bool Crypt::Gen_rsa_key(RSA_KEY& key) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) != 1 ||
        EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(raw);
    auto toText = [](BIO* bio) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
    };
    std::unique_ptr<BIO, BioFree> pub(BIO_new(BIO_s_mem()));
    std::unique_ptr<BIO, BioFree> priv(BIO_new(BIO_s_mem()));
    if (!pub || !priv || PEM_write_bio_PUBKEY(pub.get(), pkey.get()) != 1 ||
        PEM_write_bio_PrivateKey(priv.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return false;
    key.publicKey = toText(pub.get());
    key.privateKey = toText(priv.get());
    return !key.publicKey.empty() && !key.privateKey.empty();
}

}  // namespace Util
