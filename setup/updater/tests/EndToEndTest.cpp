// End to end: the real client TVR, told "Silence" by the development platform,
// starts the real TvrUpdate, which downloads the package while the client runs;
// the next start of the client hands over, and the updater closes it, applies
// the package and starts it again. The installation is a copied one in the
// sandbox HOME, with the host's stand-in main window as its only plug-in.
#include "DevPlatformProcess.h"
#include "SetupSandbox.h"
#include "ZipWriter.h"
#include "host/FileMd5.h"
#include "process/NamedLock.h"
#include "setup/InstalledFiles.h"
#include "setup/ProcessCloser.h"
#include "setup/StagedSwap.h"
#include "setup/SwapLock.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;
using setuptest::ReadFile;
using setuptest::WaitUntil;
using setuptest::WriteFile;

namespace {

constexpr const char* kPackage = "TvrUpdatePackage.zip";

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.start()) << m_server.lastError();
        m_inst = setuptest::MakeInstallation(
            "Tolvaren",
            {"TVR", "TvrUpdate", "libTvrUpdateWindow.so", "libTvrAppCore.so", "libTvrComm.so", "libTvrMainCore.so",
             "libTvrDuiLib.so", "libTvrRcCore.so", "libTvrDlCore.so", "libHttpPorter.so", "libTvrChildReaper.so"},
            "");
        fs::copy_file(FIXTURE_MAINWND, m_inst.bin / "libTvrTestMainWnd.so");
        WriteFile(m_inst.bin / "TvrPlugin.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<appplugins>\n  <appplugin version=\"1.0.0.1\">\n"
                  "    <item type=\"dll\" name=\"libTvrMainCore.so\"><![CDATA[libTvrMainCore.so]]></item>\n"
                  "    <item type=\"dll\" name=\"libTvrTestMainWnd.so\"><![CDATA[libTvrTestMainWnd.so]]></item>\n"
                  "  </appplugin>\n  <basemodule>\n    <item log=\"1\" logkey=\"Tvr\" loglevel=\"6\">TVR</item>\n"
                  "  </basemodule>\n</appplugins>\n");
        WriteFile(m_inst.bin / "notes.txt", "1.0.0.1");
        // The version check over HTTPS, trusted through the test authority.
        ASSERT_TRUE(m_server.writeClientSettings({{"StoreHost", m_server.httpsBase()}}));
        // What an earlier test's updater noted of its packages is not this test's.
        fs::remove_all(Upgrade());
        m_record = setuptest::Home() / "record.txt";
        setenv("TVR_HOST_FIXTURE_RECORD", m_record.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

        const fs::path package = fs::path(m_server.dataDir()) / "update" / kPackage;
        fs::create_directories(package.parent_path());
        ASSERT_TRUE(testzip::Write(package.string(), {{"bin/notes.txt", "1.0.0.9"}, {"bin/added.txt", "new"}}));
        Answer("Silence", GetFileMd5(package.wstring()));
    }
    void TearDown() override {
        WaitUntil([] { return !Platform::NamedLock::IsHeld("_TolvarenUpgrade_"); }, 30000);
        setup::ProcessCloser::CloseAllByProgram((m_inst.bin / "TVR").string(), 2000);
    }

    void Answer(const std::string& type, const std::string& md5) {
        Json::Value patch;
        patch["code"] = 1;
        patch["data"]["update_type"] = type;
        patch["data"]["version"] = "1.0.0.9";
        patch["data"]["update_content"] = "修复";
        patch["data"]["file"] = m_server.httpsBase() + "/download/update/" + kPackage;
        patch["data"]["filemd5"] = md5;
        patch["data"]["filesize"] = "200";
        ASSERT_TRUE(m_server.setData("version_check", patch));
    }
    size_t Created() {
        size_t n = 0;
        std::istringstream in(ReadFile(m_record));
        for (std::string line; std::getline(in, line);)
            n += line.rfind("create:", 0) == 0;
        return n;
    }
    // A next build's program folder: the client's program and a new eula.
    fs::path NextBuild(const std::string& name) {
        const fs::path next = setuptest::Home() / name;
        fs::create_directories(next);
        fs::copy_file(m_inst.bin / "TVR", next / "TVR", fs::copy_options::overwrite_existing);
        WriteFile(next / "eula.rtf", "the new build's eula");
        return next;
    }
    // The platform started again, offering an update of the given type built
    // from the program folder next; the client's settings name it.
    void OfferBuild(const fs::path& next, const std::string& type) {
        m_server.stop();
        devplatform::DevPlatformProcess::Options options;
        options.extraArgs = {"--update-type", type, "--update-from", next.string()};
        options.readyTimeoutMs = 120000;
        ASSERT_TRUE(m_server.start(options)) << m_server.lastError();
        ASSERT_TRUE(m_server.writeClientSettings({{"StoreHost", m_server.httpsBase()}}));
    }
    fs::path Upgrade() { return setuptest::Home() / ".local/state/tolvaren/Upgrade"; }
    // What the client's log files hold (the host's, and its default one when it
    // ended before its log opened).
    std::string ClientLog() {
        std::string text;
        const fs::path folder = setuptest::Home() / ".local/state/tolvaren/Log";
        if (fs::is_directory(folder))
            for (const auto& file : fs::directory_iterator(folder))
                if (file.path().filename().string().find("(T") != std::string::npos &&
                    file.path().filename() != "TvrUpgrade.log")
                    text += ReadFile(file.path());
        return text;
    }
    bool UpdaterRuns() { return Platform::NamedLock::IsHeld("_TolvarenUpgrade_"); }
    // No updater process of the installation is left (one the client started
    // is found from the moment it was spawned, before it takes its lock).
    bool UpdaterGone() {
        return WaitUntil(
            [&] {
                return !UpdaterRuns() &&
                       setup::ProcessCloser::FindByProgram((m_inst.bin / "TvrUpdate").string()).empty();
            },
            60000);
    }
    // Exactly one client runs. The engine's helpers are forked from the client
    // and carry its program until they exec their own, so a second one may
    // show for a moment.
    bool OneClientRuns() {
        return WaitUntil([&] { return setup::ProcessCloser::FindByProgram((m_inst.bin / "TVR").string()).size() == 1; },
                         30000);
    }

    devplatform::DevPlatformProcess m_server;
    setuptest::Installation m_inst;
    fs::path m_record;
};

TEST_F(EndToEnd, TheClientHandsOverAndTheNextStartApplies) {
    // First start: the package is not here yet; the client runs while the
    // updater fetches it.
    const pid_t first = setuptest::Start(m_inst.bin / "TVR", {});
    ASSERT_TRUE(WaitUntil([&] { return Created() == 1; }, 60000));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(Upgrade() / kPackage) && !UpdaterRuns(); }, 60000));
    EXPECT_TRUE(fs::exists(Upgrade() / "UpGradeConfig.xml"));
    EXPECT_EQ(ReadFile(m_inst.bin / "notes.txt"), "1.0.0.1");
    kill(first, SIGTERM);
    EXPECT_EQ(setuptest::Wait(first), 0);

    // Second start: the package is here and whole; the client hands over.
    const pid_t second = setuptest::Start(m_inst.bin / "TVR", {});
    EXPECT_EQ(setuptest::Wait(second), 0);
    // The restarted client is up to date (it asks again once it runs).
    Answer("NoUpdate", "");
    // The update is known to be done once the updater has started the client
    // again.
    ASSERT_TRUE(WaitUntil([&] { return Created() == 2; }, 60000));
    EXPECT_EQ(ReadFile(m_inst.bin / "notes.txt"), "1.0.0.9");
    EXPECT_EQ(ReadFile(m_inst.bin / "added.txt"), "new");
    EXPECT_FALSE(fs::exists(Upgrade() / kPackage));
    EXPECT_GE(m_server.requests("/download/update/" + std::string(kPackage)).size(), 1u);
}

// The demo reply of the development platform (no MD5) and an installation
// without our marker: the updater would refuse, so the client never hands over
// and simply starts.
TEST_F(EndToEnd, AnUpdateTheUpdaterWouldRefuseIsNotHandedOver) {
    const struct {
        const char* what;
        const char* type;
        bool md5;
        bool marker;
    } cases[] = {
        {"forced, no MD5", "Force", false, true},
        {"upgrade, no MD5", "Upgrade", false, true},
        {"forced, not an installation", "Force", true, false},
        {"silent with its package, not an installation", "Silence", true, false},
    };
    const fs::path package = fs::path(m_server.dataDir()) / "update" / kPackage;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(Upgrade());
        fs::copy_file(package, Upgrade() / kPackage, fs::copy_options::overwrite_existing);
        Answer(c.type, c.md5 ? GetFileMd5(package.wstring()) : "");
        if (!c.marker)
            fs::remove(m_inst.root / setup::kInstallMarkerName);
        const size_t before = Created();
        const pid_t client = setuptest::Start(m_inst.bin / "TVR", {});
        EXPECT_TRUE(WaitUntil([&] { return Created() == before + 1; }, 60000));
        EXPECT_FALSE(UpdaterRuns());
        kill(client, SIGTERM);
        EXPECT_EQ(setuptest::Wait(client), 0);
        EXPECT_EQ(ReadFile(m_inst.bin / "notes.txt"), "1.0.0.1");
        WriteFile(m_inst.root / setup::kInstallMarkerName, "version=1.0.0.1\n");
    }
}

// The client hands over a package that then fails to unpack: the updater starts
// the client again, which finds the updater's note, offers no update this time
// and runs.
TEST_F(EndToEnd, AFailedUpdateBringsTheClientBackWithANote) {
    const fs::path hostile = Upgrade() / kPackage;
    fs::create_directories(Upgrade());
    ASSERT_TRUE(testzip::Write(hostile.string(), {{"bin/notes.txt", "1.0.0.9"}, {"../outside.txt", "x"}}));
    Answer("Silence", GetFileMd5(hostile.wstring()));
    const size_t before = Created();
    m_server.clearRequests();
    const pid_t first = setuptest::Start(m_inst.bin / "TVR", {});
    EXPECT_EQ(setuptest::Wait(first), 0);  // handed over
    ASSERT_TRUE(WaitUntil([&] { return Created() == before + 1; }, 60000));
    EXPECT_FALSE(fs::exists(Upgrade() / "UpdateNotice.txt"));  // taken by the start that shows it
    EXPECT_EQ(m_server.requests("/api/chkversion").size(), 1u);  // that start offered nothing
    EXPECT_FALSE(fs::exists(Upgrade() / kPackage));
    EXPECT_FALSE(fs::exists(m_inst.root.parent_path() / "outside.txt"));
    ASSERT_TRUE(OneClientRuns());  // the restarted client stays (it found no updater running)
    EXPECT_FALSE(UpdaterRuns());

    // The platform goes on offering the package the updater refused: later
    // starts neither hand it over nor download it again.
    setup::ProcessCloser::CloseAllByProgram((m_inst.bin / "TVR").string(), 2000);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const size_t created = Created();
        const pid_t client = setuptest::Start(m_inst.bin / "TVR", {});
        ASSERT_TRUE(WaitUntil([&] { return Created() == created + 1; }, 60000));
        EXPECT_TRUE(UpdaterGone());
        kill(client, SIGTERM);
        EXPECT_EQ(setuptest::Wait(client), 0);
    }
    EXPECT_EQ(m_server.requests("/api/chkversion").size(), 3u);
    EXPECT_TRUE(m_server.requests("/download/update/" + std::string(kPackage)).empty());
    EXPECT_FALSE(fs::exists(Upgrade() / kPackage));
    EXPECT_EQ(ReadFile(m_inst.bin / "notes.txt"), "1.0.0.1");

    // A new package (another MD5) is tried: downloaded while the client runs.
    const fs::path served = fs::path(m_server.dataDir()) / "update" / kPackage;
    Answer("Silence", GetFileMd5(served.wstring()));
    const size_t created = Created();
    const pid_t client = setuptest::Start(m_inst.bin / "TVR", {});
    ASSERT_TRUE(WaitUntil([&] { return Created() == created + 1; }, 60000));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(Upgrade() / kPackage) && UpdaterGone(); }, 60000));
    EXPECT_EQ(m_server.requests("/download/update/" + std::string(kPackage)).size(), 1u);
    kill(client, SIGTERM);
    EXPECT_EQ(setuptest::Wait(client), 0);
}

// A silent update downloads its package once, while the client runs; the next
// start applies it, and nothing of it stays behind, even though the platform
// goes on offering that package (as one that restarted since cannot tell that
// the client has it).
TEST_F(EndToEnd, ASilentPackageIsDownloadedOnceAppliedAndLeavesNothing) {
    m_server.clearRequests();
    const size_t before = Created();
    const pid_t first = setuptest::Start(m_inst.bin / "TVR", {});
    ASSERT_TRUE(WaitUntil([&] { return Created() == before + 1; }, 60000));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(Upgrade() / kPackage) && UpdaterGone(); }, 60000));
    kill(first, SIGTERM);
    EXPECT_EQ(setuptest::Wait(first), 0);

    const pid_t second = setuptest::Start(m_inst.bin / "TVR", {});
    EXPECT_EQ(setuptest::Wait(second), 0);  // handed over
    // The updater applies the package and starts the client, which is offered
    // the same package again.
    ASSERT_TRUE(WaitUntil([&] { return Created() == before + 2; }, 60000));
    EXPECT_EQ(ReadFile(m_inst.bin / "notes.txt"), "1.0.0.9");
    EXPECT_EQ(m_server.requests("/api/chkversion").size(), 3u);
    EXPECT_TRUE(UpdaterGone());
    EXPECT_EQ(m_server.requests("/download/update/" + std::string(kPackage)).size(), 1u);
    EXPECT_FALSE(fs::exists(Upgrade() / kPackage));
    EXPECT_TRUE(OneClientRuns());
}

// The platform builds its update from a program folder (here one whose eula is
// new) and offers it for a manual update: the client writes the manifest and
// runs; playing the main window's part, the test closes it and starts the
// updater, which downloads the package over HTTPS, checks its MD5, applies it
// over the installation and starts the client again, which the platform no
// longer offers an update.
TEST_F(EndToEnd, ThePlatformsOwnPackageIsAppliedAndTheClientComesBack) {
    const fs::path next = NextBuild("next-build");
    WriteFile(next / "settings.ini", "StoreHost=https://nowhere.invalid\n");  // the deployment's own: not packed
    WriteFile(m_inst.bin / "eula.rtf", "the old eula");
    fs::copy(setuptest::BuildBin() / "skin", m_inst.bin / "skin", fs::copy_options::recursive);  // the window's
    WriteFile(m_inst.bin / "settings.ini", "; this deployment's\n");
    ASSERT_NO_FATAL_FAILURE(OfferBuild(next, "ManualUpdate"));
    const fs::path served = fs::path(m_server.dataDir()) / "update" / kPackage;
    ASSERT_TRUE(fs::exists(served));

    const size_t before = Created();
    const pid_t client = setuptest::Start(m_inst.bin / "TVR", {});
    ASSERT_TRUE(WaitUntil([&] { return Created() == before + 1; }, 60000));
    const std::string manifest = ReadFile(Upgrade() / "UpGradeConfig.xml");
    EXPECT_NE(manifest.find("<MD5>" + GetFileMd5(served.wstring()) + "</MD5>"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("<FileSize>" + std::to_string(fs::file_size(served)) + "</FileSize>"), std::string::npos);
    EXPECT_NE(manifest.find("<Url>" + m_server.httpsBase() + "/download/update/" + kPackage + "</Url>"),
              std::string::npos);
    kill(client, SIGTERM);
    EXPECT_EQ(setuptest::Wait(client), 0);

    const pid_t updater = setuptest::Start(m_inst.bin / "TvrUpdate", {"|" + Upgrade().string() + "/|"});
    EXPECT_EQ(setuptest::Wait(updater, 120000), 0);
    EXPECT_EQ(ReadFile(m_inst.bin / "eula.rtf"), "the new build's eula")
        << ReadFile(setuptest::Home() / ".local/state/tolvaren/Log/TvrUpgrade.log");
    EXPECT_EQ(ReadFile(m_inst.bin / "settings.ini"), "; this deployment's\n");
    ASSERT_TRUE(WaitUntil([&] { return Created() == before + 2; }, 60000));
    EXPECT_FALSE(fs::exists(Upgrade() / "UpGradeConfig.xml"));
    EXPECT_FALSE(fs::exists(Upgrade() / kPackage));
    EXPECT_FALSE(fs::exists(Upgrade() / "UpdateNotice.txt"));
    // The client that came back was offered nothing, and runs.
    ASSERT_TRUE(WaitUntil([&] { return m_server.requests("/api/chkversion").size() >= 2; }, 60000));
    EXPECT_TRUE(OneClientRuns());
    EXPECT_EQ(m_server.requests("/download/update/" + std::string(kPackage)).size(), 1u);
}

// The main window hands a manual update over and closes; the updater gives it
// up (it refuses it, or its package is not the one named) while the client is
// still closing. Whatever the reason, the updater starts the client again once
// it has ended. First of all the package this installation already has: the
// platform's own, applied here by an earlier manual update and offered again.
TEST_F(EndToEnd, AClientThatHandedOverIsBackWhateverTheUpdaterDecides) {
    const fs::path next = NextBuild("next-build");
    fs::copy(setuptest::BuildBin() / "skin", m_inst.bin / "skin", fs::copy_options::recursive);  // the window's
    ASSERT_NO_FATAL_FAILURE(OfferBuild(next, "ManualUpdate"));
    const fs::path served = fs::path(m_server.dataDir()) / "update" / kPackage;
    const std::string url = m_server.httpsBase() + "/download/update/" + kPackage;
    const std::string md5 = GetFileMd5(served.wstring());
    const fs::path manifest = Upgrade() / "UpGradeConfig.xml";
    {
        const size_t before = Created();
        const pid_t client = setuptest::Start(m_inst.bin / "TVR", {});
        ASSERT_TRUE(WaitUntil([&] { return Created() == before + 1 && fs::exists(manifest); }, 60000));
        kill(client, SIGTERM);
        EXPECT_EQ(setuptest::Wait(client), 0);
        const pid_t updater = setuptest::Start(m_inst.bin / "TvrUpdate", {"|" + Upgrade().string() + "/|"});
        EXPECT_EQ(setuptest::Wait(updater, 120000), 0);
        ASSERT_EQ(ReadFile(m_inst.bin / "eula.rtf"), "the new build's eula")
            << ReadFile(setuptest::Home() / ".local/state/tolvaren/Log/TvrUpgrade.log");
        ASSERT_TRUE(WaitUntil([&] { return Created() == before + 2; }, 60000));
        ASSERT_TRUE(setup::ProcessCloser::CloseAllByProgram((m_inst.bin / "TVR").string(), 10000));
    }
    const auto writeManifest = [&](const std::string& type, const std::string& packageUrl,
                                   const std::string& packageMd5) {
        WriteFile(manifest, "<Upgrade><UpdateContent></UpdateContent><FileSize>" +
                                std::to_string(fs::file_size(served)) + "</FileSize><UpdateType>" + type +
                                "</UpdateType><Url>" + packageUrl + "</Url><MD5>" + packageMd5 +
                                "</MD5><Version>1.0.0.9</Version></Upgrade>");
    };
    const std::string other(32, 'e');
    const struct {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"applied to this installation", [&] { writeManifest("ManualUpdate", url, md5); }},
        {"applied to this installation, forced", [&] { writeManifest("Force", url, md5); }},
        {"refused before",
         [&] {
             WriteFile(Upgrade() / "Packages.txt", ReadFile(Upgrade() / "Packages.txt") + "refused " + other + "\n");
             writeManifest("ManualUpdate", url, other);
         }},
        {"not HTTPS", [&] { writeManifest("ManualUpdate", "http" + url.substr(5), md5); }},
        {"no MD5", [&] { writeManifest("ManualUpdate", url, ""); }},
        {"not an installation",
         [&] {
             fs::remove(m_inst.root / setup::kInstallMarkerName);
             writeManifest("ManualUpdate", url, md5);
         }},
        {"the package is not the one named", [&] { writeManifest("ManualUpdate", url, std::string(32, 'c')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = Created();
        const pid_t client = setuptest::Start(m_inst.bin / "TVR", {});
        ASSERT_TRUE(WaitUntil([&] { return Created() == before + 1; }, 60000));
        c.arrange();
        const pid_t updater = setuptest::Start(m_inst.bin / "TvrUpdate", {"|" + Upgrade().string() + "/|"});
        // The updater has given the update up once the manifest is gone and its
        // lock is free; the client is closing only now.
        ASSERT_TRUE(WaitUntil([&] { return !fs::exists(manifest) && !UpdaterRuns(); }, 60000))
            << ReadFile(setuptest::Home() / ".local/state/tolvaren/Log/TvrUpgrade.log");
        kill(client, SIGTERM);
        EXPECT_EQ(setuptest::Wait(client), 0);
        EXPECT_EQ(setuptest::Wait(updater, 60000), 0);
        ASSERT_TRUE(WaitUntil([&] { return Created() == before + 2; }, 60000))
            << ReadFile(setuptest::Home() / ".local/state/tolvaren/Log/TvrUpgrade.log");
        const std::string record = ReadFile(m_record);
        EXPECT_NE(record.rfind("create:-afterupdate"), std::string::npos) << record;
        EXPECT_TRUE(OneClientRuns());
        EXPECT_EQ(ReadFile(m_inst.bin / "eula.rtf"), "the new build's eula");
        ASSERT_TRUE(setup::ProcessCloser::CloseAllByProgram((m_inst.bin / "TVR").string(), 10000));
        WriteFile(m_inst.root / setup::kInstallMarkerName, "version=1.0.0.1\n");
        fs::remove(Upgrade() / "UpdateNotice.txt");
    }
    // The package this installation has was never downloaded again.
    EXPECT_EQ(m_server.requests("/download/update/" + std::string(kPackage)).size(), 3u);
}

// The run command's set-up: the client runs from an installation made from a
// build's output by scripts/make-installation.sh. The platform's own package is
// applied to that installation; the build folder is left as it was, so its
// next build has no work, and the next set-up keeps the update's files.
TEST_F(EndToEnd, AnUpdateOfTheRunCommandsInstallationLeavesTheBuildWithNoWork) {
    // A build folder: the program folder the installation above is made of,
    // its list of installed files and a build graph in which every output is
    // older than its inputs once any program or library is written again.
    const fs::path build = setuptest::Home() / "run-build";
    fs::copy(setuptest::BuildBin() / "skin", m_inst.bin / "skin", fs::copy_options::recursive);
    WriteFile(m_inst.bin / "eula.rtf", "the build's eula");
    fs::create_directories(build);
    fs::copy(m_inst.bin, build / "bin", fs::copy_options::recursive);
    std::string list, inputs;
    for (const auto& entry : fs::directory_iterator(build / "bin")) {
        const std::string name = entry.path().filename().string();
        list += entry.is_directory() ? "bin/" + name + "/\n" : "bin/" + name + "\n";
        if (!entry.is_directory()) inputs += " bin/" + name;
    }
    WriteFile(build / "installed-files.txt", list);
    WriteFile(build / "build.ninja", "rule stamp\n  command = touch $out\nbuild linked.stamp: stamp" + inputs + "\n");
    const std::string source = std::getenv("TVR_SOURCE_DIR");
    const auto run = [](const std::string& command) {
        std::string out;
        if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
            char block[512];
            for (size_t n; (n = fread(block, 1, sizeof block, p)) > 0;) out.append(block, n);
            pclose(p);
        }
        return out;
    };
    ASSERT_NE(run("ninja -C '" + build.string() + "'").find("linked.stamp"), std::string::npos);
    const fs::path inst = setuptest::Home() / "run-installation";
    const std::string makeInstallation =
        "bash '" + source + "/scripts/make-installation.sh' '" + build.string() + "' '" + inst.string() + "'";
    ASSERT_NE(run(makeInstallation), "0\n");
    ASSERT_TRUE(fs::exists(inst / ".tolvaren-install"));
    // A client of this installation left by a failed step does not outlive the test.
    struct CloseClients {
        fs::path program;
        ~CloseClients() { setup::ProcessCloser::CloseAllByProgram(program.string(), 2000); }
    } closeClients{inst / "bin/TVR"};

    // The platform offers a next build's package; the client asks, the
    // updater applies it to the installation and starts the client again.
    const fs::path next = NextBuild("run-next-build");
    ASSERT_NO_FATAL_FAILURE(OfferBuild(next, "ManualUpdate"));
    const size_t before = Created();
    const pid_t client = setuptest::Start(inst / "bin/TVR", {});
    ASSERT_TRUE(WaitUntil([&] { return Created() == before + 1; }, 60000));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(Upgrade() / "UpGradeConfig.xml"); }, 60000));
    kill(client, SIGTERM);
    EXPECT_EQ(setuptest::Wait(client), 0);
    const pid_t updater = setuptest::Start(inst / "bin/TvrUpdate", {"|" + Upgrade().string() + "/|"});
    EXPECT_EQ(setuptest::Wait(updater, 120000), 0);
    ASSERT_EQ(ReadFile(inst / "bin/eula.rtf"), "the new build's eula")
        << ReadFile(setuptest::Home() / ".local/state/tolvaren/Log/TvrUpgrade.log");
    ASSERT_TRUE(WaitUntil([&] { return Created() == before + 2; }, 60000));

    // The build is as it was: nothing to build, its files untouched.
    EXPECT_EQ(ReadFile(build / "bin/eula.rtf"), "the build's eula");
    EXPECT_NE(run("ninja -n -C '" + build.string() + "'").find("no work to do"), std::string::npos);
    // The next set-up copies nothing and keeps what the update put there.
    EXPECT_EQ(run(makeInstallation), "0\n");
    EXPECT_EQ(ReadFile(inst / "bin/eula.rtf"), "the new build's eula");
}

// Runs a shell command line; its standard output, or "" when it failed.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char block[512];
        size_t n = 0;
        while ((n = fread(block, 1, sizeof block, p)) > 0)
            out.append(block, n);
        if (pclose(p) != 0)
            return {};
    }
    return out;
}

// The visible update window (510 x 360) of the process pid on the X display, or "".
std::string UpdateWindowOf(pid_t pid) {
    std::istringstream ids(Output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    for (std::string id; std::getline(ids, id);) {
        const std::string shape = Output("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
        if (shape.find("WIDTH=510\n") != std::string::npos && shape.find("HEIGHT=360\n") != std::string::npos)
            return id;
    }
    return {};
}

// The X window id as the X server shows it, written to <GRAB_DIR>/<name>.png
// once it holds a picture (more than one colour). The test process connects to
// the X server only for this.
void GrabXWindow(const std::string& id, const std::string& name) {
    // One application object for every grab of the test program, kept to the
    // end (destroyed after main it would outlive the platform's own objects).
    static int argc = 1;
    static char program[] = "updater_end_to_end_tests";
    static char* argv[] = {program, nullptr};
    static QGuiApplication* const app = new QGuiApplication(argc, argv);
    (void)app;
    QImage shot;
    const auto painted = [&] {
        QScreen* screen = QGuiApplication::primaryScreen();
        shot = screen ? screen->grabWindow(static_cast<WId>(std::stoul(id))).toImage() : QImage();
        if (shot.isNull())
            return false;
        const QRgb first = shot.pixel(0, 0);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != first)
                    return true;
        return false;
    };
    EXPECT_TRUE(WaitUntil(painted, 30000)) << name;
    fs::create_directories(GRAB_DIR);
    EXPECT_TRUE(shot.save(QString::fromStdString((fs::path(GRAB_DIR) / (name + ".png")).string()), "PNG")) << name;
}

// On a real X server with a pointer: the platform offers a forced update of
// its own package; the client hands over at start and ends, the updater shows
// its forced prompt, the user clicks "立即更新", and the updater downloads,
// checks and applies the package and starts the client again, which the
// platform no longer offers an update.
TEST_F(EndToEnd, AForcedUpdateIsTakenByItsButtonAndTheClientComesBack) {
    if (!getenv("DISPLAY") || Output("command -v xdotool").empty())
        GTEST_SKIP() << "needs an X server and xdotool (the x11 variant of this program)";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const fs::path next = NextBuild("next-build");
    WriteFile(m_inst.bin / "eula.rtf", "the old eula");
    fs::copy(setuptest::BuildBin() / "skin", m_inst.bin / "skin", fs::copy_options::recursive);
    ASSERT_NO_FATAL_FAILURE(OfferBuild(next, "Force"));

    // The client hands over and ends without building its main window.
    const size_t before = Created();
    const pid_t client = setuptest::Start(m_inst.bin / "TVR", {});
    EXPECT_EQ(setuptest::Wait(client), 0);
    EXPECT_EQ(Created(), before);
    pid_t updater = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto found = setup::ProcessCloser::FindByProgram((m_inst.bin / "TvrUpdate").string());
            updater = found.empty() ? 0 : found.front();
            return updater != 0;
        },
        60000));
    std::string window;
    ASSERT_TRUE(WaitUntil([&] { return !(window = UpdateWindowOf(updater)).empty(); }, 60000))
        << ReadFile(setuptest::Home() / ".local/state/tolvaren/Log/TvrUpgrade.log");
    EXPECT_EQ(ReadFile(m_inst.bin / "eula.rtf"), "the old eula");  // nothing before the user agrees
    // The name a task bar and a window list show.
    EXPECT_EQ(Output("xdotool getwindowname " + window), "更新进度\n");
    GrabXWindow(window, "update-forced-x11");

    // "立即更新" in the forced view: its place comes from the window's layout
    // (the view at 30,30, 450 x 300; its bottom row of 36 pixels 16 above the
    // view's end; the button 100 wide after the row's stretch and a gap of 16).
    const int x = 30 + (450 - 100 - 100 - 20 - 3 * 16) + 16 + 50;
    const int y = 330 - 16 - 18;
    // A click the window was not ready for is given again once it is clear it was missed.
    const std::string click =
        "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        ASSERT_EQ(system(click.c_str()), 0);
        started = WaitUntil([&] { return !m_server.requests("/download/update/" + std::string(kPackage)).empty(); },
                            15000);
    }
    ASSERT_TRUE(started) << ReadFile(setuptest::Home() / ".local/state/tolvaren/Log/TvrUpgrade.log");

    ASSERT_TRUE(WaitUntil([&] { return ReadFile(m_inst.bin / "eula.rtf") == "the new build's eula"; }, 120000))
        << ReadFile(setuptest::Home() / ".local/state/tolvaren/Log/TvrUpgrade.log");
    ASSERT_TRUE(WaitUntil([&] { return Created() == before + 1; }, 60000));
    EXPECT_FALSE(fs::exists(Upgrade() / "UpGradeConfig.xml"));
    EXPECT_FALSE(fs::exists(Upgrade() / "UpdateNotice.txt"));
    ASSERT_TRUE(WaitUntil([&] { return m_server.requests("/api/chkversion").size() >= 2; }, 60000));
    EXPECT_TRUE(OneClientRuns());
    EXPECT_EQ(m_server.requests("/download/update/" + std::string(kPackage)).size(), 1u);
}

// A swap of the real client's installation killed right after its program
// folder was exchanged: the new folder is in place, the journal not committed.
// The client started next puts the old folder back before it loads anything
// more, starts again from it and runs on one version: every file it has mapped
// from the installation is the program folder's own, none a private folder's
// or a replaced (deleted) file.
TEST_F(EndToEnd, AClientStartedAfterAKilledSwapRunsOneWholeVersion) {
    Answer("NoUpdate", "");
    // A library of another build: here the same bytes in a new file.
    const fs::path notes = m_inst.bin / "notes.txt";
    ASSERT_TRUE(setuptest::KillSwapOnceInPlace(
        m_inst.root, {"bin/notes.txt", "bin/libTvrComm.so"},
        [&](const std::string& rel, const fs::path& path) {
            if (rel == "bin/notes.txt")
                WriteFile(path, "1.0.0.9");
            else
                fs::copy_file(m_inst.bin / "libTvrComm.so", path);
        },
        [notes] { return ReadFile(notes) == "1.0.0.9"; }));
    ASSERT_EQ(ReadFile(m_inst.bin / "notes.txt"), "1.0.0.9");
    ASSERT_TRUE(fs::exists(m_inst.root / setup::StagedSwap::kJournalName));

    const size_t created = Created();
    const pid_t client = setuptest::Start(m_inst.bin / "TVR", {});
    ASSERT_TRUE(WaitUntil([&] { return Created() == created + 1; }, 60000));
    EXPECT_EQ(ReadFile(m_inst.bin / "notes.txt"), "1.0.0.1");
    // The client started again says why in its log.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return ClientLog().find("an update of " + m_inst.root.string() +
                                    " that a killed program had left halfway was undone; the program started again") !=
                   std::string::npos;
        },
        30000))
        << ClientLog();
    for (const auto& entry : fs::directory_iterator(m_inst.root))
        EXPECT_EQ(entry.path().filename().string().find(".tvr-"), std::string::npos) << entry.path();
    std::istringstream maps(ReadFile("/proc/" + std::to_string(client) + "/maps"));
    std::set<std::string> mapped;
    for (std::string line; std::getline(maps, line);)
        if (const size_t at = line.find(m_inst.root.string()); at != std::string::npos)
            mapped.insert(line.substr(at));
    EXPECT_EQ(mapped.count((m_inst.bin / "libTvrComm.so").string()), 1u);
    EXPECT_EQ(mapped.count((m_inst.bin / "libTvrAppCore.so").string()), 1u);
    for (const std::string& file : mapped)
        EXPECT_EQ(file.rfind((m_inst.bin / "").string(), 0) == 0 && file.find(" (deleted)") == std::string::npos, true)
            << file;
    kill(client, SIGTERM);
    EXPECT_EQ(setuptest::Wait(client), 0);
}

// The home with the install marker is still no installation of ours, and the
// start of a program in it recovers nothing there: a folder named like a
// swap's private folder stays, and a journal that would put an older file back
// over the user's is not followed. (The system folders are refused by their
// place alone, the same test: their marker is not this test's to write.)
TEST(StartInAFolderOfNoInstallation, TheHomeWithAMarkerIsNeitherRecoveredNorCleaned) {
    const fs::path home = setuptest::Home();
    // The programs in the home's bin/, as if the home were the installation.
    fs::create_directories(home / "bin");
    for (const char* file : {"TVR", "TvrUpdate", "libHttpPorter.so", "libTvrComm.so", "libTvrDuiLib.so"})
        fs::copy_file(setuptest::BuildBin() / file, home / "bin" / file, fs::copy_options::overwrite_existing);
    WriteFile(home / setup::kInstallMarkerName, "version=1.0.0.1\n");
    const auto plant = [&] {
        WriteFile(home / "precious.txt", "the user's newest");
        WriteFile(home / ".tvr-backup-planted" / "precious.txt", "an older file");
        WriteFile(home / ".tvr-next-planted" / "bin" / "kept.txt", "kept");
        WriteFile(home / setup::StagedSwap::kJournalName,
                  "staging .tvr-staging-planted\nbackup .tvr-backup-planted\nnext .tvr-next-planted\n"
                  "file 1 precious.txt\n");
    };
    const auto planted = [&] {
        std::map<std::string, std::string> files;
        for (const char* rel : {"precious.txt", ".tvr-backup-planted/precious.txt", ".tvr-next-planted/bin/kept.txt",
                                setup::StagedSwap::kJournalName})
            files[rel] = fs::exists(home / rel) ? ReadFile(home / rel) : "(gone)";
        return files;
    };
    plant();
    const auto before = planted();
    // Both run to their end: the updater with nothing to do (0), the client
    // without its core library (1).
    for (const auto& [program, code] : {std::pair{"TvrUpdate", 0}, std::pair{"TVR", 1}}) {
        SCOPED_TRACE(program);
        plant();
        EXPECT_EQ(setuptest::Run(home / "bin" / program, {}), code);
        EXPECT_EQ(planted(), before);
        EXPECT_FALSE(fs::exists(home / setup::SwapLock::kFileName));
    }
    for (const char* rel : {".tvr-backup-planted", ".tvr-next-planted", "bin", setup::kInstallMarkerName, "precious.txt",
                            setup::StagedSwap::kJournalName})
        fs::remove_all(home / rel);
}

// The recovery at start put the old program folder back under the client,
// whose old program cannot be started (its file lost its execute bits): the
// client does not go on as the new program with the old libraries; it ends
// with 1 and starts nothing.
TEST_F(EndToEnd, AClientThatCannotStartItselfAgainEnds) {
    Answer("NoUpdate", "");
    const fs::path program = m_inst.bin / "TVR";
    ASSERT_TRUE(setuptest::KillSwapOfAProgramThatCannotStartAgain(m_inst, "TVR"));
    const size_t created = Created();
    EXPECT_EQ(setuptest::Run(program, {}, 30000), 1);
    EXPECT_FALSE(setuptest::Executable(program));  // the old one is back
    EXPECT_EQ(Created(), created);
    EXPECT_NE(ClientLog().find("/bin/TVR again: Permission denied; not started"), std::string::npos) << ClientLog();
}

// Started while a set-up program holds the installation, the client does not
// start (it would load from a folder about to change) and says so in its log
// as well as on the terminal.
TEST_F(EndToEnd, AClientStartedWhileASetUpProgramWorksSaysSoInItsLog) {
    Answer("NoUpdate", "");
    std::unique_ptr<setup::SwapLock> held;
    ASSERT_EQ(setup::SwapLock::Acquire(m_inst.root.string(), 0, held), setup::SwapLock::Result::Acquired);
    const size_t created = Created();
    EXPECT_EQ(setuptest::Run(m_inst.bin / "TVR", {}, 30000), 0);
    EXPECT_EQ(Created(), created);
    EXPECT_NE(ClientLog().find("another set-up program is changing " + m_inst.root.string() + "; not started"),
              std::string::npos)
        << ClientLog();
}

// On a real X server: the user accepted a manual update, and the main window
// started the updater while the client was still closing (here a stand-in
// that only ends when killed, so closing it takes the closer's whole wait).
// The updater's progress window is on screen from the start and stays drawn
// while the package is applied: taken off the screen and put back while the
// client is still being closed, it draws itself again. The client comes back
// told that the updater started it, so that it shows its frame signed in.
TEST_F(EndToEnd, AManualUpdateShowsItsProgressWindowOnX11) {
    if (!getenv("DISPLAY") || Output("command -v xdotool").empty())
        GTEST_SKIP() << "needs an X server and xdotool (the x11 variant of this program)";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const fs::path next = NextBuild("next-build");
    // A package big enough that unpacking it is seen.
    std::string bulk(24 * 1024 * 1024, '\0');
    for (size_t i = 0; i < bulk.size(); ++i)
        bulk[i] = static_cast<char>((i * 2654435761u) >> 13);
    WriteFile(next / "libTvrChromeEngine.so", bulk);
    WriteFile(m_inst.bin / "eula.rtf", "the old eula");
    fs::copy(setuptest::BuildBin() / "skin", m_inst.bin / "skin", fs::copy_options::recursive);
    ASSERT_NO_FATAL_FAILURE(OfferBuild(next, "ManualUpdate"));
    const fs::path served = fs::path(m_server.dataDir()) / "update" / kPackage;

    // The client's start writes the manual update's manifest (the main
    // window's check would write the same) and runs.
    const size_t before = Created();
    const pid_t client = setuptest::Start(m_inst.bin / "TVR", {});
    ASSERT_TRUE(WaitUntil([&] { return Created() == before + 1; }, 60000));
    kill(client, SIGTERM);
    EXPECT_EQ(setuptest::Wait(client), 0);
    ASSERT_TRUE(fs::exists(Upgrade() / "UpGradeConfig.xml"));

    // The client, still closing when the updater starts.
    fs::copy_file(FAKE_TVR_PATH, m_inst.bin / "TVR", fs::copy_options::overwrite_existing);
    const fs::path marker = setuptest::Home() / "closing-client";
    fs::remove(marker);
    setenv("FAKE_TVR_MARKER", marker.c_str(), 1);
    setenv("FAKE_TVR_MODE", "ignore", 1);
    const pid_t closing = setuptest::Start(m_inst.bin / "TVR", {});
    ASSERT_TRUE(WaitUntil([&] { return !setuptest::MarkerPids(marker).empty(); }));
    unsetenv("FAKE_TVR_MODE");

    const pid_t updater = setuptest::Start(m_inst.bin / "TvrUpdate", {"|" + Upgrade().string() + "/|"});
    std::string window;
    ASSERT_TRUE(WaitUntil([&] { return !(window = UpdateWindowOf(updater)).empty(); }, 60000))
        << ReadFile(setuptest::Home() / ".local/state/tolvaren/Log/TvrUpgrade.log");
    GrabXWindow(window, "update-manual-x11");
    // The package is whole: the updater now applies it, closing the client first.
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code ec;
            return fs::file_size(Upgrade() / kPackage, ec) == fs::file_size(served);
        },
        60000));
    ASSERT_EQ(setuptest::MarkerPids(marker).size(), 1u);
    const auto closingRuns = [&] {
        return !setup::ProcessCloser::FindByProgram((m_inst.bin / "TVR").string()).empty();
    };
    ASSERT_TRUE(closingRuns()) << "the client was closed before the window could be checked";
    ASSERT_EQ(system(("xdotool windowunmap --sync " + window + " windowmap --sync " + window).c_str()), 0);
    GrabXWindow(window, "update-manual-applying-x11");
    EXPECT_TRUE(closingRuns()) << "the window was drawn only once the client had gone";
    EXPECT_EQ(setuptest::Wait(closing, 30000), -1000);  // killed by the closer
    EXPECT_EQ(setuptest::Wait(updater, 120000), 0);

    EXPECT_EQ(ReadFile(m_inst.bin / "eula.rtf"), "the new build's eula");
    ASSERT_TRUE(WaitUntil([&] { return Created() == before + 2; }, 60000));
    EXPECT_NE(ReadFile(m_record).find("create:-afterupdate"), std::string::npos) << ReadFile(m_record);
    EXPECT_FALSE(fs::exists(Upgrade() / kPackage));
}

}  // namespace
