// The login window on the real runtime: validation before anything reaches the
// network, the check boxes, the fields, the keys, each reaction to the login
// core's errors, the progress animation across windows, the links for the
// user's own browser and the registration window it opens.
#include "LoginHosts.h"
#include "LoginTestSupport.h"
#include "RegisterWnd.h"
#include "TestSkin.h"
#include "util/StringEncoding.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace {

using namespace logintest;
using namespace DuiLib;

// Fixture for the login window tests: each test gets the login core that the fixture's runtime
// starts in SetUp, so `core` stays valid only for that test and every window is reached through
// it.
class LoginWindow : public LoginFixture {
protected:
    void SetUp() override {
        LoginFixture::SetUp();
        core = &rt->StartLogin();
    }
    // Looks up the named control and asks it for its option interface, which the tests use to set
    // and read the tick of a check box.
    COptionUI* Box(const wchar_t* name) { return static_cast<COptionUI*>(Control(name)->GetInterface(L"Option")); }
    void SetField(const wchar_t* name, const wchar_t* text) { Control(name)->SetText(text); }
    // An empty string stands for both a missing control and a control without a background image,
    // so callers can compare against L"" before the progress animation has drawn.
    std::wstring Image(const wchar_t* name) {
        CControlUI* c = Control(name);
        return c && c->GetBkImage() ? std::wstring(c->GetBkImage()) : std::wstring();
    }
    // The login view is the form body plus the registration row with the cancel row hidden; the
    // progress state shows the cancel row and hides the form body instead.
    bool LoginView() { return Visible(L"VerloginBody") && Visible(L"VertReg") && !Visible(L"horicancel"); }

    CLoginWndCore* core = nullptr;
};

TEST_F(LoginWindow, NamesAreCheckedAndTrimmedBeforeAnythingIsSent) {
    OpenWindow();
    EXPECT_EQ(Text(L"Labelemailsuffix"), "@" + Util::StringEncoding::toUtf8(TvrLoginWnd::PortalDomain()));
    Grab("login");
    struct Case {
        const wchar_t* name;
        const wchar_t* password;
        const char* alert;  // null: the login starts
    };
    // Empty and blank-only names get the same alert, so the name is trimmed before it is checked.
    // A leading digit has its own alert, a hyphen or any non-ASCII character gets the format
    // alert, and a leading underscore is accepted.
    const Case cases[] = {
        {L"", L"demo123", "请输入通行证名称"},
        {L" \t ", L"demo123", "请输入通行证名称"},
        {L"1abc", L"demo123", "通行证名称不能以数字开头"},
        {L"ab-c", L"demo123", "通行证名称格式不正确"},
        {L"中文", L"demo123", "通行证名称格式不正确"},
        {L"demo中", L"demo123", "通行证名称格式不正确"},
        {L"demo", L"", "请输入密码"},
        {L"abc_12", L"pw", nullptr},
        {L"_x", L"pw", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Util::StringEncoding::toUtf8(c.name));
        SetField(L"Editusername", c.name);
        SetField(L"Editpassword", c.password);
        Click(L"Btnlogin");
        if (c.alert) {
            EXPECT_TRUE(Visible(L"Labelalert"));
            EXPECT_EQ(Text(L"Labelalert"), c.alert);
            // A refused name must leave the form in place, with no switch to progress.
            EXPECT_TRUE(LoginView());
            if (std::string(c.alert) == "通行证名称不能以数字开头") Grab("alert");
        } else {
            EXPECT_FALSE(Visible(L"Labelalert"));
            // An accepted name switches straight to the progress state and hides the alert left by
            // the previous case.
            EXPECT_TRUE(Visible(L"horicancel") && Visible(L"VertReg") && !Visible(L"VerloginBody")) << "progress";
            // Cancelling returns to the form so the next case starts from the login view.
            Click(L"Btncancel");
            EXPECT_TRUE(LoginView()) << "cancel brings the login view back";
        }
    }
    // Each fragment is how one refused name would appear in a token request's query; none may
    // reach the server, which proves the checks run before anything is sent.
    for (const char* refused : {"username=1abc", "username=ab-c", "username=%E4", "username=demo%E4", "username=&"})
        EXPECT_EQ(Count("/sso/gettoken", refused), 0) << refused;

}

TEST_F(LoginWindow, BlanksAroundTheNameAreNotPartOfIt) {
    OpenWindow();
    SetField(L"Editusername", L"  demo\t");
    SetField(L"Editpassword", L"demo123");
    Click(L"Btnlogin");
    // The login runs against the real server, so the test waits for the success report with a
    // limit of 8000. On failure it prints the alert text and whether progress was still showing.
    ASSERT_TRUE(rt->RunUntil([] { return Reported("login/success"); }, 8000))
        << Text(L"Labelalert") << " progress shown: " << Visible(L"horicancel");
    // The name saved in the user settings is the trimmed one, and exactly one token request
    // carries it.
    EXPECT_EQ(rt->settings()->GetUserSetting()->userName, L"demo");
    EXPECT_EQ(Count("/sso/gettoken", "username=demo"), 1);
}

TEST_F(LoginWindow, CheckBoxesAreCoupled) {
    OpenWindow();
    struct Case {
        bool save, autoLogin;
        const wchar_t* click;
        bool saveAfter, autoAfter;
    };
    const Case cases[] = {
        {false, false, L"CheckIsRenaimLogin", true, true},  // automatic login needs the password
        {true, true, L"CheckIsSavePwd", false, false},      // no password, no automatic login
        {false, false, L"CheckIsSavePwd", true, false},     // saving alone leaves automatic login
        {true, true, L"CheckIsRenaimLogin", true, false},   // unticking automatic login keeps the password
    };
    for (const Case& c : cases) {
        // Both boxes get their starting state for every case, so no case depends on what the
        // previous click left behind.
        Box(L"CheckIsSavePwd")->Selected(c.save, false);
        Box(L"CheckIsRenaimLogin")->Selected(c.autoLogin, false);
        Click(c.click);
        EXPECT_EQ(Box(L"CheckIsSavePwd")->IsSelected(), c.saveAfter) << kittest::Narrow(c.click);
        EXPECT_EQ(Box(L"CheckIsRenaimLogin")->IsSelected(), c.autoAfter) << kittest::Narrow(c.click);
    }
}

TEST_F(LoginWindow, TheSavedLoginFillsTheWindow) {
    struct Case {
        const wchar_t* name;
        bool save, autoLogin;
        const char* shownPassword;
        bool saveTicked, autoTicked;
    };
    const Case cases[] = {
        {L"", false, false, "", true, true},  // nobody saved yet
        {L"demo", true, true, "demo123", true, true},
        {L"demo", true, false, "demo123", true, false},
        {L"demo", false, false, "", false, false},
        {L"demo", false, true, "", false, true},  // automatic login by token: the password was not saved
    };
    for (const Case& c : cases) {
        // The login is saved before the window opens, because the window fills its fields from the
        // settings when it is created. The stored password is always "demo123", but it is shown
        // only when saving was on.
        rt->settings()->SetLoginUserInfo(c.name, L"demo123", c.save, c.autoLogin);
        OpenWindow();
        EXPECT_EQ(Text(L"Editusername"), Util::StringEncoding::toUtf8(c.name));
        EXPECT_EQ(Text(L"Editpassword"), c.shownPassword);
        EXPECT_EQ(Box(L"CheckIsSavePwd")->IsSelected(), c.saveTicked);
        EXPECT_EQ(Box(L"CheckIsRenaimLogin")->IsSelected(), c.autoTicked);
        if (!c.save && c.autoLogin) Grab("saved-without-password");
        // The window is destroyed and the queue pumped, and the core must drop its pointer before
        // the next case opens a fresh window.
        DestroyWindow(*core->GetLoginWnd());
        kittest::Pump(20);
        ASSERT_EQ(core->GetLoginWnd(), nullptr);
    }
}

// The error lines keep their place: a click aimed at "登  录" or "确定" finds
// the button where it was when the line comes or goes.
TEST_F(LoginWindow, TheButtonsStayWhereTheyAreWhenTheErrorLineComesAndGoes) {
    OpenWindow();
    // Returning the four edges as a vector lets EXPECT_EQ compare and print the whole rectangle at
    // once.
    const auto place = [&](const wchar_t* name) {
        const RECT rc = Control(name)->GetPos();
        return std::vector<long>{rc.left, rc.top, rc.right, rc.bottom};
    };
    Grab("without-alert");
    const auto before = place(L"Btnlogin");
    Click(L"Btnlogin");  // no name: the error line
    ASSERT_TRUE(Visible(L"Labelalert"));
    Grab("with-alert");
    EXPECT_EQ(place(L"Btnlogin"), before) << "the error line appeared";
    Click(L"Editusername");  // the focus hides the line
    ASSERT_FALSE(Visible(L"Labelalert"));
    Grab("alert-gone");
    EXPECT_EQ(place(L"Btnlogin"), before) << "the error line disappeared";

    // Error 3/10 with no message switches the window to the captcha view, where the confirm button
    // is measured the same way.
    core->GetLoginWnd()->DisplayError(3, 10, L"");
    Grab("captcha-without-tip");
    const auto ok = place(L"btnok");
    // Confirming an empty answer shows the captcha view's tip line, and the button must not move
    // when it appears.
    Click(L"btnok");  // no answer: the captcha's error line
    ASSERT_TRUE(Visible(L"Labelerrortip"));
    Grab("captcha-with-tip");
    EXPECT_EQ(place(L"btnok"), ok);
}

// Every way of closing the registration or activation page the hidden login
// window opened ends the login window's modal loop, so the main frame it
// disabled takes input again; nobody activated, nobody logs in.
TEST_F(LoginWindow, ClosingThePageInAnyWayEndsTheLoginAndEnablesTheFrame) {
    struct Case {
        const char* route;
        bool activation;  // the page of 3/8, else the registration button's
        bool escape;      // else the window manager's close
    };
    const Case cases[] = {
        {"registration page, Escape", false, true},
        {"registration page, window manager", false, false},
        {"activation page, Escape", true, true},
        {"activation page, window manager", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        // A window standing in for the main frame is the owner that ShowLogin disables while its
        // modal loop runs.
        MainFrameStandIn frame;
        bool opened = false, closed = false, gaveUp = false, frameDisabled = false;
        QElapsedTimer sinceClosed;
        // ShowLogin blocks below, so the test acts from a polled step. The stages are keyed on the
        // flags: open the page once the login window is visible, close the page once it is
        // visible, and give up 10000 ms after the close if the login window lingers.
        auto poll = Poll([&] {
            CLoginFrameWnd* login = core->GetLoginWnd();
            CRegisterWnd* reg = core->GetRegisterWnd();
            if (!opened && login && IsWindowVisible(*login)) {
                opened = true;
                // Read inside the modal loop, because once ShowLogin returns the frame should be
                // enabled again.
                frameDisabled = !IsWindowEnabled(frame.GetHWND());
                // The activation route needs a name and password in the fields, because error 3/8
                // builds the activation page from them.
                if (c.activation) {
                    login->GetPaintManager().FindControl(L"Editusername")->SetText(L"demo");
                    login->GetPaintManager().FindControl(L"Editpassword")->SetText(L"demo123");
                    login->DisplayError(3, 8, L"未激活");
                } else {
                    // No event loop here: the page's own modal loop must not
                    // run inside this step.
                    login->GetPaintManager().SendNotify(login->GetPaintManager().FindControl(L"Btnregister"),
                                                        L"click");
                }
            } else if (opened && !closed && reg && IsWindowVisible(*reg)) {
                // The clock starts at the close, so the give-up limit counts only the wait for the
                // login window to go.
                closed = true;
                sinceClosed.start();
                if (c.escape)
                    QTest::keyClick(kittest::Widget(*reg), Qt::Key_Escape);
                else
                    kittest::Widget(*reg)->close();
            } else if (closed && login && sinceClosed.elapsed() > 10000) {
                // The modal loop would run for good: end it so the test can report.
                gaveUp = true;
                // Destroying the login window ends the modal loop, so ShowLogin returns and the
                // failure is reported through `gaveUp`.
                DestroyWindow(*login);
            }
            // The step is done only when the close has happened and the core no longer has a login
            // window.
            return !login && closed;
        });
        EXPECT_TRUE(core->ShowLogin(frame.GetHWND()));
        EXPECT_TRUE(opened && closed);
        EXPECT_TRUE(frameDisabled) << "the login window is modal over the frame";
        EXPECT_FALSE(gaveUp) << "the hidden login window stayed";
        EXPECT_TRUE(IsWindowEnabled(frame.GetHWND())) << "the main frame takes input again";
        // After every route the core must have cleared both window pointers.
        EXPECT_EQ(core->GetRegisterWnd(), nullptr);
        EXPECT_EQ(core->GetLoginWnd(), nullptr);
    }
    // Once all routes are done and the queue has had 200 to run, no token request may have gone
    // out.
    rt->RunFor(200);
    EXPECT_EQ(Count("/sso/gettoken"), 0);
}

TEST_F(LoginWindow, TypingTheNameClearsThePassword) {
    OpenWindow();
    SetField(L"Editpassword", L"secret");
    // Type sends real key presses, so the name field's edit reaction runs and wipes the password
    // set earlier. Keys typed into the password field append to its text: "secret" plus "2" gives
    // "secret2".
    Type(L"Editusername", "x");
    EXPECT_EQ(Text(L"Editusername"), "x");
    EXPECT_EQ(Text(L"Editpassword"), "") << "a new name never keeps the old password";
    SetField(L"Editpassword", L"secret");
    Type(L"Editpassword", "2");
    EXPECT_EQ(Text(L"Editpassword"), "secret2");
}

TEST_F(LoginWindow, ReturnLogsInOrConfirmsTheCodeAndEscapeCloses) {
    OpenWindow();
    SetField(L"Editusername", L"demo");
    Type(L"Editpassword", "demo123");
    Key(Qt::Key_Return);
    EXPECT_TRUE(Visible(L"horicancel")) << "Return in the login view logs in";
    Grab("progress");
    // Cancelling returns to the login view before the captcha view is forced.
    Click(L"Btncancel");

    core->GetLoginWnd()->DisplayError(3, 10, L"");
    ASSERT_TRUE(Visible(L"VerloginToken"));
    Key(Qt::Key_Return);
    EXPECT_TRUE(Visible(L"Labelerrortip")) << "Return in the captcha view confirms the (empty) code";
    EXPECT_EQ(Text(L"Labelerrortip"), "请输入验证码");

    // Escape has to close the window within a limit of 2000.
    Key(Qt::Key_Escape);
    EXPECT_TRUE(kittest::WaitFor([&] { return core->GetLoginWnd() == nullptr; }, 2000)) << "Escape closes";
}

TEST_F(LoginWindow, EachErrorPairHasItsReaction) {
    struct Case {
        uint16_t hCode, lCode;
        const wchar_t* message;
        bool captchaMode;
        bool captchaView;
        const char* shown;  // the alert of the login view or the tip of the captcha view; "" for none
    };
    // Errors 3/1 and 0/1115 always show the fixed network alert and ignore the server's message.
    // Error 3/0 shows the message, or the network alert when the message is empty. Error 3/10
    // shows the message as the captcha tip only after an answer has been sent.
    const Case cases[] = {
        {3, 10, L"", false, true, ""},
        {3, 10, L"验证码错误", true, true, "验证码错误"},
        {3, 1, L"服务器错误", false, false, "链接超时，网络异常！"},
        {0, 1115, L"", false, false, "链接超时，网络异常！"},
        {3, 0, L"密码错误", false, false, "密码错误"},
        {3, 0, L"", false, false, "链接超时，网络异常！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hCode) + "/" + std::to_string(c.lCode));
        OpenWindow();
        CLoginFrameWnd* w = core->GetLoginWnd();
        // Captcha mode is entered by sending an answer from the captcha view, which puts the
        // window back into progress first.
        if (c.captchaMode) {
            w->DisplayError(3, 10, L"");
            Type(L"Editverifycode", "0000");
            Click(L"btnok");  // the answer goes out: captcha mode
            EXPECT_TRUE(Visible(L"horicancel") && !Visible(L"VertReg")) << "progress after the captcha button";
        }
        // DisplayError returns the low code it was given, 10 for 3/10 for example.
        EXPECT_EQ(w->DisplayError(c.hCode, c.lCode, c.message), c.lCode);
        kittest::Pump(20);
        EXPECT_EQ(Visible(L"VerloginToken"), c.captchaView);
        // Every error pair ends the progress state.
        EXPECT_FALSE(Visible(L"horicancel"));
        if (c.captchaView) {
            // The captcha view always clears the typed answer.
            EXPECT_EQ(Text(L"Editverifycode"), "");
            // An empty `shown` means the tip line must stay hidden.
            EXPECT_EQ(Visible(L"Labelerrortip"), *c.shown != 0);
            EXPECT_EQ(Text(L"Labelerrortip"), c.shown);
            if (c.captchaMode) {
                // Only after a sent answer does the field's background image carry this source
                // region.
                EXPECT_NE(Image(L"Editverifycode").find(L"source='0,84,145,126'"), std::wstring::npos)
                    << "the field is marked wrong";
            }
        } else {
            EXPECT_TRUE(LoginView());
            EXPECT_EQ(Text(L"Labelalert"), c.shown);
        }
        // Each case opens a new window, so this one is destroyed and the core given a pump to
        // forget it.
        DestroyWindow(*w);
        kittest::Pump(20);
    }
    rt->RunFor(200);
}

TEST_F(LoginWindow, AWrongPasswordShowsTheServersMessage) {
    OpenWindow();
    SetField(L"Editusername", L"demo");
    SetField(L"Editpassword", L"wrong");
    Click(L"Btnlogin");
    ASSERT_TRUE(rt->RunUntil([&] { return Visible(L"Labelalert"); }));
    EXPECT_TRUE(LoginView());
    // The alert is the server's own text for a wrong password, not one of the window's fixed
    // alerts.
    EXPECT_EQ(Text(L"Labelalert"), "用户名或密码错误") << "the server's own words";
    Grab("wrong-password");
}

TEST_F(LoginWindow, ProgressAnimationContinuesAcrossWindows) {
    OpenWindow();
    SetField(L"Editusername", L"demo");
    SetField(L"Editpassword", L"demo123");
    Click(L"Btnlogin");
    // Pumping for 150 lets the animation advance past frame 0 before cancelling, so `stoppedAt` is
    // positive.
    kittest::Pump(150);
    Click(L"Btncancel");
    const int stoppedAt = LoginProgressFrame();
    ASSERT_GT(stoppedAt, 0);
    DestroyWindow(*core->GetLoginWnd());
    kittest::Pump(20);

    OpenWindow();
    SetField(L"Editusername", L"demo");
    SetField(L"Editpassword", L"demo123");
    // The progress image is empty until a login starts.
    EXPECT_EQ(Image(L"logingprogress"), L"");
    Click(L"Btnlogin");
    ASSERT_TRUE(kittest::WaitFor([&] { return !Image(L"logingprogress").empty(); }, 2000));
    // The frame index wraps at 12, so a stop at frame 14 expects frame 2 in the new window.
    EXPECT_EQ(Image(L"logingprogress"), ProgressFrameImage(stoppedAt % 12)) << "the next frame, not frame 0";
    Click(L"Btncancel");
}

TEST_F(LoginWindow, PagesForTheUsersBrowserGoToTheOpenerAsOneArgument) {
    OpenWindow();
    // The forgotten-password link is in the login view, and the other link only appears in the
    // captcha view forced next.
    Click(L"forgetpwd");
    core->GetLoginWnd()->DisplayError(3, 10, L"");
    Click(L"btntextcolor");
    ASSERT_TRUE(kittest::WaitFor([] { return OpenedPages().size() == 2; }, 5000));
    // Each page handed to the user's browser is recorded as "1|" plus the address, in the order
    // the links were clicked. The first uses the server's https base, the second its http base.
    EXPECT_EQ(OpenedPages(), (std::vector<std::string>{"1|" + Server().httpsBase() + "/find",
                                                       "1|" + Server().httpBase() + "/playerzone.do"}));
}

// 3/8: the window hides and the activation page opens (here without a browser
// service: the frame and its animation only); the core's CloseLogin closes both.
TEST_F(LoginWindow, NotActivatedOpensTheActivationPageAndCloseLoginClosesBoth) {
    OpenWindow();
    SetField(L"Editusername", L"demo");
    // The password holds `&`, `#`, `+` and a blank, so the activation address must percent-encode
    // each one: %26, %23, %2B and %20.
    SetField(L"Editpassword", L"a&b#c+d e");
    std::string address;
    bool loginHidden = false;
    // The timer is armed before the 3/8 error, so it runs while the activation page is up. It
    // records the page's start address and whether the login window is hidden, saves a screenshot,
    // and then calls CloseLogin.
    QTimer::singleShot(100, [&] {
        if (CRegisterWnd* reg = core->GetRegisterWnd()) address = reg->StartAddress();
        loginHidden = !IsWindowVisible(*core->GetLoginWnd());
        if (CRegisterWnd* reg = core->GetRegisterWnd()) {
            kittest::Pump(100);
            const std::string file = GrabFolder() + "/register-nobrowser.png";
            EXPECT_TRUE(PrintWindowToFile(*reg, Util::StringEncoding::fromUtf8(file).c_str(), true));
        }
        core->CloseLogin();
    });
    // Like every error pair, 3/8 returns its low code.
    EXPECT_EQ(core->GetLoginWnd()->DisplayError(3, 8, L"未激活"), 8);
    ASSERT_TRUE(kittest::WaitFor([&] { return core->GetLoginWnd() == nullptr; }, 3000));
    EXPECT_TRUE(loginHidden);
    EXPECT_EQ(address, Server().httpsBase() +
                           "/user/activation/check.do?user_name=demo&user_pass=a%26b%23c%2Bd%20e&flag=1");
    EXPECT_EQ(core->GetRegisterWnd(), nullptr);
}

TEST_F(LoginWindow, RegisterOpensTheRegistrationPageAndItsCloseButtonLogsNobodyIn) {
    OpenWindow();
    std::string address;
    QTimer::singleShot(100, [&] {
        CRegisterWnd* reg = core->GetRegisterWnd();
        // Without a registration window the address stays empty, so the address check below fails
        // rather than the click.
        if (!reg) return;
        address = reg->StartAddress();
        CControlUI* close = reg->GetPaintManager().FindControl(L"Btnclose");
        QTest::mouseClick(kittest::Widget(*reg), Qt::LeftButton, {}, kittest::Center(close));
    });
    Click(L"Btnregister");
    ASSERT_TRUE(kittest::WaitFor([&] { return core->GetLoginWnd() == nullptr; }, 3000)) << "both windows close";
    EXPECT_EQ(address, Server().httpsBase() + "/user/register.do");
    // Closing the registration page reports both the close and that it happened in the login flow,
    // and 200 more of running time must still show no token request.
    ASSERT_TRUE(rt->RunUntil([] { return Reported("reg/close"); }));
    EXPECT_TRUE(Reported("reg/inlogin"));
    rt->RunFor(200);
    EXPECT_EQ(Count("/sso/gettoken"), 0) << "nobody activated, nobody logged in";
}

}  // namespace
