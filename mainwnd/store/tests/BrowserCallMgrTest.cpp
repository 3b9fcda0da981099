// The main frame's command hosts, cookie observers and load callbacks, fired
// from a thread of their own as the browser may: nothing reaches the frame or
// the service before the posted task runs on the user-interface thread.
#include "FakeBrowser.h"
#include "RecordingFrame.h"
#include "store/CBrowserCallMgr.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {

using RegistryBrowser = FakeBrowser;

// Fires the command on a thread of its own, checks that nothing was done
// there, then runs the posted work on this (the user-interface) thread.
struct Fired {
    // Service and frame calls made while the posted tasks ran, in the order they were made.
    std::vector<std::string> calls;
    std::vector<std::string> requests;
    // The count returned by RunTasks. It lets a test tell a task that ran and did nothing from no
    // task at all.
    size_t tasks = 0;
};

Fired Fire(RecordingFrame& frame, RegistryBrowser& browser, const std::string& host, const char* address) {
    // Joining first means the callback has fully returned, so any work it did synchronously is
    // already in frame.calls and the check below catches it.
    std::thread io([&] { browser.hosts.at(host)(address); });
    io.join();
    EXPECT_TRUE(frame.calls.empty()) << host << ": work done on the browser's thread";
    Fired out;
    // The tasks run on the test thread. Calls and requests are then copied out and cleared, so the
    // next case of a table starts from empty lists.
    out.tasks = frame.RunTasks();
    out.calls = frame.calls;
    out.requests = frame.requests;
    frame.calls.clear();
    frame.requests.clear();
    // The flag is read with load(), so it is atomic, and every Fire expects it still false once
    // the tasks have run.
    EXPECT_FALSE(frame.callOffUiThread.load());
    return out;
}

class BrowserCallMgrTest : public testing::Test {
protected:
    // Registration happens in SetUp, so each test body starts with the hosts and cookie observers
    // already stored in the fake browser.
    void SetUp() override { mgr.RegisterWith(browser); }
    RecordingFrame frame;
    RegistryBrowser browser;
    // Declared last, so it is built after and destroyed before the frame it holds and the browser
    // it registered with.
    CBrowserCallMgr mgr{frame};
};

// The fake appends each host to order as it is registered, so this pins the sequence and not just
// the set. The cookies live in a map, so only their names and count are checked.
TEST_F(BrowserCallMgrTest, RegistersTheTenHostsInOrderAndBothCookies) {
    EXPECT_EQ(browser.order,
              (std::vector<std::string>{"need-login", "logout", "open-browser", "redirect-channel", "change-avatar",
                                        "add-local-game", "copy-to-clipboard", "check-login", "pc-detect",
                                        "new-purchase-games"}));
    EXPECT_EQ(browser.cookies.size(), 2u);
    EXPECT_TRUE(browser.cookies.count("sid"));
    EXPECT_TRUE(browser.cookies.count("nets_cart_ids"));
}

// One fired address and what it must produce. Empty calls and requests mean the command was
// refused or ignored.
struct CommandCase {
    const char* host;
    const char* address;
    std::vector<std::string> calls;     // service and frame calls on the UI thread
    std::vector<std::string> requests;  // request messages posted to the frame
};

// One table per host: argument, conversion, effect and refusal.
const std::vector<CommandCase> kNeedLogin = {
    {"need-login", "client://need-login/", {"ShowLogin"}, {}},
    {"need-login", "client://need-login/whatever", {"ShowLogin"}, {}},
    {"need-login", "", {}, {}},
};
const std::vector<CommandCase> kLogout = {
    {"logout", "client://logout/", {}, {"ChangeUser"}},
    {"logout", "", {}, {}},
};
// The argument goes on unchanged, with percent escapes and non-ASCII bytes kept. A bare path, a
// file or javascript address, a scheme with nothing after it, an empty argument and an address
// shorter than the prefix all do nothing.
const std::vector<CommandCase> kOpenBrowser = {
    {"open-browser", "client://open-browser/https://store.example.test/a?b=1", {"OpenUrl https://store.example.test/a?b=1"}, {}},
    {"open-browser", "client://open-browser/HTTP://Example.test/%20x", {"OpenUrl HTTP://Example.test/%20x"}, {}},
    {"open-browser", "client://open-browser/https://example.test/\xe5\x95\x86\xe5\xba\x97", {"OpenUrl https://example.test/\xe5\x95\x86\xe5\xba\x97"}, {}},
    {"open-browser", "client://open-browser//etc/passwd", {}, {}},
    {"open-browser", "client://open-browser/file:///etc/passwd", {}, {}},
    {"open-browser", "client://open-browser/javascript:alert(1)", {}, {}},
    {"open-browser", "client://open-browser/https://", {}, {}},
    {"open-browser", "client://open-browser/", {}, {}},
    {"open-browser", "client://open", {}, {}},
};
// Channel names must match exactly: a capital letter or a trailing slash is refused.
const std::vector<CommandCase> kRedirectChannel = {
    {"redirect-channel", "client://redirect-channel/store", {"SelectChannel store"}, {}},
    {"redirect-channel", "client://redirect-channel/library", {"SelectChannel library"}, {}},
    {"redirect-channel", "client://redirect-channel/Store", {}, {}},
    {"redirect-channel", "client://redirect-channel/store/", {}, {}},
    {"redirect-channel", "client://redirect-channel/", {}, {}},
};
// Any argument is ignored, and only RequestMyselfInfo follows.
const std::vector<CommandCase> kChangeAvatar = {
    {"change-avatar", "client://change-avatar/", {"RequestMyselfInfo"}, {}},
    {"change-avatar", "client://change-avatar/ignored", {"RequestMyselfInfo"}, {}},
};
// Only a request message is posted. The service is not called.
const std::vector<CommandCase> kAddLocalGame = {
    {"add-local-game", "client://add-local-game/", {}, {"AddLocalGame"}},
};
// Only http and https addresses reach OnCheckLogin. A client address inside the argument is
// refused and is not run as a command.
const std::vector<CommandCase> kCheckLogin = {
    {"check-login", "client://check-login/https://uc.example.test/user/my.do", {"OnCheckLogin https://uc.example.test/user/my.do"}, {}},
    {"check-login", "client://check-login/http://store.example.test/g?id=1", {"OnCheckLogin http://store.example.test/g?id=1"}, {}},
    {"check-login", "client://check-login/javascript:alert(1)", {}, {}},
    {"check-login", "client://check-login/file:///etc/passwd", {}, {}},
    {"check-login", "client://check-login/client://logout/", {}, {}},
    {"check-login", "client://check-login/", {}, {}},
};
// The argument is read as a leading integer. Blanks and a sign are accepted, trailing text is
// dropped, and no digits give 0. One past the signed 64-bit maximum refuses the command.
const std::vector<CommandCase> kPcDetect = {
    {"pc-detect", "client://pc-detect/1234abc", {"OnDetectionConfigure 1234"}, {}},
    {"pc-detect", "client://pc-detect/  +77", {"OnDetectionConfigure 77"}, {}},
    {"pc-detect", "client://pc-detect/-5", {"OnDetectionConfigure -5"}, {}},
    {"pc-detect", "client://pc-detect/abc", {"OnDetectionConfigure 0"}, {}},
    // Read in 64 bits: an id past 32 bits keeps its value.
    {"pc-detect", "client://pc-detect/4294967301", {"OnDetectionConfigure 4294967301"}, {}},
    {"pc-detect", "client://pc-detect/9223372036854775807", {"OnDetectionConfigure 9223372036854775807"}, {}},
    {"pc-detect", "client://pc-detect/9223372036854775808", {}, {}},
    {"pc-detect", "client://pc-detect/", {}, {}},
};
// Ids are split on '#', and an empty field becomes 0, so 12##7# gives 12 0 7 0. Any id outside the
// signed 32-bit range is dropped, and the ids around it are kept.
const std::vector<CommandCase> kNewPurchaseGames = {
    {"new-purchase-games", "client://new-purchase-games/12#34#56", {"OnGetNewPurchaseGames 12 34 56"}, {}},
    {"new-purchase-games", "client://new-purchase-games/12", {"OnGetNewPurchaseGames 12"}, {}},
    {"new-purchase-games", "client://new-purchase-games/12##7#", {"OnGetNewPurchaseGames 12 0 7 0"}, {}},
    // Ids past 32 bits are dropped, never truncated (4294967308 would become 12).
    {"new-purchase-games", "client://new-purchase-games/4294967308#5#2147483648", {"OnGetNewPurchaseGames 5"}, {}},
    {"new-purchase-games", "client://new-purchase-games/2147483647#-2147483648", {"OnGetNewPurchaseGames 2147483647 -2147483648"}, {}},
    {"new-purchase-games", "client://new-purchase-games/", {}, {}},
};

// Each parameter is a whole table, so one host's cases run in order inside one test and share its
// manager and frame.
class CommandTable : public BrowserCallMgrTest, public testing::WithParamInterface<std::vector<CommandCase>> {};

TEST_P(CommandTable, EffectOnTheUserInterfaceThreadOnly) {
    for (const CommandCase& c : GetParam()) {
        SCOPED_TRACE(std::string(c.host) + " <- " + c.address);
        Fired fired = Fire(frame, browser, c.host, c.address);
        EXPECT_EQ(fired.calls, c.calls);
        EXPECT_EQ(fired.requests, c.requests);
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, CommandTable,
                         testing::Values(kNeedLogin, kLogout, kOpenBrowser, kRedirectChannel, kChangeAvatar,
                                         kAddLocalGame, kCheckLogin, kPcDetect, kNewPurchaseGames));

// A null address on any host in kHosts must post no task at all, not just a task that does
// nothing.
TEST_F(BrowserCallMgrTest, NullAddressDoesNothing) {
    for (const char* host : CBrowserCallMgr::kHosts) {
        std::thread io([&] { browser.hosts.at(host)(nullptr); });
        io.join();
    }
    EXPECT_EQ(frame.RunTasks(), 0u);
    EXPECT_TRUE(frame.requests.empty());
}

// With hasService false, each service command still posts exactly one task, and that task makes no
// call.
TEST_F(BrowserCallMgrTest, WithoutServiceTheServiceCommandsDoNothing) {
    frame.hasService = false;
    for (auto [host, address] : std::vector<std::pair<const char*, const char*>>{
             {"need-login", "client://need-login/"},
             {"change-avatar", "client://change-avatar/"},
             {"check-login", "client://check-login/https://a.test/"},
             {"pc-detect", "client://pc-detect/5"},
             {"new-purchase-games", "client://new-purchase-games/5"}}) {
        Fired fired = Fire(frame, browser, host, address);
        EXPECT_EQ(fired.tasks, 1u) << host;
        EXPECT_TRUE(fired.calls.empty()) << host;
    }
}

// This test uses the real application clipboard. The text set first shows that nothing changed
// before the posted task ran.
TEST_F(BrowserCallMgrTest, CopyToClipboardOnTheUserInterfaceThread) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    clipboard->setText(QStringLiteral("before"));
    // The argument is used unchanged: no URL decoding.
    std::thread io([&] { browser.hosts.at("copy-to-clipboard")("client://copy-to-clipboard/CD-\xe5\x8d\xa1%20KEY"); });
    io.join();
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
    EXPECT_EQ(frame.RunTasks(), 1u);
    EXPECT_EQ(clipboard->text(), QString::fromUtf8("CD-\xe5\x8d\xa1%20KEY"));

    // An empty text changes nothing.
    std::thread io2([&] { browser.hosts.at("copy-to-clipboard")("client://copy-to-clipboard/"); });
    io2.join();
    // An empty argument posts no task, and the earlier text stays.
    EXPECT_EQ(frame.RunTasks(), 0u);
    EXPECT_EQ(clipboard->text(), QString::fromUtf8("CD-\xe5\x8d\xa1%20KEY"));
}

// Cookie observers, some given null values, and all three load callbacks are fired off the
// user-interface thread. Only one frame call, UpdateUICtrl, results from all of them once the
// tasks run.
TEST_F(BrowserCallMgrTest, CookieObserversAndLoadCallbacks) {
    bool remove = true;
    std::thread io([&] {
        browser.cookies.at("sid")("secret-session", 1, 1, &remove);
        browser.cookies.at("sid")(nullptr, 1, 1, nullptr);
        browser.cookies.at("nets_cart_ids")("1%2C2%2C3", 1, 1, nullptr);
        browser.cookies.at("nets_cart_ids")(nullptr, 1, 1, nullptr);
        mgr.LoadStartCallback()();
        mgr.FocusCallback()();
        mgr.LoadEndCallback()();
    });
    io.join();
    // The sid observer wrote false through its remove pointer, so the cookie is kept. The null
    // pointer in the second call was accepted.
    EXPECT_FALSE(remove);
    EXPECT_TRUE(frame.calls.empty());
    frame.RunTasks();
    EXPECT_EQ(frame.calls, std::vector<std::string>{"UpdateUICtrl"});
    EXPECT_FALSE(frame.callOffUiThread.load());
}

// The value is percent-decoded before it is split on commas, so %2C separates ids. Null and empty
// input give no ids.
TEST(BrowserCallMgrParsing, CartIdsAreDecodedAndSplit) {
    EXPECT_EQ(CBrowserCallMgr::ReadCartIds("1%2C22%2C333"), (std::vector<std::string>{"1", "22", "333"}));
    EXPECT_EQ(CBrowserCallMgr::ReadCartIds("7"), std::vector<std::string>{"7"});
    EXPECT_TRUE(CBrowserCallMgr::ReadCartIds(nullptr).empty());
    EXPECT_TRUE(CBrowserCallMgr::ReadCartIds("").empty());
}

TEST(BrowserCallMgrParsing, ArgumentStartsAfterThePrefixWithoutComparingIt) {
    EXPECT_EQ(CBrowserCallMgr::Argument("pc-detect", "client://pc-detect/12"), "12");
    // The prefix itself is not compared, only its length counts.
    EXPECT_EQ(CBrowserCallMgr::Argument("pc-detect", "CLIENT://PC-DETECT/12"), "12");
    // An address shorter than the prefix gives an empty argument instead of one read from past its
    // end.
    EXPECT_EQ(CBrowserCallMgr::Argument("pc-detect", "client://pc"), "");
    EXPECT_EQ(CBrowserCallMgr::Argument("pc-detect", nullptr), "");
}

// The manager goes out of scope before its two queued tasks run. Both tasks still run and are
// counted, but they must call nothing.
TEST(BrowserCallMgrLifetime, TasksQueuedBeforeTheManagerWentDoNothing) {
    RecordingFrame frame;
    RegistryBrowser browser;
    {
        CBrowserCallMgr mgr(frame);
        mgr.RegisterWith(browser);
        browser.hosts.at("redirect-channel")("client://redirect-channel/store");
        mgr.LoadEndCallback()();
    }
    EXPECT_EQ(frame.RunTasks(), 2u);
    EXPECT_TRUE(frame.calls.empty());
}

}  // namespace
