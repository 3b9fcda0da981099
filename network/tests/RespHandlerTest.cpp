// How request results become machine events: the response handler's mapping of
// each result to an event and the LoginError it carries.
#include "CTvrNetwork.h"
#include "ITvrLogin.h"
#include "LoginError.h"
#include "NetworkController.h"
#include "NetworkMachineEvent.h"
#include "NetworkRespHandler.h"

#include "tolvaren/ParsingObject.h"

#include <gtest/gtest.h>

namespace {

using namespace network;

// One table entry: which result handler to call, the two result codes and reply text it gets, and
// the event and LoginError expected from it.
struct Row {
    const char* handler;  // "verify", "token", "myinfo"
    int a, b;
    const char* reply;    // null: no reply object
    int event;            // -1: nothing queued
    int errCode, subErrCode;
    const char* message;
};

// A failure with a readable server message becomes errCode 3, with the reply's code or status as
// sub-code and that message. For example, {"status":0,"msg":"wrong"} gives 3/0/"wrong", while an
// empty msg keeps the passed 0/-1. An HTML reply to myinfo still gives 3/500, but to token it
// keeps 2/500.
TEST(RespHandlerTest, ResultsBecomeEvents) {
    const std::vector<Row> rows = {
        {"verify", 0, 0, R"({"code":200})", EVT_APP_AUTHDONE, 0, 0, ""},
        {"verify", 500, -1, R"({"code":500,"info":"bad token"})", EVT_LOGIN_OPTION_FAILED, 3, 500, "bad token"},
        {"verify", 500, -1, R"({"code":500})", EVT_LOGIN_OPTION_FAILED, 500, -1, ""},
        {"verify", 3, 1, nullptr, EVT_LOGIN_OPTION_FAILED, 3, 1, ""},
        {"verify", 1, 7, "", EVT_LOGIN_OPTION_FAILED, 1, 7, ""},
        {"token", 0, 0, R"({"status":1})", -1, 0, 0, ""},
        {"token", 0, -1, R"({"status":0,"msg":"wrong"})", EVT_LOGIN_OPTION_FAILED, 3, 0, "wrong"},
        {"token", 0, -1, R"({"status":0,"msg":""})", EVT_LOGIN_OPTION_FAILED, 0, -1, ""},
        {"token", 10, -1, R"({"status":10,"msg":"captcha"})", EVT_LOGIN_OPTION_FAILED, 3, 10, "captcha"},
        {"token", 2, 500, "<html></html>", EVT_LOGIN_OPTION_FAILED, 2, 500, ""},
        {"myinfo", 0, 0, R"({"code":200})", EVT_APIREADY_DONE, 0, 0, ""},
        {"myinfo", 401, -1, R"({"code":401,"info":"session"})", EVT_LOGIN_OPTION_FAILED, 3, 401, "session"},
        {"myinfo", 2, 500, "<html></html>", EVT_LOGIN_OPTION_FAILED, 3, 500, ""},
        {"myinfo", 1, 28, nullptr, EVT_LOGIN_OPTION_FAILED, 1, 28, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.handler) + " " + std::to_string(row.a) + "/" + std::to_string(row.b) + " " +
                     (row.reply ? row.reply : "(none)"));
        // A fresh network object per row, so that no event queued by an earlier row is counted in
        // the single-event check below.
        CTvrNetwork net(nullptr);
        NetworkRespHandler& h = *net.respHandler();
        // A null row gives the handler a null reply; "" gives an object parsed from empty text,
        // which a handler treats like a failure without message.
        std::unique_ptr<tolvaren::ParsingObject> reply(row.reply ? new tolvaren::ParsingObject(row.reply) : nullptr);
        if (std::string(row.handler) == "verify")
            h.onVerifyTokenResult(row.a, row.b, reply.get());
        else if (std::string(row.handler) == "token")
            h.onGetTokenResult(row.a, row.b, reply.get());
        else
            h.onGetMyInfoResult(row.a, row.b, reply.get());
        // Handlers only queue events; nothing runs them here, so the pending queue shows exactly
        // what one call produced.
        const auto pending = net.controller()->machineSet()->pending();
        if (row.event < 0) {
            EXPECT_TRUE(pending.empty());
            continue;
        }
        ASSERT_EQ(pending.size(), 1u);
        auto* e = dynamic_cast<NetworkMachineEvent*>(pending[0].get());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->id(), row.event);
        // Only failure events carry a LoginError; success events carry no user data.
        if (row.event != EVT_LOGIN_OPTION_FAILED) {
            EXPECT_EQ(e->userData(), nullptr);
            continue;
        }
        ASSERT_NE(e->userData(), nullptr);
        EXPECT_EQ(e->userData()->errCode, row.errCode);
        EXPECT_EQ(e->userData()->subErrCode, row.subErrCode);
        EXPECT_EQ(e->userData()->message, row.message);
    }
}

// The high half is errCode's low 16 bits and the low half is subErrCode's. For example, {3,10}
// gives 0x0003000A, -1 gives 0xFFFF, and 0x10003 loses bit 16 and gives 0x0003.
TEST(RespHandlerTest, TheCodeWordKeepsTheLow16BitsOfEach) {
    EXPECT_EQ((LoginError{0, -1, ""}.codeWord()), 0x0000FFFFu);
    EXPECT_EQ((LoginError{3, 10, ""}.codeWord()), 0x0003000Au);
    EXPECT_EQ((LoginError{0x10003, 0x20008, ""}.codeWord()), 0x00030008u);
}

// The exit counter counts every entry (2), but the delegate fires only on the first.
TEST(RespHandlerTest, TheFirstEntryIntoExitingLogsOutOnceAndLetsTheExitGoOn) {
    CTvrNetwork net(nullptr);
    int exiting = 0;
    struct Counter {
        int* n;
        int on(void*) { return ++*n, 0; }
    } counter{&exiting};
    net.OnNotifyNetworkExiting += Util::MakeDelegate(&counter, &Counter::on);
    NetworkRespHandler& h = *net.respHandler();
    EXPECT_EQ(h.onNetworkExiting(nullptr), 0);
    EXPECT_EQ(h.onNetworkExiting(nullptr), 0);
    EXPECT_EQ(exiting, 1) << "notified on the first entry only";
    EXPECT_EQ(h.exitCounter(), 2);
    // The counter is destroyed before net, so the delegate is removed first and net never holds
    // one to a dead object.
    net.OnNotifyNetworkExiting -= Util::MakeDelegate(&counter, &Counter::on);
}

// Refused calls return -1 and queue nothing. LoginByCode with an empty code and LoginByToken with
// all nulls are accepted, and each of them queues one event.
TEST(RespHandlerTest, TheServiceRefusesIncompleteLogins) {
    CTvrNetwork net(nullptr);
    EXPECT_EQ(net.Login("demo", ""), -1);
    EXPECT_EQ(net.Login(nullptr, "pw"), -1);
    EXPECT_EQ(net.LoginByCode("demo", "pw", nullptr, "sid"), -1);
    EXPECT_TRUE(net.controller()->machineSet()->pending().empty());
    EXPECT_EQ(net.LoginByCode("demo", "pw", "", nullptr), 0) << "an empty code is accepted";
    EXPECT_EQ(net.LoginByToken(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(net.controller()->machineSet()->pending().size(), 2u);
    EXPECT_STREQ(net.GetUserid(), "");
    EXPECT_EQ(net.Shutdown(), 0) << "before Startup: nothing";
}

}  // namespace
