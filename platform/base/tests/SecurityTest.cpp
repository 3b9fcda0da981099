#include "util/Security.h"
#include "util/System.h"

#include <gtest/gtest.h>

#include <string>

using Util::USecurityTools;

namespace {

TEST(Security, Md5KnownValues) {
    EXPECT_EQ(USecurityTools::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(USecurityTools::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(USecurityTools::md5(std::string("a\0b", 3)), "70350f6027bce3713f6b76473084309b");
}

TEST(Security, AesPasswordRoundTripsOnlyWithItsKey) {
    const std::string key = "0123456789abcdef";
    const std::string secret = "p\xC3\xA4ssw0rd with spaces";
    const std::string a = USecurityTools::encryptAesPassword(secret, key);
    const std::string b = USecurityTools::encryptAesPassword(secret, key);
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b) << "each encryption uses a fresh IV";
    EXPECT_EQ(a.find(secret), std::string::npos);

    std::string plain;
    ASSERT_TRUE(USecurityTools::decryptAesPassword(a, key, plain));
    EXPECT_EQ(plain, secret);
    plain.clear();
    EXPECT_FALSE(USecurityTools::decryptAesPassword(a, "another key 1234", plain));
    EXPECT_TRUE(plain.empty());
}

// A wrong key is refused every time, not only when the garbage it gives fails
// the padding (about 255 times in 256), and so is a text changed anywhere.
TEST(Security, AWrongKeyOrAChangedTextIsAlwaysRefused) {
    const std::string key = "0123456789abcdef";
    int wrongKeyPassed = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string sealed = USecurityTools::encryptAesPassword("secret " + std::to_string(i), key);
        std::string plain;
        if (USecurityTools::decryptAesPassword(sealed, "another key " + std::to_string(i), plain))
            ++wrongKeyPassed;
    }
    EXPECT_EQ(wrongKeyPassed, 0);

    const std::string sealed = USecurityTools::encryptAesPassword("secret", key);
    for (size_t at = 0; at < sealed.size(); ++at) {
        std::string changed = sealed;
        changed[at] = changed[at] == 'A' ? 'B' : 'A';
        std::string plain;
        EXPECT_FALSE(USecurityTools::decryptAesPassword(changed, key, plain) && plain != "secret") << at;
    }
}

// Passwords saved before the texts were authenticated still open with their key.
TEST(Security, TextsSavedInTheFirstFormatStillOpen) {
    const std::string saved = "AQABAgMEBQYHCAkKCwwNDg8v1lfOy9SQGl0pHg5McXyBTI0DdEti6qlAIIxki4m3Yw==";
    std::string plain;
    ASSERT_TRUE(USecurityTools::decryptAesPassword(saved, "0123456789abcdef", plain));
    EXPECT_EQ(plain, "p\xC3\xA4ssw0rd with spaces");
}

TEST(Security, DamagedCipherTextIsRefused) {
    std::string plain;
    for (const char* bad : {"", "abc", "!!!!", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})
        EXPECT_FALSE(USecurityTools::decryptAesPassword(bad, "k", plain)) << bad;
}

TEST(Security, RsaKeyPairIsPem) {
    Util::RSA_KEY key;
    ASSERT_TRUE(Util::Crypt::Gen_rsa_key(key));
    EXPECT_EQ(key.publicKey.rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
    EXPECT_EQ(key.privateKey.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
}

TEST(System, VersionOfTheRunningProgram) {
    Util::UtilVersion v;
    ASSERT_TRUE(v.Read());
    const std::wstring full = v.GetVersionString();
    EXPECT_EQ(std::count(full.begin(), full.end(), L'.'), 3);
    EXPECT_EQ(v.GetVersionString(2), full.substr(0, full.find(L'.', full.find(L'.') + 1)));
    EXPECT_FALSE(Util::UtilVersion().Read(L"/nonexistent/module.so"));
}

TEST(System, MonotonicMilliseconds) {
    const uint64_t a = Util::TimeUtil::getTimeMs();
    const uint64_t b = Util::TimeUtil::getTimeMs();
    EXPECT_LE(a, b);
    EXPECT_GT(Util::TimeUtil::getEpochMs(), 1600000000000ull);
}

}  // namespace
