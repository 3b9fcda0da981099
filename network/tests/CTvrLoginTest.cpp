// The login object's reply handling, fed with reply objects as the service API
// hands them over: which replies it takes (its attempt, its request name) and
// what it reports. The service API object is the real one, without an engine:
// its requests are accepted and dropped unsent.
#include "CTvrLogin.h"

#include "ITolvaren.h"
#include "tolvaren/ParsingObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using network::CTvrLogin;

// Records each result delegate call as "kind errCode/subErrCode reply|null", in call order.
struct Fired {
    void verify(int a, int b, void* r) { calls.push_back("verify " + Text(a, b, r)); }
    void token(int a, int b, void* r) { calls.push_back("token " + Text(a, b, r)); }
    void myInfo(int a, int b, void* r) { calls.push_back("myinfo " + Text(a, b, r)); }
    void logout(int a, int b, void* r) { calls.push_back("logout " + Text(a, b, r)); }
    static std::string Text(int a, int b, void* r) {
        return std::to_string(a) + "/" + std::to_string(b) + (r ? " reply" : " null");
    }
    std::vector<std::string> calls;
};

// A zeroed task info whose name is cut to fit its array and whose context carries the attempt
// number, which is how replies are matched to attempts.
tolvaren::UserTaskInfo Task(const char* name, uint32_t attempt) {
    tolvaren::UserTaskInfo t;
    std::memset(&t, 0, sizeof t);
    std::strncpy(t.name, name, sizeof t.name - 1);
    t.context = reinterpret_cast<void*>(static_cast<uintptr_t>(attempt));
    return t;
}

class CTvrLoginTest : public ::testing::Test {
protected:
    CTvrLoginTest() : login(tolvaren::TvrFactory::getTolvaren()) {
        login.OnVerifyTokenResult += Util::MakeDelegate(&fired, &Fired::verify);
        login.OnGetTokenResult += Util::MakeDelegate(&fired, &Fired::token);
        login.OnGetMyInfoResult += Util::MakeDelegate(&fired, &Fired::myInfo);
        login.OnLogoutResult += Util::MakeDelegate(&fired, &Fired::logout);
    }
    // Hands over a completed reply with the given option, request name and attempt.
    void complete(unsigned option, const char* name, uint32_t attempt, const char* text) {
        tolvaren::ParsingObject reply(text);
        const tolvaren::UserTaskInfo task = Task(name, attempt);
        login.onTvrLoginComplated(option, "", &reply, &task, nullptr);
    }
    // Hands over an error report with an empty reply object.
    void fail(unsigned option, const char* name, uint32_t attempt, int code, int subCode) {
        tolvaren::ParsingObject reply("");
        const tolvaren::UserTaskInfo task = Task(name, attempt);
        login.onTvrLoginError(option, code, subCode, &reply, &task, nullptr);
    }
    Fired fired;
    CTvrLogin login;
};

// A token reply with status 1; getToken later returns its three fields, "i", "r" and "m".
const char* const kTokens = R"({"status":1,"msg":"ok","data":{"tkinf58217":"i","tkrsig58217":"r","tkmsig58217":"m"}})";
const char* const kVerified = R"({"code":200,"msg":"ok","data":{"sid":"user-7"}})";

// The token reply sends the verification without firing anything. The verification fires once and
// sets the user id from data.sid.
TEST_F(CTvrLoginTest, APasswordLoginsRepliesLeadToTheUserAndItsCookies) {
    login.beginAttempt(1);
    ASSERT_TRUE(login.login("demo", "pw"));
    complete(1, "login_oauth", 1, kTokens);  // sends the verification itself
    EXPECT_TRUE(fired.calls.empty());
    complete(2, "verify_token", 1, kVerified);
    EXPECT_EQ(fired.calls, std::vector<std::string>{"verify 0/0 reply"});
    EXPECT_EQ(login.getUserid(), "user-7");
    std::string i, r, m;
    login.getToken(&i, &r, &m);
    EXPECT_EQ(i + r + m, "irm");
    complete(3, "GET_MYSELFINFO", 1, R"({"code":200,"data":{}})");
    EXPECT_EQ(fired.calls.back(), "myinfo 0/0 reply") << "the name is compared without case";
}

// After attempt 2 begins, every reply and error tagged with attempt 1 is dropped, whether it
// succeeds, fails or cannot be parsed. Only attempt 2's token reply fires.
TEST_F(CTvrLoginTest, RepliesOfAnEarlierAttemptAreDropped) {
    login.beginAttempt(1);
    ASSERT_TRUE(login.login("demo", "pw"));
    complete(1, "login_oauth", 1, kTokens);
    login.beginAttempt(2);
    ASSERT_TRUE(login.login("demo", "other"));
    complete(2, "verify_token", 1, kVerified);                         // attempt 1's verification
    complete(2, "verify_token", 1, R"({"code":500,"info":"x"})");
    complete(2, "verify_token", 1, "<html>not json</html>");
    complete(1, "login_oauth", 1, R"({"status":0,"msg":"wrong"})");
    complete(3, "get_myselfinfo", 1, R"({"code":200})");
    fail(1, "login_oauth", 1, 2, 500);
    fail(2, "verify_token", 1, 1, 7);
    EXPECT_TRUE(fired.calls.empty()) << ::testing::PrintToString(fired.calls);
    EXPECT_EQ(login.getUserid(), "") << "an earlier attempt signs nobody in";
    complete(1, "login_oauth", 2, R"({"status":0,"msg":"wrong"})");
    // A status 0 token reply is reported as 0/-1 with the reply.
    EXPECT_EQ(fired.calls, std::vector<std::string>{"token 0/-1 reply"});
}

// Once the verification is under way, a second token reply for the same attempt is no longer the
// current request.
TEST_F(CTvrLoginTest, ATokenReplyAfterTheVerificationWasSentIsIgnored) {
    login.beginAttempt(3);
    ASSERT_TRUE(login.login("demo", "pw"));
    complete(1, "login_oauth", 3, kTokens);
    complete(1, "login_oauth", 3, R"({"status":0,"msg":"late"})");
    EXPECT_TRUE(fired.calls.empty());
}

// Each row starts a fresh attempt 5 with a login or a verification, then delivers one reply. An
// empty expectation means nothing fires: the unparsable token reply, a request name the login did
// not send, and option 9.
TEST_F(CTvrLoginTest, TokenAndVerificationOutcomes) {
    struct Row {
        unsigned option;
        const char* name;
        const char* text;
        std::string fired;
    };
    const std::vector<Row> rows = {
        {1, "login_oauth", R"({"status":1,"msg":""})", "token 1/-1 reply"},
        {1, "login_oauth", R"({"status":0,"msg":"bad"})", "token 0/-1 reply"},
        {1, "login_oauth", "not json", ""},  // ends by the time-out
        {2, "verify_token", R"({"code":500,"info":"no"})", "verify 500/-1 reply"},
        {2, "verify_token", "not json", "verify 3/1 null"},
        {2, "verify_token", R"({"code":200})", "verify 0/0 reply"},
        {3, "get_myselfinfo", R"({"code":401,"info":"bad"})", "myinfo 401/-1 reply"},
        // Codes compare in all 64 bits: 2^32 + 1 and 2^32 + 200 are failures.
        {1, "login_oauth", R"({"status":4294967297,"msg":"ok","data":{"tkinf58217":"i"}})", "token 1/-1 reply"},
        {2, "verify_token", R"({"code":4294967496,"data":{"sid":"s"}})", "verify 200/-1 reply"},
        {3, "get_myselfinfo", R"({"code":4294967496})", "myinfo 200/-1 reply"},
        {3, "request_task", R"({"code":200})", ""},  // the request core's own
        {9, "login_oauth", R"({"code":200})", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.text);
        fired.calls.clear();
        login.beginAttempt(5);
        if (row.option == 2)
            ASSERT_TRUE(login.verifyToken("i", "r", "m", ""));
        else
            ASSERT_TRUE(login.login("demo", "pw"));
        complete(row.option, row.name, 5, row.text);
        // Exactly one call, or none, is expected per row.
        EXPECT_EQ(fired.calls, row.fired.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.fired});
    }
    // None of the rows' verifications carries a "sid", so the user id stays empty.
    EXPECT_EQ(login.getUserid(), "") << "a verification without data sets no user id";
}

// Error reports of the request in flight pass on with their codes and the reply. The verification
// error is dropped because no verification was sent.
TEST_F(CTvrLoginTest, ErrorReportsOfTheCurrentRequestArePassedOn) {
    login.beginAttempt(4);
    ASSERT_TRUE(login.login("demo", "pw"));
    fail(1, "login_oauth", 4, 2, 502);
    fail(2, "verify_token", 4, 1, 7);  // no verification sent: not the current request
    fail(3, "get_myselfinfo", 4, 1, 28);
    EXPECT_EQ(fired.calls, (std::vector<std::string>{"token 2/502 reply", "myinfo 1/28 reply"}));
}

TEST_F(CTvrLoginTest, LogoutForgetsTheUserAndTheCookiesAndDropsWhatIsStillToCome) {
    login.beginAttempt(6);
    ASSERT_TRUE(login.verifyToken("i", "r", "m", ""));
    complete(2, "verify_token", 6, kVerified);
    ASSERT_EQ(login.getUserid(), "user-7");
    // logout(false) reports 0/0 with no reply and clears the user id and the tokens. getToken
    // overwrites its outputs with empty strings.
    login.logout(false);
    EXPECT_EQ(fired.calls.back(), "logout 0/0 null");
    EXPECT_EQ(login.getUserid(), "");
    std::string i = "x", r = "x", m = "x";
    login.getToken(&i, &r, &m);
    EXPECT_EQ(i + r + m, "");
    fired.calls.clear();
    // The same attempt's later replies are dropped after a logout.
    complete(3, "get_myselfinfo", 6, R"({"code":200})");
    EXPECT_TRUE(fired.calls.empty());
    login.logout(true);
    EXPECT_TRUE(fired.calls.empty()) << "logout(true) cancels instead of reporting";
}

// getMyInfo without a signed-in user fires nothing.
TEST_F(CTvrLoginTest, NoUserIdNoOwnInformationRequest) {
    login.beginAttempt(7);
    login.getMyInfo();  // logs its error and sends nothing
    EXPECT_TRUE(fired.calls.empty());
}

}  // namespace
