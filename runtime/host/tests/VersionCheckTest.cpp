// The start-up version check of the real TVR program against the development
// platform server, for each update type; a fake updater records how it was started.
#include "DevPlatformProcess.h"
#include "HostHarness.h"
#include "host/FileMd5.h"
#include "host/UpdateReadiness.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace hosttest;

namespace {

const std::string kMainWnd = "libTvrTestMainWnd.so";

class VersionCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = std::make_unique<devplatform::DevPlatformProcess>();
        ASSERT_TRUE(s_server->start()) << s_server->lastError();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        ASSERT_TRUE(s_server && s_server->running());
        s_server->clearFaults();
        s_server->clearRequests();
        run = std::make_unique<HostRun>();
        run->Link(FIXTURE_MAINWND, kMainWnd);
        run->Link(FIXTURE_UPDATER, "TvrUpdate");
        run->ManifestOf({"libTvrMainCore.so", kMainWnd});
        // HTTPS against the server's test authority, as a deployment would.
        run->Settings({{"StoreHost", s_server->httpsBase()}, {"CaFile", s_server->caFile()}});
        // The program folder's parent is an installation of ours, which an update
        // may replace.
        WriteFile(run->root() + "/.tolvaren-install", "version=1.0.0.1\n");
    }

    void Answer(const std::string& type, const std::string& md5 = "0123456789abcdef0123456789abcdef") {
        Json::Value data;
        data["update_type"] = type;
        data["version"] = "1.0.0.9";
        data["update_content"] = "\xe4\xbf\xae\xe5\xa4\x8d";
        data["file"] = s_server->httpsBase() + "/download/update/TvrUpdatePackage.zip";
        data["filemd5"] = md5;
        data["filesize"] = "2048";
        Json::Value patch;
        patch["code"] = 1;
        patch["data"] = data;
        ASSERT_TRUE(s_server->setData("version_check", patch));
    }

    std::string UpgradeFolder() const { return run->stateDir() + "/Upgrade/"; }
    std::string ManifestText() const { return ReadFile(UpgradeFolder() + "UpGradeConfig.xml"); }
    std::vector<std::string> UpdaterArgs() const {
        std::vector<std::string> lines;
        std::ifstream in(run->bin() + "/updater.record");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool WaitForUpdater() const {
        return WaitUntil([&] { return UpdaterArgs().size() >= 2; }, 30000);
    }
    // Starts the client, waits for its main window and closes it again.
    void ExpectNormalStart() {
        const pid_t pid = run->Start();
        ASSERT_TRUE(run->WaitForRecord("create:")) << run->AllOutput();
        ::kill(pid, SIGTERM);
        const Outcome o = run->Wait(pid);
        EXPECT_TRUE(o.exited && o.code == 0) << o << run->AllOutput();
    }

    static std::unique_ptr<devplatform::DevPlatformProcess> s_server;
    std::unique_ptr<HostRun> run;
};

std::unique_ptr<devplatform::DevPlatformProcess> VersionCheck::s_server;

TEST_F(VersionCheck, NoUpdateStartsNormally) {
    Answer("NoUpdate");
    ExpectNormalStart();
    EXPECT_FALSE(fs::exists(UpgradeFolder() + "UpGradeConfig.xml"));
    EXPECT_TRUE(UpdaterArgs().empty());
    const Json::Value requests = s_server->requests("/api/chkversion");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["scheme"].asString(), "https");
    EXPECT_EQ(requests[0]["query"]["version"].asString(), TVR_VERSION_STRING) << requests[0];
    EXPECT_EQ(requests[0]["query"]["checktype"].asString(), "autocheck");
    EXPECT_EQ(requests[0]["headers"]["User-Agent"].asString(), "Tvr-Browser/v1.0");
}

TEST_F(VersionCheck, ManualUpdateWritesTheManifestOnly) {
    Answer("ManualUpdate");
    ExpectNormalStart();
    EXPECT_EQ(ManifestText(),
              "<Upgrade>\n"
              "    <UpdateContent>\xe4\xbf\xae\xe5\xa4\x8d</UpdateContent>\n"
              "    <FileSize>2048</FileSize>\n"
              "    <UpdateType>ManualUpdate</UpdateType>\n"
              "    <Url>" + s_server->httpsBase() + "/download/update/TvrUpdatePackage.zip</Url>\n"
              "    <MD5>0123456789abcdef0123456789abcdef</MD5>\n"
              "    <Version>1.0.0.9</Version>\n"
              "</Upgrade>\n");
    EXPECT_TRUE(UpdaterArgs().empty());
}

TEST_F(VersionCheck, TakingOverTypesStartTheUpdaterAndExit) {
    for (const char* type : {"Force", "Upgrade"}) {
        SetUp();
        Answer(type);
        const Outcome o = run->Run();
        EXPECT_TRUE(o.exited && o.code == 0) << type << ": " << o << run->AllOutput();
        EXPECT_FALSE(run->Recorded("loaded:mainwnd")) << type;
        ASSERT_TRUE(WaitForUpdater()) << type;
        EXPECT_EQ(UpdaterArgs(), (std::vector<std::string>{"argc:1", "|" + UpgradeFolder() + "|"})) << type;
        EXPECT_NE(ManifestText().find(std::string("<UpdateType>") + type + "</UpdateType>"), std::string::npos);
    }
}

// Replies the client must not act on: a type it does not know, and any update
// offered over plain HTTP (its package address and MD5 could be anybody's).
TEST_F(VersionCheck, UpdatesItMustNotTrustOfferNothing) {
    struct Case {
        const char* what;
        const char* type;
        bool overHttp;
    } cases[] = {
        {"unknown type", "SomethingNew", false},
        {"forced, over HTTP", "Force", true},
        {"manual, over HTTP", "ManualUpdate", true},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.overHttp)
            run->Settings({{"StoreHost", s_server->httpBase()}, {"CaFile", s_server->caFile()}});
        Answer(c.type);
        ExpectNormalStart();
        EXPECT_EQ(s_server->requests("/api/chkversion").size(), 1u) << c.what;
        EXPECT_TRUE(UpdaterArgs().empty()) << c.what;
        EXPECT_FALSE(fs::exists(UpgradeFolder() + "UpGradeConfig.xml")) << c.what;
    }
}

// The updater would refuse these after the hand-over; the client does not close
// for them and starts as if nothing were offered (the development platform's demo
// reply has no MD5).
TEST_F(VersionCheck, UpdatesTheUpdaterWouldRefuseAreNotHandedOver) {
    struct Case {
        const char* what;
        const char* type;
        const char* md5;
        bool installed;
    } cases[] = {
        {"forced, no MD5", "Force", "", true},
        {"upgrade, MD5 of 31 digits", "Upgrade", "0123456789abcdef0123456789abcde", true},
        {"forced, not an installation", "Force", "0123456789abcdef0123456789abcdef", false},
        {"silent, not an installation", "Silence", "0123456789abcdef0123456789abcdef", false},
    };
    for (const Case& c : cases) {
        SetUp();
        if (!c.installed)
            fs::remove(run->root() + "/.tolvaren-install");
        Answer(c.type, c.md5);
        ExpectNormalStart();
        EXPECT_EQ(s_server->requests("/api/chkversion").size(), 1u) << c.what;
        EXPECT_TRUE(UpdaterArgs().empty()) << c.what;
    }
}

// An updater that refused or failed left a note and started the client again:
// that start offers no update (the same update would fail again) and the note is
// taken, so the next start asks again.
TEST_F(VersionCheck, AStartAfterAFailedUpdateOffersNothingOnce) {
    Answer("Force");
    fs::create_directories(UpgradeFolder());
    WriteFile(UpgradeFolder() + "UpdateNotice.txt", "\xe6\x9b\xb4\xe6\x96\xb0\xe5\xa4\xb1\xe8\xb4\xa5\xef\xbc\x81");
    ExpectNormalStart();
    EXPECT_EQ(s_server->requests("/api/chkversion").size(), 0u);
    EXPECT_TRUE(UpdaterArgs().empty());
    EXPECT_FALSE(fs::exists(UpgradeFolder() + "UpdateNotice.txt"));
    const Outcome o = run->Run();
    EXPECT_TRUE(o.exited && o.code == 0) << o << run->AllOutput();
    EXPECT_TRUE(WaitForUpdater());
}

// What the updater noted of a package, and a package a silent download left
// behind, decide the hand-over: a package it could not unpack, or one it
// applied to this installation already, is not handed over again (whatever the
// type) and its file goes; a package with another MD5 is, and so is one applied
// to another installation, to this one before it was installed anew, or noted
// before the installation was kept; a leftover package that the offer no
// longer names goes at the start that learns so, and the log says so at the
// shipped log level.
TEST_F(VersionCheck, ThePackageMemoryAndLeftoversDecideTheHandOver) {
    const std::string offered = "0123456789abcdef0123456789abcdef";
    // How the memory names this installation: as it is now, or as it was before
    // its client program was installed anew.
    enum class Applied { No, Here, HereThenReinstalled };
    struct Case {
        const char* what;
        const char* type;
        std::string memory;       // Packages.txt
        std::string leftover;     // a package file already in the upgrade folder ("" none)
        std::string previousUrl;  // the manifest of the last offer ("" none)
        bool handedOver;
        bool leftoverStays;
        Applied applied = Applied::No;  // a line "applied <offered> <this installation>" after memory
        const char* saidDropped = nullptr;  // the log's line of a dropped download, in part
    } cases[] = {
        {"forced, refused before", "Force", "refused " + offered + "\n", "TvrUpdatePackage.zip", "", false, false},
        {"silent, refused before (upper case)", "Silence", "refused 0123456789ABCDEF0123456789ABCDEF\n",
         "TvrUpdatePackage.zip", "", false, false},
        {"silent, applied to this installation", "Silence", "", "TvrUpdatePackage.zip", "", false, false,
         Applied::Here},
        {"forced, applied to this installation", "Force", "", "", "", false, false, Applied::Here},
        {"forced, applied to this installation before it was installed anew", "Force", "", "", "", true, false,
         Applied::HereThenReinstalled},
        {"forced, applied to another installation", "Force", "applied " + offered + " 1:2:3:4\n", "", "", true,
         false},
        {"forced, applied before the installation was kept", "Force", "applied " + offered + "\n", "", "", true,
         false},
        {"upgrade, another package was refused", "Upgrade", "refused " + std::string(32, 'f') + "\n", "", "", true,
         false},
        {"no update, a package of the last offer left", "NoUpdate", "", "OldPackage.zip",
         "https://127.0.0.1:1/download/update/OldPackage.zip", false, false, Applied::No,
         "OldPackage.zip is dropped unapplied: the platform offers no update now."},
        {"silent, the offer names another package", "Silence", "", "OldPackage.zip",
         "https://127.0.0.1:1/download/update/OldPackage.zip", true, false, Applied::No,
         "OldPackage.zip is dropped unapplied: the platform offers another package, TvrUpdatePackage.zip now."},
        {"silent, the offer names the same package", "Silence", "", "TvrUpdatePackage.zip",
         "https://127.0.0.1:1/download/update/TvrUpdatePackage.zip", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        run->ManifestOf({"libTvrMainCore.so", kMainWnd}, "", "4");  // warnings and errors, as shipped
        fs::create_directories(UpgradeFolder());
        std::string memory = c.memory;
        if (c.applied != Applied::No)
            memory += "applied " + offered + " " + UpdateReadiness::InstallationStamp(run->root()) + "\n";
        if (!memory.empty())
            WriteFile(UpgradeFolder() + "Packages.txt", memory);
        if (c.applied == Applied::HereThenReinstalled) {
            // Uninstalled and installed again: the client program is a new file.
            fs::remove(run->bin() + "/TVR");
            fs::copy_file(BinDir() + "/TVR", run->bin() + "/TVR");
        }
        if (!c.previousUrl.empty())
            WriteFile(UpgradeFolder() + "UpGradeConfig.xml",
                      "<Upgrade><UpdateType>Silence</UpdateType><Url>" + c.previousUrl + "</Url></Upgrade>");
        if (!c.leftover.empty())
            WriteFile(UpgradeFolder() + c.leftover, "a package that is not whole");
        Answer(c.type, offered);
        if (c.handedOver && std::string(c.type) != "Silence") {
            const Outcome o = run->Run();  // the updater takes over
            EXPECT_TRUE(o.exited && o.code == 0) << o << run->AllOutput();
        } else {
            ExpectNormalStart();
        }
        if (c.handedOver)
            EXPECT_TRUE(WaitForUpdater());
        else
            EXPECT_TRUE(UpdaterArgs().empty());
        if (!c.leftover.empty())
            EXPECT_EQ(fs::exists(UpgradeFolder() + c.leftover), c.leftoverStays);
        const std::string log = run->hostLog();
        if (c.saidDropped) {
            EXPECT_NE(log.find(c.saidDropped), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("dropped unapplied"), std::string::npos) << log;
        }
    }
}

TEST_F(VersionCheck, SilentUpdateWithoutPackageLetsTheClientRun) {
    Answer("Silence");
    ExpectNormalStart();
    ASSERT_TRUE(WaitForUpdater());
    EXPECT_EQ(UpdaterArgs().at(1), "|" + UpgradeFolder() + "|");
}

// The update's report goes out through the request core, which is loaded after
// the check.
TEST_F(VersionCheck, UpdateReportIsSentOnceTheRequestCoreIsLoaded) {
    run->Link(BinDir() + "/libTvrSDKAPI.so", "libTvrSDKAPI.so");
    run->Link(BinDir() + "/libTvrRequestCore.so", "libTvrRequestCore.so");
    // The network plug-in starts the service API's engine the request core uses.
    run->Link(BinDir() + "/libTvrNetwork.so", "libTvrNetwork.so");
    run->Link(BinDir() + "/libicmp.so", "libicmp.so");
    run->ManifestOf({"libTvrMainCore.so", "libTvrRequestCore.so", "libTvrNetwork.so", kMainWnd});
    run->Settings({{"StoreHost", s_server->httpsBase()},
                   {"RegistrationHost", s_server->httpsBase()},
                   {"CaFile", s_server->caFile()}});
    Answer("Silence");
    const pid_t pid = run->Start();
    ASSERT_TRUE(run->WaitForRecord("create:")) << run->AllOutput();
    auto upgradeReports = [&] {
        size_t n = 0;
        for (const Json::Value& r : s_server->requests("/api/push.do"))
            n += r["body"].asString().find("\"upg\"") != std::string::npos;
        return n;
    };
    EXPECT_TRUE(WaitUntil([&] { return upgradeReports() > 0; }, 20000)) << run->AllOutput();
    ::kill(pid, SIGTERM);
    const Outcome o = run->Wait(pid);
    EXPECT_TRUE(o.exited && o.code == 0) << o << run->AllOutput();
    EXPECT_EQ(upgradeReports(), 1u);
    const Json::Value reports = s_server->requests("/api/push.do");
    bool versions = false;
    for (const Json::Value& r : reports)
        versions = versions || r["body"].asString().find("1.0.0.9") != std::string::npos;
    EXPECT_TRUE(versions) << reports;
}

// A close request while the check waits on a silent server ends the client at
// once, before any plug-in is loaded.
TEST_F(VersionCheck, CloseRequestEndsAStalledCheck) {
    Answer("Force");
    ASSERT_TRUE(s_server->armFault("/api/chkversion", "stall:120000"));
    const pid_t pid = run->Start();
    ASSERT_TRUE(WaitUntil([&] { return s_server->requests("/api/chkversion").size() == 1; }, 20000))
        << run->AllOutput();
    const auto start = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    const Outcome o = run->Wait(pid);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(o.exited && o.code == 0) << o << run->AllOutput();
    EXPECT_FALSE(run->Recorded("loaded:mainwnd"));
    EXPECT_TRUE(UpdaterArgs().empty());
}

TEST_F(VersionCheck, SilentUpdateWithItsPackageTakesOver) {
    fs::create_directories(UpgradeFolder());
    WriteFile(UpgradeFolder() + "TvrUpdatePackage.zip", "the downloaded package");
    const std::string md5 = GetFileMd5(Util::StringEncoding::fromUtf8(UpgradeFolder() + "TvrUpdatePackage.zip"));
    std::string upper = md5;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Answer("Silence", upper);
    const Outcome o = run->Run();
    EXPECT_TRUE(o.exited && o.code == 0) << o << run->AllOutput();
    EXPECT_FALSE(run->Recorded("loaded:mainwnd"));
    EXPECT_TRUE(WaitForUpdater());
}

TEST_F(VersionCheck, SilentUpdateWithADamagedPackageLetsTheClientRun) {
    fs::create_directories(UpgradeFolder());
    WriteFile(UpgradeFolder() + "TvrUpdatePackage.zip", "half a package");
    Answer("Silence");
    ExpectNormalStart();
    EXPECT_TRUE(WaitForUpdater());
}

TEST_F(VersionCheck, MissingUpdaterNeverStopsTheClient) {
    Answer("Force");
    run->Remove("TvrUpdate");
    ExpectNormalStart();
    EXPECT_EQ(s_server->requests("/api/chkversion").size(), 0u);
}

TEST_F(VersionCheck, SilentServerCannotHoldTheStart) {
    Answer("Force");
    ASSERT_TRUE(s_server->armFault("/api/chkversion", "stall:120000"));
    const auto start = std::chrono::steady_clock::now();
    ExpectNormalStart();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(45));
    EXPECT_TRUE(UpdaterArgs().empty());
}

// Replies that are not a version answer: the client starts as without an update.
TEST_F(VersionCheck, UnreadableRepliesLetTheClientRun) {
    for (const char* fault : {"deep:1001", "deep:100000", "malformed", "status:500:html"}) {
        SetUp();
        Answer("Force");
        ASSERT_TRUE(s_server->armFault("/api/chkversion", fault));
        ExpectNormalStart();
        EXPECT_TRUE(UpdaterArgs().empty()) << fault;
        EXPECT_FALSE(fs::exists(UpgradeFolder() + "UpGradeConfig.xml")) << fault;
    }
}

TEST_F(VersionCheck, NoRedirectFromHttpsToHttp) {
    Answer("Force");
    ASSERT_TRUE(s_server->armFault("/api/chkversion", "tohttp"));
    ExpectNormalStart();
    EXPECT_TRUE(UpdaterArgs().empty());
}

TEST_F(VersionCheck, UntrustedCertificateGivesNoUpdate) {
    Answer("Force");
    run->Settings({{"StoreHost", s_server->httpsBase()}});  // without the test authority
    ExpectNormalStart();
    EXPECT_TRUE(UpdaterArgs().empty());
}

}  // namespace
