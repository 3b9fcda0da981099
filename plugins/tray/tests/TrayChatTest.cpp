// End to end: a peer's chat message reaches the real chat plug-in over a real
// XMPP server (prosody on loopback), comes through the message queue as event
// 126/214, shows in the tray's reminder and lands in the user's message store.
#include "ChatPeer.h"
#include "EventIds.h"
#include "IEvent.h"
#include "IIMManager.h"
#include "IMsgQueue.h"
#include "ITvrReqCore.h"
#include "ProsodyServer.h"
#include "RemindWnd.h"
#include "TestSkin.h"
#include "TipsWnd.h"
#include "TrayIconCore.h"
#include "TrayManager.h"
#include "TrayTestSupport.h"
#include "UserSettings.h"
#include "comm/MsgQueue.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace traytest;
namespace fs = std::filesystem;

// What the network plug-in does in the client: every queued message becomes
// an event of the core. Records the chat sub-codes it passes on.
class QueueToEvents : public IAPP_msgqueue::IMsgCallBack {
public:
    explicit QueueToEvents(IAPP_interface::IAppCore* core) : m_core(core) {}
    void OnMsg(const IAPP_msgqueue::TMSGDATA* msg) override {
        if (msg->hcode == E_EVENT_HCODE_IM) chatEvents.push_back(reinterpret_cast<intptr_t>(msg->param0));
        m_core->SendEvent(msg->hcode, reinterpret_cast<intptr_t>(msg->param0), reinterpret_cast<intptr_t>(msg->param1),
                          reinterpret_cast<intptr_t>(msg->param2), reinterpret_cast<intptr_t>(msg->param3),
                          msg->levelRange);
    }
    std::vector<intptr_t> chatEvents;

private:
    IAPP_interface::IAppCore* m_core;
};

class TrayChat : public TrayFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(server.Start(), "");
        ASSERT_TRUE(server.AddUser("alice", "1001"));
        ASSERT_TRUE(server.AddUser("bob", "bobpass"));
        // The chat plug-in trusts the test CA through the deployment settings.
        tvrtest::WriteUserSettings("CaFile=" + server.caFile() + "\n");
        TrayFixture::SetUp();
        CTipsWnd::SetTimerStarterForTest([](DuiLib::HWND, DuiLib::UINT_PTR, DuiLib::UINT) {});
        queue = IAPP_msgqueue::CreateMsgQueue();
        forwarder = std::make_unique<QueueToEvents>(harness.core());
        queue->AddCallBack(forwarder.get());
        ASSERT_NE(harness.core()->RegisterInterface(L"core_msgqueue", queue.get()), nullptr);
        ASSERT_EQ(harness.LoadPlugin("libTvrIM.so"), 0);
        im = static_cast<IIMManager*>(harness.Query(L"IMManager"));
        ASSERT_NE(im, nullptr);
    }
    void TearDown() override {
        if (im) im->IMSDK_Logout();
        TrayFixture::TearDown();
        // The chat plug-in goes (its session thread joined) before the queue it posts to.
        harness.Shutdown();
    }
    // Pumps the queue and the event loop until pred holds.
    bool WaitFor(const std::function<bool()>& pred, int ms = 30000) {
        return kittest::WaitFor(
            [&] {
                while (queue->CallMsgQueue(1) > 0) {
                }
                return pred();
            },
            ms);
    }
    bool Seen(intptr_t sub) const {
        return std::find(forwarder->chatEvents.begin(), forwarder->chatEvents.end(), sub) !=
               forwarder->chatEvents.end();
    }

    ProsodyServer server;
    std::unique_ptr<IAPP_msgqueue::CMsgQueue> queue;
    std::unique_ptr<QueueToEvents> forwarder;
    IIMManager* im = nullptr;
};

TEST_F(TrayChat, PeersMessageShowsInTheReminderAndLandsInTheStore) {
    harness.mainWnd.userName = L"alice";
    harness.core()->SendEvent(E_EVENT_HCODE_TVR_CMD_SUCCESS, E_TVRCMD_PARAMO_MY_INFO, 0, 0, 0,
                              IAPP_interface::MakeLevelRange(0, 5));
    const std::wstring host = L"localhost:" + std::to_wstring(server.port());
    ASSERT_TRUE(im->IMSDK_Login(L"alice", L"1001", host.c_str(), 1));
    ASSERT_TRUE(WaitFor([&] { return Seen(E_IMEVENT_PARAM0_LOGIN_SUCCEED); }));

    const std::string body = "1##服务器维护##今晚22:00开始##0##https://store.example/news/7";
    ASSERT_TRUE(SendChatMessage(server.port(), server.caFile(), "bob", "bobpass", "alice@localhost", body));
    ASSERT_TRUE(WaitFor([&] {
        CRemindWnd* remind = CTrayManager::EventCore()->GetRemindWnd();
        return remind && DuiLib::IsWindowVisible(remind->GetHWND());
    }));
    CRemindWnd* remind = CTrayManager::EventCore()->GetRemindWnd();
    DuiLib::CPaintManagerUI* pm = remind->GetPaintManager();
    EXPECT_EQ(kittest::Narrow(pm->FindControl(L"remindTitle")->GetText()), "托瓦伦-新闻");
    EXPECT_EQ(kittest::Narrow(pm->FindControl(L"msgTitle")->GetText()), "服务器维护");
    EXPECT_EQ(kittest::Narrow(pm->FindControl(L"remindMsg")->GetText()), "今晚22:00开始");
    EXPECT_TRUE(pm->FindControl(L"viewdetails")->IsVisible());
    kittest::Pump(30);
    Grab(remind->GetHWND(), "remind-chat");

    const fs::path store =
        fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataUsersPath())) / "alice" / "MyMessage.xml";
    CTrayManager::EventCore()->Messages().Flush();
    std::ifstream in(store);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("<From>bob@localhost</From>"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("<Title>服务器维护</Title>"), std::string::npos);
    EXPECT_NE(text.str().find("<URL>https://store.example/news/7</URL>"), std::string::npos);
}

}  // namespace
