// The parts of the plug-in that need no engine: reading command hosts, the
// profile folder names, the certificate check's refusals, where the engine's
// messages go.
#include "CertificateCheck.h"
#include "PlatformOrigins.h"
#include "ClientCommand.h"
#include "EngineLog.h"
#include "ProfileFolder.h"
#include "SpecialFiles.h"
#include "util/Settings.h"

#include <QSslCertificate>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

using TvrChromeWnd::CommandHostOf;
using TvrChromeWnd::LoggableCommand;
using TvrChromeWnd::ProfileFolderName;

// The engine's start-up report goes to the client's log; other messages still
// reach the terminal; Chromium's own logging is kept to fatal messages.
TEST(BrowserEngineLog, EngineReportStaysOffTheTerminal) {
    // Must run before the messages below: besides routing Qt messages, it is expected to put a
    // --log-level switch into the Chromium flags variable, which the next line checks.
    TvrChromeWnd::RouteEngineLog();
    EXPECT_TRUE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--log-level"));
    const QLoggingCategory engine("qt.webenginecontext");
    const QLoggingCategory other("tvr.enginelogtest");
    // Only what is written to stderr between here and GetCapturedStderr is checked, so a message
    // the router sends to the client's log instead never shows up in terminal.
    testing::internal::CaptureStderr();
    // The start-up report arrives as a warning in the engine's own category and must stay off the
    // terminal.
    qCWarning(engine) << "Init Parameters: * application-name TVR";
    // An uncategorised info message about the sandbox is expected to stay hidden as well, even
    // though the starting state is not set at this point.
    qInfo("Sandboxing disabled by user.");
    qCWarning(other) << "a message of the client's own";
    // The graphics warning is uncategorised, so only the starting state lets the router tell it
    // apart; the state is cleared again right after, so later warnings are not treated as engine
    // start-up noise.
    TvrChromeWnd::SetEngineStarting(true);
    qWarning("No suitable graphics backend found");
    TvrChromeWnd::SetEngineStarting(false);
    const std::string terminal = testing::internal::GetCapturedStderr();
    EXPECT_EQ(terminal.find("Init Parameters"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("graphics backend"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("Sandboxing disabled"), std::string::npos) << terminal;
    // The counter-check: a warning in an unrelated category must still reach stderr, so routing
    // everything away would fail here.
    EXPECT_NE(terminal.find("a message of the client's own"), std::string::npos) << terminal;
}

TEST(BrowserCommandHost, ReadsTheHostUpToTheNextSlash) {
    const struct {
        const char* address;
        const char* host;
    } cases[] = {
        {"client://close-window/", "close-window"},
        {"client://activation-success/name%20x?game=%E4%B8%AD", "activation-success"},
        {"client://close-window", ""},  // no "/" after the host
        {"client://", ""},              // nothing after "://"
        {"client:close-window/", ""},
        {"http://example.com/", ""},
        {"client:///x", ""},  // an empty host names no command
    };
    // The case text is streamed on failure so the failing address shows in the report.
    for (const auto& c : cases)
        EXPECT_EQ(CommandHostOf(c.address), c.host) << c.address;
}

TEST(BrowserCommandHost, LogsNeverCarryArguments) {
    // Only scheme, host and the slash after it are kept, so the path and the query (the token
    // here) never reach a log line; an address with no slash after the host is logged as a fixed
    // marker.
    EXPECT_EQ(LoggableCommand("client://activation-success/secret-token?x=1"), "client://activation-success/");
    EXPECT_EQ(LoggableCommand("client://nothing"), "client:(malformed)");
}

TEST(BrowserProfileFolder, NamesAreOneComponentInsideTheCacheFolder) {
    // The names cover path traversal, both separators, the bare parent name, empty text, a control
    // character and non-ASCII text.
    for (const std::string name : {"alice", "../evil", "a/b\\c", "..", "", "tab\there", "玩家一号"}) {
        const std::string folder = ProfileFolderName(name);
        EXPECT_FALSE(folder.empty()) << name;
        EXPECT_EQ(folder.find('/'), std::string::npos) << name;
        // A bare "." or ".." would name the cache folder or its parent instead of a folder of its
        // own.
        EXPECT_NE(folder, ".") << name;
        EXPECT_NE(folder, "..") << name;
        EXPECT_EQ(folder.find('\t'), std::string::npos) << name;
    }
    // Ordinary names, including non-ASCII ones, pass through unchanged.
    EXPECT_EQ(ProfileFolderName("alice"), "alice");
    EXPECT_EQ(ProfileFolderName("玩家一号"), "玩家一号");
    // The mapping must keep distinct names apart: turning "/" into "_" alone would give "a/b" and
    // "a_b" one folder.
    EXPECT_NE(ProfileFolderName("a/b"), ProfileFolderName("a_b")) << "two users share a profile";
}

TEST(BrowserProfileFolder, NoUserNameTakesTheDefaultProfileOrThePictureCache) {
    const std::string cache = "/c/Cache";
    // The empty name gives the default profile; it and the picture cache start the set of paths
    // already taken.
    const std::string defaultProfile = TvrChromeWnd::ProfileFolderPath(cache, "");
    std::set<std::string> seen = {defaultProfile, cache + "/Picture"};
    for (const std::string name :
         {"Picture", "Default", ".browser", ".profiles", "Profiles", "Cache", "%2Ebrowser", "..", "", "alice"}) {
        SCOPED_TRACE(name);
        // Every name, reserved or not, must land directly under cache/.profiles. The insert into
        // seen fails for any path already taken, including the default profile and Picture.
        const std::filesystem::path folder = TvrChromeWnd::ProfileFolderPath(cache, ProfileFolderName(name));
        EXPECT_EQ(folder.parent_path(), cache + "/.profiles");
        EXPECT_TRUE(seen.insert(folder.string()).second) << folder << " is taken";
    }
}

TEST(BrowserProfileFolder, AnEarlierProfileMovesUnlessItsFolderIsTheCaches) {
    namespace fs = std::filesystem;
    const fs::path cache = fs::path(std::getenv("HOME")) / "earlier/Cache";
    // Clears what an earlier run left behind, so the first move of alice finds the fresh layout
    // below.
    fs::remove_all(cache);
    // Builds the earlier layout: profiles directly in the cache folder, the picture cache, and bob
    // both in the old place and already under .profiles; each file holds its own relative path.
    for (const char* folder : {"alice/Cookies", "Picture/image/VerifyCode.png", "bob/Cookies", ".profiles/bob/Cookies"}) {
        fs::create_directories((cache / folder).parent_path());
        std::ofstream(cache / folder) << folder;
    }
    // alice's profile moves with its files; a second call finds nothing to move.
    EXPECT_TRUE(TvrChromeWnd::MoveEarlierProfile(cache.string(), "alice"));
    // The move keeps the files inside the profile, so Cookies is now under .profiles/alice.
    EXPECT_TRUE(fs::exists(cache / ".profiles/alice/Cookies"));
    EXPECT_FALSE(fs::exists(cache / "alice"));
    // Nothing is left in the old place, so the second call reports no move.
    EXPECT_FALSE(TvrChromeWnd::MoveEarlierProfile(cache.string(), "alice"));
    // The picture cache stays where the client looks for it.
    EXPECT_FALSE(TvrChromeWnd::MoveEarlierProfile(cache.string(), "Picture"));
    EXPECT_TRUE(fs::exists(cache / "Picture/image/VerifyCode.png"));
    EXPECT_FALSE(fs::exists(cache / ".profiles/Picture"));
    // A profile already in its place is not replaced.
    EXPECT_FALSE(TvrChromeWnd::MoveEarlierProfile(cache.string(), "bob"));
    // bob already has a folder under .profiles, so the old one stays untouched.
    EXPECT_TRUE(fs::exists(cache / "bob/Cookies"));
    // carol has no earlier folder, and the empty name moves nothing either.
    EXPECT_FALSE(TvrChromeWnd::MoveEarlierProfile(cache.string(), "carol"));
    EXPECT_FALSE(TvrChromeWnd::MoveEarlierProfile(cache.string(), ""));
}

TEST(BrowserProfileFolder, FoldersArePrivate) {
    const std::string folder = std::string(std::getenv("HOME")) + "/profiles/one";
    ASSERT_TRUE(TvrChromeWnd::MakePrivateFolder(folder));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // Only the permission bits are compared: owner-only access, 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Only a host the deployment names may call client:// commands; the service
// API's fallbacks for missing settings are no platform origin.
TEST(BrowserPlatformOrigins, OnlyConfiguredHostSettingsAreTrusted) {
    // The settings file is saved here and written back at the end, so later tests see the original
    // settings.
    const std::filesystem::path file = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "tolvaren/settings.ini";
    std::stringstream saved;
    saved << std::ifstream(file).rdbuf();
    const struct {
        const char* settings;
        const char* page;
        bool trusted;
    } cases[] = {
        // Missing: the fallbacks (127.0.0.1:18080, :18443, tolvaren.local) are not trusted.
        {"", "http://127.0.0.1:18080/store", false},
        {"", "https://127.0.0.1:18443/account", false},
        {"", "http://tolvaren.local/", false},
        {"", "http://127.0.0.1:18080/faq", false},
        {"InterfaceHost=127.0.0.1:18081\n", "http://127.0.0.1:18080/store", false},
        // Empty.
        {"StoreHost=\nPortalDomain=\nAccountHost=\n", "http://127.0.0.1:18080/store", false},
        {"StoreHost=\nPortalDomain=\nAccountHost=\n", "https://127.0.0.1:18443/", false},
        {"UserCenterHost=\n", "http://127.0.0.1:18080/", false},
        // Configured.
        {"StoreHost=127.0.0.1:18080\n", "http://127.0.0.1:18080/store", true},
        {"StoreHost=127.0.0.1:18080\n", "http://127.0.0.1:18081/store", false},
        {"AccountHost=https://127.0.0.1:18443\n", "https://127.0.0.1:18443/a", true},
        {"AccountHost=https://127.0.0.1:18443\n", "http://127.0.0.1:18443/a", false},
        {"PortalDomain=tolvaren.local\n", "http://tolvaren.local/", true},
        {"UserCenterHost=uc.example:8080\n", "http://uc.example:8080/u", true},
        {"StoreHost=127.0.0.1:18080\n", "client://close-window/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " " + c.page);
        std::ofstream(file, std::ios::trunc) << c.settings;
        Util::Settings::Reload();
        EXPECT_EQ(TvrChromeWnd::PlatformOrigins::IsPlatformUrl(QUrl(QString::fromUtf8(c.page))), c.trusted);
    }
    std::ofstream(file, std::ios::trunc) << saved.str();
    Util::Settings::Reload();
}

// A self-signed certificate for 127.0.0.1: its own CA, written to caFile.
QSslCertificate SelfSigned(const std::string& caFile) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    // Version value 2 means X.509 v3, the version that carries the subject-alternative-name
    // extension added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from a minute ago for one hour, so the certificate is already valid even if clocks
    // differ slightly.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("test CA"), -1, -1, 0);
    // Issuer equals subject: the certificate signs itself and acts as its own CA.
    X509_set_issuer_name(cert, name);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(cert, key, EVP_sha256());
    FILE* out = std::fopen(caFile.c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates der itself; the DER bytes are copied into the Qt
    // certificate before OPENSSL_free.
    const int size = i2d_X509(cert, &der);
    QSslCertificate qt(QByteArray(reinterpret_cast<const char*>(der), size), QSsl::Der);
    OPENSSL_free(der);
    X509_free(cert);
    EVP_PKEY_free(key);
    return qt;
}

// The CA file is read on the user-interface thread: a FIFO, a socket, a
// device or a folder in its place is refused at once, while the file itself
// still lets its certificate through.
TEST(BrowserCertificateCheck, TheCaFileNeverHoldsTheCheck) {
    const std::filesystem::path dir = std::filesystem::path(std::getenv("HOME")) / "ca-check";
    std::filesystem::create_directories(dir);
    const std::string caFile = (dir / "ca.pem").string();
    const QSslCertificate cert = SelfSigned(caFile);
    ASSERT_FALSE(cert.isNull());
    // The same certificate serves as both the chain and the CA, so only the host name decides the
    // outcome of these two calls.
    EXPECT_TRUE(TvrChromeWnd::CertificateCheck::VerifiesAgainst({cert}, QStringLiteral("127.0.0.1"), caFile));
    EXPECT_FALSE(TvrChromeWnd::CertificateCheck::VerifiesAgainst({cert}, QStringLiteral("127.0.0.2"), caFile));
    for (const tvrtest::SpecialCase& c : tvrtest::SpecialCases()) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path special = dir / "special.pem";
        // MakeSpecial returns a descriptor to close afterwards, or a negative value when there is
        // nothing to close.
        const int socket = tvrtest::MakeSpecial(special, c.kind);
        // verified starts true, so it stays true and fails the check at 920 if the call never
        // finished.
        bool verified = true;
        EXPECT_TRUE(tvrtest::ReturnsWithin(
            [&] {
                verified = TvrChromeWnd::CertificateCheck::VerifiesAgainst({cert}, QStringLiteral("127.0.0.1"),
                                                                           special.string());
            },
            c.kind == tvrtest::SpecialKind::Fifo ? special : std::filesystem::path()))
            << "the check waited on the CA file";
        EXPECT_FALSE(verified);
        if (socket >= 0)
            ::close(socket);
    }
}

TEST(BrowserCertificateCheck, RefusesWithoutChainOrCa) {
    // With an empty chain there is nothing to verify, whether the CA path names no file or is
    // empty.
    EXPECT_FALSE(TvrChromeWnd::CertificateCheck::VerifiesAgainst({}, QStringLiteral("127.0.0.1"), "/nonexistent"));
    EXPECT_FALSE(TvrChromeWnd::CertificateCheck::VerifiesAgainst({}, QStringLiteral("127.0.0.1"), ""));
}

}  // namespace
