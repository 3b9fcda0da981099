#pragma once
// Hashes and ciphers of the utility library (OpenSSL underneath).
#include <string>
#include <string_view>

namespace Util {

class USecurityTools {
public:
    // MD5 of the bytes as 32 lower-case hexadecimal digits.
    static std::string md5(std::string_view data);
    // Encrypts a password with the caller's key (AES-256-CBC, key stretched with
    // SHA-256, random IV, then an HMAC-SHA-256 of it all); the result is
    // printable text. Empty on failure.
    static std::string encryptAesPassword(std::string_view plain, std::string_view key);
    // Inverse of encryptAesPassword for the same key; false for a wrong key or a
    // damaged text. Also reads the texts written before they were
    // authenticated, where a wrong key is caught only by the padding.
    static bool decryptAesPassword(std::string_view cipherText, std::string_view key, std::string& plain);
};

struct RSA_KEY {
    std::string publicKey;   // PEM text
    std::string privateKey;  // PEM text
};

class Crypt {
public:
    // A new 2048-bit RSA key pair; false when it cannot be made.
    static bool Gen_rsa_key(RSA_KEY& key);
};

}  // namespace Util
