/*
 * Encrypts and decrypts the stored login secrets with the key fetched from the settings on every
 * call. Both directions give back empty text for empty input, for a missing or wrong-length key,
 * and (when decrypting) for text that does not decrypt, so no error is raised to the caller.
 */
#include "PasswordCipher.h"

#include "util/Log.h"
#include "util/Security.h"
#include "util/Settings.h"

namespace TvrSettingWnd {

namespace {

constexpr const char* kLog = "TvrSettingWnd";
constexpr size_t kKeyLength = 16;

// The key, or empty (logged once per call) when the setting is missing or of
// the wrong length.
std::string PasswordKey() {
    std::string key = Util::Settings::Get("PasswordKey");
    // size() counts bytes, so a 16-character key containing multi-byte UTF-8 characters fails this
    // check and counts as missing.
    if (key.size() != kKeyLength) {
        TVR_LOG_ERR(kLog) << "PasswordKey | the setting PasswordKey is missing or not " << kKeyLength
                          << " characters long; no secret is saved or read.";
        return {};
    }
    return key;
}

}  // namespace

std::string EncryptSecret(const std::string& plainUtf8) {
    // Empty input returns before the key is read, so an empty secret logs nothing even when there
    // is no key.
    if (plainUtf8.empty()) return {};
    const std::string key = PasswordKey();
    if (key.empty()) return {};
    return Util::USecurityTools::encryptAesPassword(plainUtf8, key);
}

std::string DecryptSecret(const std::string& stored) {
    if (stored.empty()) return {};
    const std::string key = PasswordKey();
    if (key.empty()) return {};
    std::string plain;
    if (!Util::USecurityTools::decryptAesPassword(stored, key, plain)) {
        TVR_LOG(Util::Log::Warning, kLog) << "DecryptSecret | a saved secret does not decrypt with this key; it reads as empty.";
        return {};
    }
    return plain;
}

}  // namespace TvrSettingWnd
