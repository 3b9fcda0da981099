// The parts of the plug-in that need no engine: reading command hosts, the
// profile folder names, the certificate check's refusals, where the engine's
// messages go.
#include "CertificateCheck.h"
#include "ClientCommand.h"
#include "EngineLog.h"
#include "ProfileFolder.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using TvrChromeWnd::CommandHostOf;
using TvrChromeWnd::LoggableCommand;
using TvrChromeWnd::ProfileFolderName;

// The engine's start-up report goes to the client's log; other messages still
// reach the terminal; Chromium's own logging is kept to fatal messages.
TEST(BrowserEngineLog, EngineReportStaysOffTheTerminal) {
    TvrChromeWnd::RouteEngineLog();
    EXPECT_TRUE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--log-level"));
    const QLoggingCategory engine("qt.webenginecontext");
    const QLoggingCategory other("tvr.enginelogtest");
    testing::internal::CaptureStderr();
    qCWarning(engine) << "Init Parameters: * application-name TVR";
    qInfo("Sandboxing disabled by user.");
    qCWarning(other) << "a message of the client's own";
    TvrChromeWnd::SetEngineStarting(true);
    qWarning("No suitable graphics backend found");
    TvrChromeWnd::SetEngineStarting(false);
    const std::string terminal = testing::internal::GetCapturedStderr();
    EXPECT_EQ(terminal.find("Init Parameters"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("graphics backend"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("Sandboxing disabled"), std::string::npos) << terminal;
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
    for (const auto& c : cases)
        EXPECT_EQ(CommandHostOf(c.address), c.host) << c.address;
}

TEST(BrowserCommandHost, LogsNeverCarryArguments) {
    EXPECT_EQ(LoggableCommand("client://activation-success/secret-token?x=1"), "client://activation-success/");
    EXPECT_EQ(LoggableCommand("client://nothing"), "client:(malformed)");
}

TEST(BrowserProfileFolder, NamesAreOneComponentInsideTheCacheFolder) {
    for (const std::string name : {"alice", "../evil", "a/b\\c", "..", "", "tab\there", "玩家一号"}) {
        const std::string folder = ProfileFolderName(name);
        EXPECT_FALSE(folder.empty()) << name;
        EXPECT_EQ(folder.find('/'), std::string::npos) << name;
        EXPECT_NE(folder, ".") << name;
        EXPECT_NE(folder, "..") << name;
        EXPECT_EQ(folder.find('\t'), std::string::npos) << name;
    }
    EXPECT_EQ(ProfileFolderName("alice"), "alice");
    EXPECT_EQ(ProfileFolderName("玩家一号"), "玩家一号");
    EXPECT_NE(ProfileFolderName("a/b"), ProfileFolderName("a_b")) << "two users share a profile";
}

TEST(BrowserProfileFolder, FoldersArePrivate) {
    const std::string folder = std::string(std::getenv("HOME")) + "/profiles/one";
    ASSERT_TRUE(TvrChromeWnd::MakePrivateFolder(folder));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(BrowserCertificateCheck, RefusesWithoutChainOrCa) {
    EXPECT_FALSE(TvrChromeWnd::CertificateCheck::VerifiesAgainst({}, QStringLiteral("127.0.0.1"), "/nonexistent"));
    EXPECT_FALSE(TvrChromeWnd::CertificateCheck::VerifiesAgainst({}, QStringLiteral("127.0.0.1"), ""));
}

}  // namespace
