// The login core on the client's real runtime against the development
// platform: the automatic login (by token, by password, refused), ShowLogin
// while it is pending and after it failed, the captcha flow from the server's
// request through the session, the address, the picture and the answer, and
// the pictures that must not be shown.
#include "INetwork.h"
#include "LoginTestSupport.h"
#include "TestSkin.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <QString>

#include <filesystem>

namespace {

using namespace logintest;
namespace fs = std::filesystem;

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new LoginEnvironment);

class LoginCore : public LoginFixture {
protected:
    // A saved login as the settings service keeps it.
    void Save(const wchar_t* name, const wchar_t* password, bool autoLogin, const std::wstring& token = L"") {
        ISettingWnd* settings = rt->settings();
        ASSERT_NE(settings, nullptr);
        settings->SetLoginUserInfo(name, password, true, autoLogin);
        settings->GetUserSetting()->token = token;
    }
    std::wstring Picture() {
        DuiLib::CControlUI* label = Control(L"Labelverifycodepic");
        return label && label->GetBkImage() ? std::wstring(label->GetBkImage()) : std::wstring();
    }
    IAPP_interface::INetwork* net() { return rt->Service<IAPP_interface::INetwork>(L"core_network"); }
};

TEST_F(LoginCore, AutomaticLoginByTokenSendsTheThreePartsInOrder) {
    // A login by password gives the token cookies the platform hands out.
    CLoginWndCore& first = rt->StartLogin();
    ASSERT_EQ(first.OnLoginByPassword(L"demo", L"demo123", true, true), 0);
    ASSERT_TRUE(rt->RunUntil([] { return Reported("login/success"); }));
    std::string t1, t2, t3;
    net()->GetToken(&t1, &t2, &t3);
    ASSERT_FALSE(t1.empty() || t2.empty() || t3.empty());
    EXPECT_EQ(rt->settings()->GetUserSetting()->userName, L"demo") << "the login is saved";
    rt->settings()->SetTokenAndUserid(L"10001", L"demo", Util::StringEncoding::fromUtf8(t1),
                                      Util::StringEncoding::fromUtf8(t2), Util::StringEncoding::fromUtf8(t3));

    // The next start of the client.
    rt.reset();
    ASSERT_TRUE(Server().clearRequests());
    rt = std::make_unique<LoginRuntime>();
    ASSERT_FALSE(rt->settings()->GetUserSetting()->token.empty());
    CLoginWndCore& core = rt->StartLogin();
    EXPECT_TRUE(core.IsAutoLoginPending());
    EXPECT_TRUE(core.ShowLogin(nullptr)) << "pending: nothing to show";
    EXPECT_EQ(core.GetLoginWnd(), nullptr);
    ASSERT_TRUE(rt->RunUntil([&] { return !core.IsAutoLoginPending(); }));
    EXPECT_TRUE(rt->RunUntil([] { return Reported("login/success"); }));
    EXPECT_EQ(Count("/sso/gettoken"), 0) << "a token login asks for no token";
    bool sentInOrder = false;
    for (const Json::Value& request : Server().requests("/api/push.do")) {
        const Json::Value record = PushRecord(request);
        if (record["cmd"].asString() != "login") continue;
        sentInOrder = record["data"]["tkinf58217"].asString() == t1 && record["data"]["tkrsig58217"].asString() == t2 &&
                      record["data"]["tkmsig58217"].asString() == t3;
    }
    EXPECT_TRUE(sentInOrder) << "the verification carries tkinf, tkrsig and tkmsig in that order";
}

TEST_F(LoginCore, ASavedTokenWithoutThreePartsLogsNobodyInAndShowLoginShowsTheWindow) {
    const wchar_t* const tokens[] = {L"part1#|#part2", L"part1"};
    for (const wchar_t* token : tokens) {
        SCOPED_TRACE(Util::StringEncoding::toUtf8(token));
        Save(L"demo", L"demo123", true, token);
        CLoginWndCore& core = rt->StartLogin();
        EXPECT_FALSE(core.IsAutoLoginPending()) << "refused at once";
        rt->RunFor(300);
        EXPECT_EQ(Count("/sso/gettoken"), 0) << "no password login instead";
        EXPECT_EQ(Count("/api/push.do", "login"), 0);
        bool shown = false;
        InModalLoop([&] { shown = core.GetLoginWnd() && DuiLib::IsWindowVisible(*core.GetLoginWnd()); });
        EXPECT_TRUE(core.ShowLogin(nullptr));
        EXPECT_TRUE(shown);
        EXPECT_EQ(core.GetLoginWnd(), nullptr) << "forgotten once destroyed";
        rt.reset();
        rt = std::make_unique<LoginRuntime>();
    }
}

TEST_F(LoginCore, AutomaticLoginByPasswordWithoutAToken) {
    Save(L"demo", L"demo123", true);
    CLoginWndCore& core = rt->StartLogin();
    EXPECT_TRUE(core.IsAutoLoginPending());
    ASSERT_TRUE(rt->RunUntil([&] { return !core.IsAutoLoginPending(); }));
    EXPECT_TRUE(rt->RunUntil([] { return Reported("login/success"); }));
    EXPECT_EQ(Count("/sso/gettoken", "username=demo"), 1);
    const UserSetting* saved = rt->settings()->GetUserSetting();
    EXPECT_EQ(saved->userName, L"demo");
    EXPECT_TRUE(saved->autoLogin);
}

TEST_F(LoginCore, ShowLoginWhilePendingShowsNothingAndAfterTheFailureShowsTheWindow) {
    Save(L"demo", L"not-the-password", true);
    CLoginWndCore& core = rt->StartLogin();
    ASSERT_TRUE(core.IsAutoLoginPending());
    EXPECT_TRUE(core.ShowLogin(nullptr));
    EXPECT_EQ(core.GetLoginWnd(), nullptr);
    ASSERT_TRUE(rt->RunUntil([&] { return !core.IsAutoLoginPending(); }));
    EXPECT_FALSE(Reported("login/success"));
    std::string name;
    InModalLoop([&] { name = Text(L"Editusername"); });
    EXPECT_TRUE(core.ShowLogin(nullptr));
    EXPECT_EQ(name, "demo") << "the window shows the saved login";
}

// The server asks for a captcha: a session (448) only when none is known, the
// picture's address (449), the picture as PNG in the window, the answer with
// the same session; a success empties the session.
TEST_F(LoginCore, CaptchaFlowFromTheServersRequestToTheAnswer) {
    SetAccountFlags(true, true);
    CLoginWndCore& core = rt->StartLogin();
    OpenWindow();
    Type(L"Editusername", "demo");
    Type(L"Editpassword", "demo123");
    Click(L"Btnlogin");
    ASSERT_TRUE(rt->RunUntil([&] { return Visible(L"VerloginToken") && !Picture().empty(); }));
    EXPECT_EQ(Count("/getsessionid"), 1);
    EXPECT_EQ(Count("/captcha", "refresh=1"), 1);
    const std::string sid = core.SessionId();
    ASSERT_FALSE(sid.empty());
    EXPECT_EQ(Count("/captcha/image", "sid=" + sid), 1);
    const Json::Value picture = Server().requests("/captcha/image")[0];
    EXPECT_EQ(picture["method"].asString(), "POST");
    EXPECT_EQ(picture["body"].asString(), "returntype=image");
    EXPECT_EQ(picture["scheme"].asString(), "https");
    const std::wstring path = CLoginWndCore::VerifyCodePath();
    EXPECT_EQ(Text(L"Labelverifycodepic"), "");
    EXPECT_EQ(Picture(), path);
    QImage stored;
    ASSERT_TRUE(stored.load(QString::fromStdString(Util::StringEncoding::toUtf8(path)), "PNG"))
        << "the JPEG was made PNG";
    EXPECT_EQ(stored.size(), QSize(90, 42));
    EXPECT_FALSE(Visible(L"Labelerrortip")) << "a first request shows no message";
    Grab("captcha");

    // A wrong answer: the same session, a new picture address, the field marked.
    Type(L"Editverifycode", "0000");
    Click(L"btnok");
    ASSERT_TRUE(rt->RunUntil([&] { return Visible(L"Labelerrortip"); }));
    EXPECT_EQ(Text(L"Labelerrortip"), "验证码错误");
    ASSERT_TRUE(rt->RunUntil([&] { return Count("/captcha/image") == 2; }));
    EXPECT_EQ(Count("/getsessionid"), 1) << "the known session is used again";
    EXPECT_EQ(Count("/sso/gettoken", "validcode=0000"), 1);
    Grab("captcha-wrong");

    Type(L"Editverifycode", "1234");
    Click(L"btnok");
    ASSERT_TRUE(rt->RunUntil([] { return Reported("login/success"); }));
    EXPECT_EQ(Count("/sso/gettoken", "sid=" + sid + "&validcode=1234"), 1);
    EXPECT_EQ(core.SessionId(), "") << "a success empties the session";
    EXPECT_TRUE(rt->RunUntil([&] { return core.GetLoginWnd() == nullptr; })) << "the window closes";
}

// A picture download that a newer request replaced, and one that is no
// picture, show nothing.
TEST_F(LoginCore, AnOlderCaptchaAndACorruptPictureAreNotShown) {
    CLoginWndCore& core = rt->StartLogin();
    OpenWindow();
    auto manager = fd::DownloadManagerFactory::getDownloadManager();
    std::mutex lock;
    std::vector<std::string> completed;
    struct Listener {
        std::mutex* lock;
        std::vector<std::string>* done;
        void OnCompleted(unsigned int, boost::shared_ptr<fd::DownloadTaskInfo>& task) {
            std::lock_guard<std::mutex> hold(*lock);
            done->push_back(task ? task->mUrl : std::string());
        }
    } listener{&lock, &completed};
    manager->OnTaskCompletedNotify += Util::MakeDelegate(&listener, &Listener::OnCompleted);
    const auto finished = [&](const std::string& needle) {
        std::lock_guard<std::mutex> hold(lock);
        return std::any_of(completed.begin(), completed.end(),
                           [&](const std::string& url) { return url.find(needle) != std::string::npos; });
    };
    const std::string file = Util::StringEncoding::toUtf8(CLoginWndCore::VerifyCodePath());

    core.OnDownloadVerifyPic(L"/captcha/image?sid=older&fault=delay:1500");
    core.OnDownloadVerifyPic(L"/captcha/image?sid=newer");
    ASSERT_TRUE(rt->RunUntil([&] { return !Picture().empty(); }));
    fs::remove(file);
    Control(L"Labelverifycodepic")->SetBkImage(L"");
    ASSERT_TRUE(rt->RunUntil([&] { return finished("sid=older"); }));
    rt->RunFor(100);
    EXPECT_FALSE(fs::exists(file)) << "the older download was not stored";
    EXPECT_TRUE(Picture().empty());

    // The server answers bytes that are no picture.
    core.OnDownloadVerifyPic(L"/captcha/image?sid=corrupt&fault=malformed");
    ASSERT_TRUE(rt->RunUntil([&] { return finished("sid=corrupt"); }));
    rt->RunFor(100);
    EXPECT_TRUE(Picture().empty()) << "nothing to show";
    manager->OnTaskCompletedNotify -= Util::MakeDelegate(&listener, &Listener::OnCompleted);
}

// Commands 902 and 903 for other requests, and an empty session, do nothing.
TEST_F(LoginCore, AnEmptySessionAsksForNoPicture) {
    CLoginWndCore& core = rt->StartLogin();
    core.OnEvent(902, 448, reinterpret_cast<intptr_t>(new std::wstring()), 0, 0);
    core.OnEvent(903, 449, 1, 0, 0);
    rt->RunFor(200);
    EXPECT_EQ(core.SessionId(), "");
    EXPECT_EQ(Count("/captcha"), 0);
    EXPECT_EQ(core.OnLoginByCode(L""), -1);
    EXPECT_EQ(core.OnLoginByToken(L"a", L"", L"c"), -1);
}

// The shipped plug-in: loaded by the core's loader, it registers the service,
// whose ShowLogin shows the login window titled "登录".
TEST_F(LoginCore, ThePluginRegistersTheLoginService) {
    ASSERT_EQ(rt->LoadPlugin("libTvrLoginWnd.so"), 0);
    auto* service = rt->Service<ILoginWnd>(TvrLoginWnd::kServiceName);
    ASSERT_NE(service, nullptr);
    std::string title;
    QTimer::singleShot(100, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->windowTitle() != QStringLiteral("登录")) continue;
            title = w->windowTitle().toStdString();
            DuiLib::PostMessage(reinterpret_cast<DuiLib::HWND>(w), DuiLib::WM_CLOSE, 1, 0);
        }
    });
    EXPECT_TRUE(service->ShowLogin(nullptr));
    EXPECT_EQ(title, "登录");
}

}  // namespace
