// The registration and licence windows with the real browser plug-in: the
// registration host's pages (development platform) drive every command of the
// window from the page, the licence window answers the page, and the login
// core logs the activated account in. The engine starts slowly, so the program
// makes one application object, one runtime with the browser plug-in and one
// login core (main below); every case closes the windows it opened.
#include "IBrowserMgr.h"
#include "LicenseWnd.h"
#include "LoginHosts.h"
#include "LoginTestSupport.h"
#include "RegisterWnd.h"
#include "TestSkin.h"
#include "duilib/UIRichEdit.h"
#include "util/StringEncoding.h"
#include "webscheme/ClientScheme.h"

#include <QApplication>

#include <algorithm>
#include <QTest>
#include <QTimer>

namespace {

using namespace logintest;
using namespace DuiLib;

LoginRuntime* g_rt = nullptr;
CLoginWndCore* g_core = nullptr;

std::vector<std::string> Reports(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& r : ActionReports())
        if (r.rfind(prefix, 0) == 0) out.push_back(r);
    return out;
}

std::string Title(HWND hWnd) { return kittest::Narrow(GetWindowText(hWnd)); }

class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSavedLogin();
        ASSERT_TRUE(Server().clearRequests());
        SetAccountFlags(false, true);
        ClearOpenedPages();
        // The login window that opened the registration page (hidden meanwhile).
        login = new CLoginFrameWnd(g_core);
        ASSERT_NE(login->CreateWithShadow(nullptr, L"登录"), nullptr);
        login->CenterWindow();
    }
    void TearDown() override {
        if (CRegisterWnd* reg = g_core->GetRegisterWnd()) DestroyWindow(*reg);
        if (CLoginFrameWnd* open = g_core->GetLoginWnd()) DestroyWindow(*open);
        g_rt->RunFor(300);
    }
    // The registration window as message 1124 or 1125 makes it, but not modal;
    // true once its first page has loaded.
    bool Open(const std::string& address) {
        reg = new CRegisterWnd(g_core, address);
        if (!reg->CreateWithShadow(login->GetHWND(), L"注册")) return false;
        reg->CenterWindow();
        g_core->OnRegisterWndOpened(reg);
        reg->ShowWindow(true, true);
        return g_rt->RunUntil([&] { return g_core->GetRegisterWnd() && reg->PagesLoaded() > 0; });
    }
    // Clicks a link of the page.
    void Follow(const char* id) {
        const std::string script = std::string("document.getElementById('") + id + "').click();";
        reg->ExecuteJavaScript(script.c_str());
    }
    void Go(const std::string& address) {
        reg->ExecuteJavaScript(("location.href='" + address + "';").c_str());
    }
    void ClickIn(CFramedDialog* wnd, const wchar_t* name) {
        kittest::Pump(10);
        CControlUI* c = wnd->GetPaintManager().FindControl(name);
        ASSERT_NE(c, nullptr) << kittest::Narrow(name);
        QTest::mouseClick(kittest::Widget(*wnd), Qt::LeftButton, {}, kittest::Center(c));
        kittest::Pump(20);
    }
    void Grab(CFramedDialog* wnd, const std::string& name) {
        kittest::Pump(50);
        const std::string file = GrabFolder() + "/" + name + ".png";
        EXPECT_TRUE(PrintWindowToFile(*wnd, Util::StringEncoding::fromUtf8(file).c_str(), true)) << file;
    }
    static std::string RegisterPage() { return TvrLoginWnd::RegistrationBase() + "/user/register.do"; }
    bool Gone() { return g_rt->RunUntil([] { return g_core->GetRegisterWnd() == nullptr; }, 5000); }

    CLoginFrameWnd* login = nullptr;
    CRegisterWnd* reg = nullptr;
};

TEST_F(Registration, ActivationThenCloseLogsTheNewAccountIn) {
    ASSERT_TRUE(Open(RegisterPage()));
    EXPECT_EQ(Title(*reg), "注册");
    Grab(reg, "register-page");
    Follow("activated");
    ASSERT_TRUE(g_rt->RunUntil([&] { return reg->IsActivated(); }));
    EXPECT_EQ(reg->ActivatedUserName(), "newbie");
    ClickIn(reg, L"Btnclose");
    ASSERT_TRUE(Gone());
    EXPECT_TRUE(g_rt->RunUntil([] { return g_core->GetLoginWnd() == nullptr; })) << "the login window closes too";
    ASSERT_TRUE(g_rt->RunUntil([] { return Count("/sso/gettoken", "username=newbie") == 1; }))
        << "the activated account logs in";
}

// The reports of the set-up page. Without an activation the login is refused
// at once; with one (below) the activated account logs in. Reports travel side
// by side, so the server may log them in either order.
TEST_F(Registration, SaveOrSkipReportsAndClosesBoth) {
    struct Case {
        const char* command;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"client://personalization-saveorskip/save", {"spceset/close", "spceset/save"}},
        {"client://personalization-saveorskip/skip", {"spceset/close", "spceset/skip"}},
        {"client://personalization-saveorskip/later", {"spceset/close"}},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        if (!first) {
            ASSERT_TRUE(Server().clearRequests());
            login = new CLoginFrameWnd(g_core);
            ASSERT_NE(login->CreateWithShadow(nullptr, L"登录"), nullptr);
        }
        first = false;
        ASSERT_TRUE(Open(TvrLoginWnd::RegistrationBase() + "/user/init_setting.do"));
        EXPECT_EQ(Title(*reg), "设置");
        Go(c.command);
        ASSERT_TRUE(Gone());
        EXPECT_TRUE(g_rt->RunUntil([] { return g_core->GetLoginWnd() == nullptr; })) << "both windows close";
        const auto sorted = [] {
            std::vector<std::string> reports = Reports("spceset/");
            std::sort(reports.begin(), reports.end());
            return reports;
        };
        EXPECT_TRUE(g_rt->RunUntil([&] { return sorted() == c.reports; }))
            << ::testing::PrintToString(Reports("spceset/"));
    }
}

TEST_F(Registration, SaveOrSkipAfterActivationLogsTheNewAccountIn) {
    ASSERT_TRUE(Open(TvrLoginWnd::RegistrationBase() + "/user/init_setting.do"));
    Follow("activated");
    ASSERT_TRUE(g_rt->RunUntil([&] { return reg->IsActivated(); }));
    Follow("skip");
    ASSERT_TRUE(Gone());
    EXPECT_TRUE(g_rt->RunUntil([] { return g_core->GetLoginWnd() == nullptr; }));
    EXPECT_TRUE(g_rt->RunUntil([] { return Count("/sso/gettoken", "username=newbie") == 1; }));
}

// Only the registration host's pages may report an activation or finish the
// set-up: another platform page cannot log its credentials in.
TEST_F(Registration, CredentialsOnlyFromTheRegistrationHost) {
    ASSERT_TRUE(Open(Server().httpBase() + "/user/register.do"));  // the store host's origin
    Follow("activated");
    Go("client://personalization-saveorskip/save");
    g_rt->RunFor(1000);
    EXPECT_FALSE(reg->IsActivated());
    EXPECT_NE(g_core->GetRegisterWnd(), nullptr) << "the window stays";
    EXPECT_EQ(Count("/sso/gettoken"), 0);
    EXPECT_TRUE(Reports("spceset/").empty());
}

TEST_F(Registration, CloseWindowBringsTheLoginBackWithEmptyFields) {
    login->GetPaintManager().FindControl(L"Editusername")->SetText(L"someone");
    login->GetPaintManager().FindControl(L"Editpassword")->SetText(L"secret");
    ASSERT_TRUE(Open(RegisterPage()));
    // A page cannot send the host without its slash (the engine adds it); the
    // window would ignore such an address.
    reg->OnCommand("client://close-window");
    kittest::Pump(50);
    EXPECT_NE(g_core->GetRegisterWnd(), nullptr) << "without the slash after the host nothing happens";
    Follow("close");
    ASSERT_TRUE(Gone());
    ASSERT_NE(g_core->GetLoginWnd(), nullptr);
    EXPECT_TRUE(IsWindowVisible(*login));
    EXPECT_EQ(kittest::Narrow(login->GetPaintManager().FindControl(L"Editusername")->GetText()), "");
    EXPECT_EQ(kittest::Narrow(login->GetPaintManager().FindControl(L"Editpassword")->GetText()), "");
    EXPECT_TRUE(g_rt->RunUntil([] { return Reports("reg/") == std::vector<std::string>{"reg/ret_login"}; }));
    EXPECT_EQ(Count("/sso/gettoken"), 0);
}

// A command that arrives after its window is gone finds nothing to act on.
TEST_F(Registration, ACommandAfterTheWindowIsGoneDoesNothing) {
    login->ShowWindow(false, false);  // as the registration button leaves it
    ASSERT_TRUE(Open(RegisterPage()));
    const HWND gone = reg->GetHWND();
    DestroyWindow(gone);
    ASSERT_TRUE(Gone());
    reg = nullptr;
    PostOwnedMessage(gone, kMsgPageCommand, std::make_unique<std::string>("client://close-window/"));
    PostOwnedMessage(gone, kMsgPageCommand, std::make_unique<std::string>("client://activation-success/a,b,c"));
    g_rt->RunFor(300);
    EXPECT_FALSE(IsWindowVisible(*login)) << "the login window was not brought back";
    EXPECT_TRUE(Reports("reg/").empty());
}

TEST_F(Registration, OpenBrowserTakesOnlyWebAddresses) {
    ASSERT_TRUE(Open(RegisterPage()));
    Follow("file");
    Follow("web");
    ASSERT_TRUE(g_rt->RunUntil([] { return !OpenedPages().empty(); }));
    g_rt->RunFor(500);
    EXPECT_EQ(OpenedPages(), std::vector<std::string>{"1|https://127.0.0.1/help"}) << "the file path is not opened";
}

TEST_F(Registration, TheActivationPageIsTitledAndGetsTheEncodedPassword) {
    ASSERT_TRUE(Open(TvrLoginWnd::ActivationAddress(L"demo", L"p&ss #1+")));
    EXPECT_EQ(Title(*reg), "激活");
    const Json::Value sent = Server().requests("/user/activation/check.do");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["query"]["user_pass"].asString(), "p&ss #1+") << "the page receives the whole password";
    EXPECT_EQ(sent[0]["query"]["user_name"].asString(), "demo");
    EXPECT_EQ(sent[0]["scheme"].asString(), "https");
}

TEST_F(Registration, LicenceAgreeDisagreeAndClose) {
    ASSERT_TRUE(Open(RegisterPage()));
    struct Case {
        const wchar_t* button;
        const char* request;  // null: no script runs
    };
    const Case cases[] = {{L"btnagree", "agree=1"}, {L"btndisagree", "agree=0"}, {L"btnclose", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kittest::Narrow(c.button));
        ASSERT_TRUE(Server().clearRequests());
        std::string text;
        bool closed = false;
        // Asked until the licence window is there (its modal loop runs the timer).
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            CLicenseWnd* lic = g_core->GetLicenseWnd();
            if (!lic || !IsWindowVisible(*lic)) return;
            poll.stop();
            text = lic->GetTextArea() ? kittest::Narrow(lic->GetTextArea()->GetText()) : std::string();
            if (c.request && std::string(c.request) == "agree=1") Grab(lic, "license");
            ClickIn(lic, c.button);
            closed = true;
        });
        poll.start();
        Follow("license");  // message 2000 to the login window, which shows the licence modally
        ASSERT_TRUE(g_rt->RunUntil([&] { return closed && g_core->GetLicenseWnd() == nullptr; }, 10000));
        EXPECT_EQ(text.rfind("Tolvaren 用户服务协议", 0), 0u) << "eula.rtf is shown";
        if (c.request)
            EXPECT_TRUE(g_rt->RunUntil([&] { return Count("/user/licence", c.request) == 1; }, 5000));
        else
            g_rt->RunFor(500);
        EXPECT_EQ(Count("/user/licence"), c.request ? 1 : 0);
    }
}

// The page reports the activation percent-encoded, as every address: the new
// account logs in with its password as the user chose it, blanks and Chinese
// characters included.
TEST_F(Registration, AnActivatedPasswordWithBlanksAndChineseLogsIn) {
    struct Account {
        Account(const char* name, const char* password) {
            Json::Value patch;
            patch["name"] = name;
            patch["password"] = password;
            EXPECT_TRUE(Server().setData("account", patch));
        }
    };
    struct Restore {
        ~Restore() { Account(kAccount, kPassword); }
    } restore;
    const Account activated("newbie", "p w 密码");
    ASSERT_TRUE(Open(TvrLoginWnd::ActivationAddress(L"newbie", L"p w 密码")));
    Go("client://activation-success/newbie,p w 密码,10002");
    ASSERT_TRUE(g_rt->RunUntil([&] { return reg->IsActivated(); }));
    ClickIn(reg, L"Btnclose");
    ASSERT_TRUE(Gone());
    EXPECT_TRUE(g_rt->RunUntil([] { return Reported("login/success"); }))
        << "the password reached the platform as typed";
    EXPECT_EQ(g_rt->settings()->GetUserSetting()->userName, L"newbie");
    g_core->Logout();
    g_rt->RunFor(300);
}

}  // namespace

int main(int argc, char** argv) {
    // Before the application object: the engine must know the "client" scheme.
    Platform::PrepareWebEngine();
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    LoginEnvironment environment;
    environment.SetUp();
    if (::testing::Test::HasFatalFailure()) return 1;
    QApplication app(argc, argv);
    CPaintManagerUI::SetResourcePath(
        CDuiString::FromUtf8(std::string(std::getenv("TVR_BIN_DIR") ? std::getenv("TVR_BIN_DIR") : ".") + "/skin/"));
    CPaintManagerUI::SetResourceZip(L"TVR.ui");
    int result = 1;
    {
        LoginRuntime rt;
        if (rt.LoadPlugin("libTvrChromeWnd.so") != 0) {
            std::fprintf(stderr, "the browser plug-in did not load\n");
        } else {
            g_rt = &rt;
            g_core = &rt.StartLogin();
            result = RUN_ALL_TESTS();
        }
    }
    environment.TearDown();
    return result;
}
