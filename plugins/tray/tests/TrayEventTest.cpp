// The tray's event handler through the real core's event manager: network
// loss and return, logout, pushed messages (shown and stored), the store file
// itself, and events sent from another thread.
#include "EventIds.h"
#include "IEvent.h"
#include "ITvrReqCore.h"
#include "MessageManager.h"
#include "PushedMessage.h"
#include "RemindWnd.h"
#include "TestSkin.h"
#include "TrayIcon.h"
#include "TrayIconCore.h"
#include "TrayManager.h"
#include "TrayTestSupport.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace traytest;
using namespace DuiLib;
namespace fs = std::filesystem;

// Reads the file's bytes unchanged (binary mode), so tests can compare exact content; a file that
// cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The messages of a category, newest first: "type|From|Title|Content|URL".
std::vector<std::string> Category(const fs::path& file, const char* name) {
    // Sentinel strings "(no file)" and "(no category)" keep a missing file or category from
    // matching an expected empty list; only an existing category with no Message children gives an
    // empty vector.
    TiXmlDocument doc;
    std::vector<std::string> out;
    if (!doc.LoadFile(file.c_str(), TIXML_ENCODING_UTF8) || !doc.RootElement()) return {"(no file)"};
    const TiXmlElement* category = doc.RootElement()->FirstChildElement(name);
    if (!category) return {"(no category)"};
    for (const TiXmlElement* m = category->FirstChildElement("Message"); m; m = m->NextSiblingElement("Message")) {
        // A missing child element or one with no text gives "", so a message without a URL ends in
        // a bare separator, as in "news|p|e|f|".
        auto text = [&](const char* child) {
            const TiXmlElement* e = m->FirstChildElement(child);
            return std::string(e && e->GetText() ? e->GetText() : "");
        };
        // The type attribute becomes the first field, or "" when absent.
        out.push_back(std::string(m->Attribute("type") ? m->Attribute("type") : "") + "|" + text("From") + "|" +
                      text("Title") + "|" + text("Content") + "|" + text("URL"));
    }
    return out;
}

// The table pins the body format "type##title##content##flag##link": fewer than four fields or an
// empty body is rejected, an empty fourth field still parses, flag 1 leaves the link empty, a
// non-numeric type gives 0, and the link takes the rest of the body, so "##b" stays inside it.
TEST(PushedBody, FieldsAndTheirShortForms) {
    struct Case {
        std::wstring body;
        bool parsed;
        int type;
        std::wstring title, content, link;
    };
    const Case cases[] = {
        {L"1##Server maintenance##Tonight from 22:00##0##client://open-browser/x", true, 1, L"Server maintenance",
         L"Tonight from 22:00", L"client://open-browser/x"},
        {L"2##A##B##1##ignored", true, 2, L"A", L"B", L""},
        {L"5##A##B", false, 0, L"", L"", L""},
        {L"7##A##B##", true, 7, L"A", L"B", L""},
        {L"3##A##B##0##https://x.example/a##b", true, 3, L"A", L"B", L"https://x.example/a##b"},
        {L"x##A##B##2##https://x.example/", true, 0, L"A", L"B", L""},
        {L"", false, 0, L"", L"", L""},
    };
    for (const Case& c : cases) {
        // Labels any failure in this iteration with the body, converted to UTF-8 for the log.
        SCOPED_TRACE(Util::StringEncoding::toUtf8(c.body));
        const auto m = ParsePushedMessage(c.body);
        // A parse mismatch stops the whole test; rejected bodies then skip the field checks
        // through the continue.
        ASSERT_EQ(m.has_value(), c.parsed);
        if (!m) continue;
        EXPECT_EQ(m->type, c.type);
        EXPECT_EQ(m->title, c.title);
        EXPECT_EQ(m->content, c.content);
        EXPECT_EQ(m->link, c.link);
    }
}

// Each test starts from TrayFixture's state with the toast timer replaced, so a tips window stays
// open long enough for FindWnd to see it.
class TrayEvents : public TrayFixture {
protected:
    void SetUp() override {
        TrayFixture::SetUp();
        CTipsWnd_NoClock();
    }
    static void CTipsWnd_NoClock();
    // The level range 0 to 5 includes level 4, the only level the plug-in's handler answers (see
    // the TrayPlugin test).
    void Send(uint32_t hcode, intptr_t p0, intptr_t p1 = 0, intptr_t p2 = 0) {
        harness.core()->SendEvent(hcode, p0, p1, p2, 0, IAPP_interface::MakeLevelRange(0, 5));
    }
    // Sender and body travel as pointers to newly allocated wide strings in p1 and p2 of an IM
    // message event.
    void Push(const std::wstring& from, const std::wstring& body) {
        Send(E_EVENT_HCODE_IM, E_IMEVENT_PARAM0_MESSAGE, reinterpret_cast<intptr_t>(new std::wstring(from)),
             reinterpret_cast<intptr_t>(new std::wstring(body)));
    }
    // Setting the main window's user name before the MY_INFO success event matters: the handler
    // reads that name to pick the user's store and to come back online.
    void SignIn(const std::wstring& name) {
        harness.mainWnd.userName = name;
        Send(E_EVENT_HCODE_TVR_CMD_SUCCESS, E_TVRCMD_PARAMO_MY_INFO);
    }
    // Matches the real store path only for plain names; names with separators go through
    // UserFolderName, as the folder test checks.
    fs::path StoreOf(const std::string& user) {
        return fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataUsersPath())) / user / "MyMessage.xml";
    }
    CTrayIconCore& Core() { return *CTrayManager::EventCore(); }
};

}  // namespace

#include "TipsWnd.h"

namespace {

// A no-op timer starter means no tips window ever closes by itself during these tests.
void TrayEvents::CTipsWnd_NoClock() { CTipsWnd::SetTimerStarterForTest([](HWND, UINT_PTR, UINT) {}); }

TEST_F(TrayEvents, NetworkLossGoesOfflineUntilTheUsersOwnInformationReturns) {
    Send(E_EVENT_HCODE_SYSTEM, E_SYSEVENT_PARAM0_NETLOST);
    EXPECT_EQ(IconKind(tray->icon), "offline");
    EXPECT_TRUE(Core().IsOffline());
    const HWND toast = FindWnd(L"TipsWnd");
    ASSERT_NE(toast, nullptr);
    CPaintManagerUI* pm = CPaintManagerUI::FromWindow(toast);
    EXPECT_EQ(kittest::Narrow(pm->FindControl(L"tipstext")->GetText()), "您已处于离线状态，请检查网络");
    EXPECT_EQ(kittest::Narrow(pm->FindControl(L"picturelabel")->GetBkImage()),
              kittest::Narrow(CTipsWnd::IconImage(4).c_str()));
    kittest::Pump(30);
    Grab(toast, "toast-offline");

    // An unrelated system code must leave the icon offline; only the sign-in that follows restores
    // it.
    Send(E_EVENT_HCODE_SYSTEM, 501);  // another system event: nothing
    SignIn(L"alice");
    EXPECT_EQ(IconKind(tray->icon), "online");
    EXPECT_FALSE(Core().IsOffline());
    EXPECT_EQ(Core().Messages().GetMsgFile(), Util::StringEncoding::fromUtf8(StoreOf("alice").string()));
    // The user's folder exists right after sign-in, before any message is stored.
    EXPECT_TRUE(fs::is_directory(StoreOf("alice").parent_path()));
}

TEST_F(TrayEvents, PushedMessagesAreShownAndStoredNewestFirst) {
    SignIn(L"bob");
    Push(L"platform@localhost", L"1##Server maintenance##Tonight from 22:00##0##https://store.example/n/1");
    CRemindWnd* remind = Core().GetRemindWnd();
    ASSERT_NE(remind, nullptr);
    EXPECT_TRUE(IsWindowVisible(remind->GetHWND()));
    EXPECT_EQ(kittest::Narrow(remind->GetPaintManager()->FindControl(L"remindTitle")->GetText()), "托瓦伦-新闻");
    EXPECT_EQ(remind->GetLink(), L"https://store.example/n/1");

    Push(L"platform@localhost", L"1##第二条##内容二##1##ignored");
    Push(L"platform@localhost", L"2##A##B##1##ignored");
    Push(L"platform@localhost", L"5##A##B");        // dropped
    Push(L"platform@localhost", L"7##Notice##Body##");  // a system notice without link
    Push(L"platform@localhost", L"3##Event##Join##0##client://open-browser/x");
    Core().Messages().Flush();
    const fs::path store = StoreOf("bob");
    // News lists newest first: the second push precedes the first, and the flag-1 push has an
    // empty URL.
    EXPECT_EQ(Category(store, "News"),
              (std::vector<std::string>{"news|platform@localhost|第二条|内容二|",
                                        "news|platform@localhost|Server maintenance|Tonight from 22:00|https://store.example/n/1"}));
    EXPECT_EQ(Category(store, "Recommend"), std::vector<std::string>{"recommend|platform@localhost|A|B|"});
    EXPECT_EQ(Category(store, "System"), std::vector<std::string>{"system|platform@localhost|Notice|Body|"});
    // Stored as it came; only the reminder refuses to open it.
    EXPECT_EQ(Category(store, "Activity"),
              std::vector<std::string>{"activity|platform@localhost|Event|Join|client://open-browser/x"});
    EXPECT_FALSE(remind->GetPaintManager()->FindControl(L"viewdetails")->IsVisible());
    const std::string text = ReadFile(store);
    // The store is written without an XML declaration.
    EXPECT_EQ(text.find("<?xml"), std::string::npos) << "no declaration";
    // Categories appear in the fixed order System, News, Recommend, Activity, whatever order
    // messages arrived in.
    EXPECT_LT(text.find("<System>"), text.find("<News>"));
    EXPECT_LT(text.find("<News>"), text.find("<Recommend>"));
    EXPECT_LT(text.find("<Recommend>"), text.find("<Activity>"));
    // Six pushes give six exposure actions, so the rejected "5##A##B" is logged too even though it
    // is not stored.
    EXPECT_EQ(std::count(harness.reqCore.actions.begin(), harness.reqCore.actions.end(), "client_log/news/exposall"), 6);

    // Logging out hides the open reminder.
    Send(E_EVENT_HCODE_LOGOUT, 0);
    EXPECT_FALSE(IsWindowVisible(remind->GetHWND()));
}

TEST_F(TrayEvents, StoreIsRecreatedWhenDeletedAndAnUnreadableOneIsKeptAside) {
    SignIn(L"carol");
    const fs::path store = StoreOf("carol");
    Push(L"p", L"1##a##b##1##");
    Core().Messages().Flush();
    ASSERT_TRUE(fs::exists(store));
    fs::remove(store);
    Push(L"p", L"2##c##d##1##");
    Core().Messages().Flush();
    // After deletion the store is rebuilt from nothing: the earlier News message is gone, yet the
    // empty News category is still written, so the result is {} rather than "(no category)".
    EXPECT_EQ(Category(store, "News"), std::vector<std::string>{});
    EXPECT_EQ(Category(store, "Recommend"), std::vector<std::string>{"recommend|p|c|d|"});

    // An unreadable store no longer drops every later message: it goes aside
    // and the message is kept in a new one.
    std::ofstream(store, std::ios::trunc) << "<Messages><News>";
    Push(L"p", L"1##e##f##1##");
    Core().Messages().Flush();
    EXPECT_EQ(Category(store, "News"), std::vector<std::string>{"news|p|e|f|"});
    int aside = 0;
    // Exactly one ".bad" file must hold the unreadable bytes unchanged.
    for (const auto& entry : fs::directory_iterator(store.parent_path()))
        if (entry.path().extension() == ".bad") {
            ++aside;
            EXPECT_EQ(ReadFile(entry.path()), "<Messages><News>");
        }
    EXPECT_EQ(aside, 1);
    // Before the user's folder is known a message is shown, not stored.
    CMessageManager fresh;
    // A manager with no user folder set refuses to store.
    EXPECT_FALSE(fresh.AddMsg("c", "", 1, "p", "t"));
    // An empty first argument is refused even once the folder is known.
    EXPECT_FALSE(Core().Messages().AddMsg("", "", 1, "p", "t"));
}

TEST_F(TrayEvents, UserFolderIsOneComponentOfTheUsersFolder) {
    const fs::path users = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataUsersPath());
    // Names with "..", separators, a space and non-ASCII characters must each become a single
    // folder under the users folder.
    for (const wchar_t* name : {L"../evil", L"a/b", L"..", L"玩家 one"}) {
        SCOPED_TRACE(Util::StringEncoding::toUtf8(name));
        SignIn(name);
        const fs::path file = Util::StringEncoding::toUtf8(Core().Messages().GetMsgFile());
        EXPECT_EQ(file.parent_path().parent_path(), users.parent_path());
        EXPECT_EQ(file.parent_path().filename().string(),
                  Util::StringEncoding::toUtf8(Util::FilePathUtil::UserFolderName(name)));
        Push(L"p", L"1##t##c##1##");
        Core().Messages().Flush();
        EXPECT_TRUE(fs::exists(file));
    }
    // "../evil" must not have created a folder two levels up, where an unsanitised name would
    // land.
    EXPECT_FALSE(fs::exists(users.parent_path().parent_path() / "evil"));
}

TEST_F(TrayEvents, EventsFromAnotherThreadDoTheirWindowWorkOnTheUserInterfaceThread) {
    SignIn(L"dave");
    // The worker only sends events; window work is queued for the thread running the event loop.
    std::thread sender([&] {
        Push(L"p", L"1##from a worker##body##1##");
        Send(E_EVENT_HCODE_SYSTEM, E_SYSEVENT_PARAM0_NETLOST);
    });
    sender.join();
    // Straight after join nothing has run yet, so no reminder exists.
    EXPECT_EQ(Core().GetRemindWnd(), nullptr) << "nothing was made on the worker";
    // kittest::WaitFor pumps the event loop, which runs the queued push and the network-loss work.
    ASSERT_TRUE(kittest::WaitFor([&] { return Core().GetRemindWnd() && Core().IsOffline(); }));
    EXPECT_TRUE(IsWindowVisible(Core().GetRemindWnd()->GetHWND()));
    EXPECT_NE(FindWnd(L"TipsWnd"), nullptr);
    Core().Messages().Flush();
    EXPECT_EQ(Category(StoreOf("dave"), "News"), std::vector<std::string>{"news|p|from a worker|body|"});
}

TEST_F(TrayEvents, WorkQueuedFromAnotherThreadIsDroppedAtShutdown) {
    std::thread sender([&] { Push(L"p", L"1##late##body##1##"); });
    sender.join();
    // Shutting down before any pumping leaves the worker's push queued.
    CTrayManager::Shutdown();
    kittest::Pump(50);  // the queued work would run here
    // No reminder window means shutdown discarded the queued work instead of running it.
    EXPECT_EQ(FindWnd(L"RemindWnd"), nullptr);
}

}  // namespace

namespace {

// The plug-in as the host loads it: the real tray (none on the offscreen
// platform), its service, and its handler at level 4 only.
TEST(TrayPlugin, LoadsThroughTheCoreAndHearsEventsAtLevelFour) {
    DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CDuiString::FromUtf8(plugintest::BinDir() + "/skin/"));
    ASSERT_TRUE(DuiLib::CPaintManagerUI::SetResourceZip(L"TVR.ui"));
    // Destroys every remaining TipsWnd, one class lookup at a time, until none is left.
    auto closeToasts = [] {
        while (DuiLib::HWND h = DuiLib::FindWindow(L"TipsWnd", nullptr)) DuiLib::DestroyWindow(h);
    };
    {
        // The harness lives in this block so that its destruction unloads the plug-in before the
        // check after the block.
        plugintest::CoreHarness harness;
        ASSERT_EQ(harness.error(), "");
        ASSERT_EQ(harness.LoadPlugin("libTvrTrayManager.so"), 0);
        auto* service = static_cast<ITrayIcon*>(harness.Query(TvrTrayIcon::kServiceName));
        ASSERT_NE(service, nullptr);
        // The tray service answers 0 because the offscreen platform offers no tray.
        EXPECT_EQ(service->SetTip(L"no tray here"), 0) << "the offscreen platform has no tray";
        // Ranges 0 to 3 and 5 to 5 both leave out level 4, so the handler must not hear the event
        // and no toast appears.
        for (uint32_t range : {IAPP_interface::MakeLevelRange(0, 3), IAPP_interface::MakeLevelRange(5, 5)}) {
            harness.core()->SendEvent(E_EVENT_HCODE_SYSTEM, E_SYSEVENT_PARAM0_NETLOST, 0, 0, 0, range);
            EXPECT_EQ(DuiLib::FindWindow(L"TipsWnd", nullptr), nullptr);
        }
        // The range 4 to 4 reaches the handler, which opens the offline toast.
        harness.core()->SendEvent(E_EVENT_HCODE_SYSTEM, E_SYSEVENT_PARAM0_NETLOST, 0, 0, 0,
                                  IAPP_interface::MakeLevelRange(4, 4));
        EXPECT_NE(DuiLib::FindWindow(L"TipsWnd", nullptr), nullptr);
    }
    // The plug-in's windows went before its library did.
    EXPECT_EQ(DuiLib::FindWindow(L"TipsWnd", nullptr), nullptr);
    // Clears any toast left behind if the check above failed, so later tests start with none.
    closeToasts();
}

}  // namespace
