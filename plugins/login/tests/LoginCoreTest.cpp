// The login core on the client's real runtime against the development
// platform: the automatic login (by token, by password, refused), ShowLogin
// while it is pending and after it failed, the captcha flow from the server's
// request through the session, the address, the picture and the answer, and
// the pictures that must not be shown.
#include "EventIds.h"
#include "IEvent.h"
#include "INetwork.h"
#include "LoginHosts.h"
#include "LoginTestSupport.h"
#include "TestSkin.h"
#include "WaitUntil.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <QString>

#include <boost/make_shared.hpp>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Counts the failed-login events the application core delivers, standing
// where the main window's plug-in listens (level 3). User-interface thread.
struct FailedLoginListener : IAPP_interface::IEventHandler {
    explicit FailedLoginListener(IAPP_interface::IAppCore* core) {
        void* found = nullptr;
        if (core && core->QueryInterface(L"core_eventmagr", &found) == 0 && found) {
            events = static_cast<IAPP_interface::IEvent*>(found);
            events->RegisterHandler(3, this);
        }
    }
    ~FailedLoginListener() {
        if (events) events->UnregisterHandler(this);
    }
    int OnEvent(uint32_t hcode, intptr_t param0, intptr_t, intptr_t, intptr_t) override {
        if (hcode == E_EVENT_HCODE_LOGIN && param0 == E_LOGEVENT_PARAM0_LOGIN_FAILED) ++failed;
        return 0;
    }
    IAPP_interface::IEvent* events = nullptr;
    int failed = 0;
};

// A refused automatic login is told in the login window: over the main frame
// at once when the frame is there, else in the next login window the main
// window asks for; told once. The platform refuses a stale token ("登录凭证无效");
// a saved password whose stored text was changed reads as empty, and a saved
// token without its three parts cannot be sent either: the client refuses
// those itself, at once, sends nothing, and tells the user as well. Either
// way, the failed-login event answers whoever waits for the login (the main
// frame's user area), once.
TEST_F(LoginCore, ARefusedAutomaticLoginIsToldInTheLoginWindow) {
    enum class Saved { StaleToken, ChangedPassword, TokenWithoutThreeParts };
    const struct {
        const char* what;
        Saved saved;
        const char* alert;
        const char* password;  // what the password field shows
        const char* grab;
    } cases[] = {
        {"a token the platform refuses", Saved::StaleToken, "登录凭证无效", "demo123", "login-refused-token"},
        {"a saved password whose text was changed", Saved::ChangedPassword, "请输入密码", "",
         "login-refused-changed-password"},
        {"a saved token without three parts", Saved::TokenWithoutThreeParts, "登录凭证无效", "demo123",
         "login-refused-broken-token"},
    };
    for (const auto& c : cases) {
        for (const bool withFrame : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (withFrame ? ", main frame open" : ", no main frame yet"));
            const bool atOnce = c.saved != Saved::StaleToken;
            switch (c.saved) {
            case Saved::StaleToken: Save(L"demo", L"demo123", true, L"stale-1#|#stale-2#|#stale-3"); break;
            case Saved::TokenWithoutThreeParts: Save(L"demo", L"demo123", true, L"part1#|#part2"); break;
            case Saved::ChangedPassword: {
                // Saved in the file, then one character of its stored text changed.
                Save(L"demo", L"demo123", true);
                const fs::path file =
                    fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataConfigPath())) /
                    "UserConfig.xml";
                std::string text;
                {
                    std::ifstream in(file, std::ios::binary);
                    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                }
                const size_t open = text.find("<PassWord>");
                ASSERT_NE(open, std::string::npos) << text;
                char& changed = text[open + std::strlen("<PassWord>") + 8];
                changed = changed == 'A' ? 'B' : 'A';
                std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
                // The next start of the client reads it.
                rt.reset();
                rt = std::make_unique<LoginRuntime>();
                const UserSetting* saved = rt->settings()->GetUserSetting();
                ASSERT_EQ(saved->userName, L"demo");
                ASSERT_TRUE(saved->autoLogin);
                ASSERT_TRUE(saved->passWord.empty()) << "the changed text was read as a password";
                break;
            }
            }
            std::unique_ptr<MainFrameStandIn> frame;
            if (withFrame) frame = std::make_unique<MainFrameStandIn>();
            // Gone before the runtime it listens to.
            auto listener = std::make_unique<FailedLoginListener>(rt->core());
            ASSERT_NE(listener->events, nullptr);
            std::string alert, name, password;
            bool frameDisabled = false;
            int failedWhenShown = -1;
            const std::string grab = withFrame ? c.grab : std::string(c.grab) + "-later";
            auto poll = Poll([&] {
                CLoginFrameWnd* login = rt->login() ? rt->login()->GetLoginWnd() : nullptr;
                if (!login || !DuiLib::IsWindowVisible(*login)) return false;
                DuiLib::CPaintManagerUI& pm = login->GetPaintManager();
                DuiLib::CControlUI* line = pm.FindControl(L"Labelalert");
                alert = line && line->IsVisible() ? kittest::Narrow(line->GetText()) : "(no alert)";
                name = kittest::Narrow(pm.FindControl(L"Editusername")->GetText());
                password = kittest::Narrow(pm.FindControl(L"Editpassword")->GetText());
                frameDisabled = frame && !DuiLib::IsWindowEnabled(frame->GetHWND());
                failedWhenShown = listener->failed;
                kittest::GrabWindow(*login, GrabFolder(), grab);
                login->Close(1);
                return true;
            });
            CLoginWndCore& core = rt->StartLogin();
            EXPECT_EQ(core.IsAutoLoginPending(), !atOnce);
            ASSERT_TRUE(rt->RunUntil([&] { return !core.IsAutoLoginPending(); }));
            if (withFrame) {
                ASSERT_TRUE(rt->RunUntil([&] { return !alert.empty() && core.GetLoginWnd() == nullptr; }))
                    << "the login window opens by itself";
                EXPECT_TRUE(frameDisabled) << "owned by the main frame, modal";
                EXPECT_TRUE(DuiLib::IsWindowEnabled(frame->GetHWND()));
                // The frame's user area stops waiting before the login window shows.
                EXPECT_EQ(failedWhenShown, 1) << "failed-login events when the login window showed";
            } else {
                EXPECT_TRUE(rt->RunUntil([&] { return listener->failed > 0; })) << "no failed-login event";
                rt->RunFor(300);
                EXPECT_TRUE(alert.empty()) << "no window without a frame";
                EXPECT_TRUE(core.ShowLogin(nullptr));
            }
            EXPECT_EQ(alert, c.alert);
            EXPECT_EQ(name, "demo");
            EXPECT_EQ(password, c.password);
            EXPECT_FALSE(Reported("login/success"));
            if (atOnce) {
                EXPECT_EQ(Count("/sso/gettoken"), 0) << "a login was sent";
                EXPECT_EQ(Count("/api/push.do", "login"), 0) << "a login was sent";
            }

            // Told once: the next login window starts clean.
            alert.clear();
            poll = Poll([&] {
                CLoginFrameWnd* login = core.GetLoginWnd();
                if (!login) return false;
                alert = login->GetPaintManager().FindControl(L"Labelalert")->IsVisible() ? "shown" : "hidden";
                login->Close(1);
                return true;
            });
            EXPECT_TRUE(core.ShowLogin(frame ? frame->GetHWND() : nullptr));
            EXPECT_EQ(alert, "hidden");
            EXPECT_EQ(listener->failed, 1);
            listener.reset();
            poll.reset();
            frame.reset();
            rt.reset();
            ResetSavedLogin();
            ASSERT_TRUE(Server().clearRequests());
            rt = std::make_unique<LoginRuntime>();
        }
    }
}

// An automatic login with no password kept (the user chose not to save it)
// has nothing to sign in with: it is no refusal to show, so no login window
// opens by itself over the frame, but whoever waits for the login still hears
// that it failed, once.
TEST_F(LoginCore, AnAutomaticLoginWithNoPasswordKeptOpensNoWindowButIsAnswered) {
    ISettingWnd* settings = rt->settings();
    ASSERT_NE(settings, nullptr);
    settings->SetLoginUserInfo(L"demo", L"", false, true);
    ASSERT_FALSE(settings->GetUserSetting()->savePassWord);
    MainFrameStandIn frame;
    auto listener = std::make_unique<FailedLoginListener>(rt->core());
    ASSERT_NE(listener->events, nullptr);
    CLoginWndCore& core = rt->StartLogin();
    ASSERT_TRUE(rt->RunUntil([&] { return listener->failed > 0; })) << "no failed-login event";
    EXPECT_FALSE(core.IsAutoLoginPending());
    // The refusal, were there one, is queued behind the event: let the loop run.
    rt->RunFor(300);
    EXPECT_EQ(core.GetLoginWnd(), nullptr) << "a login window opened by itself";
    EXPECT_TRUE(DuiLib::IsWindowEnabled(frame.GetHWND()));
    EXPECT_EQ(listener->failed, 1);
    EXPECT_EQ(Count("/api/push.do", "login"), 0) << "a login was sent";
    listener.reset();
}

// The download thread writes and decodes the picture without the core's lock:
// while its write is stuck (the file is a pipe nobody reads yet), the
// user-interface thread still gets the lock.
TEST_F(LoginCore, TheCaptchaPictureIsWrittenWithoutHoldingTheLock) {
    CLoginWndCore& core = rt->StartLogin();
    OpenWindow();
    auto manager = fd::DownloadManagerFactory::getDownloadManager();
    std::atomic<bool> ended{false};
    struct Listener {
        std::atomic<bool>* ended;
        void OnEnd(unsigned int, boost::shared_ptr<fd::DownloadTaskInfo>& task) {
            if (task && task->mUrl.find("/captcha/none") != std::string::npos) *ended = true;
        }
    } listener{&ended};
    manager->OnTaskCompletedNotify += Util::MakeDelegate(&listener, &Listener::OnEnd);
    manager->OnTaskErrorNotify += Util::MakeDelegate(&listener, &Listener::OnEnd);
    // The current captcha address; its own download finds nothing and ends.
    core.OnDownloadVerifyPic(L"/captcha/none");
    ASSERT_TRUE(rt->RunUntil([&] { return ended.load(); }));
    manager->OnTaskCompletedNotify -= Util::MakeDelegate(&listener, &Listener::OnEnd);
    manager->OnTaskErrorNotify -= Util::MakeDelegate(&listener, &Listener::OnEnd);

    const std::string file = Util::StringEncoding::toUtf8(CLoginWndCore::VerifyCodePath());
    fs::create_directories(fs::path(file).parent_path());
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    auto task = boost::make_shared<fd::DownloadTaskInfo>();
    task->mUrl = TvrLoginWnd::AccountBase() + "/captcha/none";
    task->mData.assign(1 << 20, 'x');  // more than the pipe holds
    std::atomic<bool> written{false}, locked{false};
    std::thread download([&] {
        core.OnDownloadCompleted(7, task);
        written = true;
    });
    // The write has begun (and is stuck once the pipe is full).
    pollfd ready{reader, POLLIN, 0};
    ASSERT_TRUE(tvrtest::WaitUntil([&] { return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0; },
                                   std::chrono::seconds(20), std::chrono::milliseconds(5)));
    std::thread ui([&] {
        boost::shared_ptr<fd::DownloadTaskInfo> none;
        core.OnDownloadError(8, none);  // takes the lock
        locked = true;
    });
    EXPECT_TRUE(
        tvrtest::WaitUntil([&] { return locked.load(); }, std::chrono::seconds(10), std::chrono::milliseconds(5)))
        << "the lock is held across the write";
    // Drain the pipe; a reader still waiting for the file is let go by a writer
    // that opens and closes it.
    char buffer[65536];
    const bool done = tvrtest::WaitUntil(
        [&] {
            while (::read(reader, buffer, sizeof buffer) > 0) {
            }
            const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            return written.load() && locked.load();
        },
        std::chrono::seconds(30), std::chrono::milliseconds(5));
    EXPECT_TRUE(done);
    download.join();
    ui.join();
    ::close(reader);
    fs::remove(file);
    rt->RunFor(100);
    EXPECT_TRUE(Control(L"Labelverifycodepic")->GetBkImage() == nullptr ||
                std::wstring(Control(L"Labelverifycodepic")->GetBkImage()).empty())
        << "bytes that are no picture are not shown";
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

// The download core tells every listener of every failed download: one that
// is not the current captcha picture (a game's picture, an older captcha) is
// not the login window's. It logs no captcha failure and leaves the captcha as
// it was (its picture is still taken); only the current captcha's failure is
// logged, once.
TEST_F(LoginCore, OnlyTheCurrentCaptchasFailureIsLogged) {
    CLoginWndCore& core = rt->StartLogin();
    OpenWindow();
    const std::string log = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataLogPath()) + "login-core-" + std::to_string(::getpid()) + ".log";
    fs::remove(log);
    ASSERT_EQ(Util::Log::initialize(0x88, Util::Log::Debug, "LoginTest", Util::StringEncoding::fromUtf8(log), nullptr), 0);
    const auto logText = [&] {
        std::ifstream in(log, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Captcha-failure lines written by this thread (the calls below are made
    // here; the download core's own report of the refused picture comes from
    // its thread, whenever it comes).
    const std::string here = " " + std::to_string(static_cast<long>(::gettid())) + " ";
    const auto failures = [&](bool onlyHere) {
        std::istringstream lines(logText());
        size_t n = 0;
        for (std::string line; std::getline(lines, line);)
            n += line.find("下载验证码 Error") != std::string::npos &&
                 (!onlyHere || line.find(here) != std::string::npos);
        return n;
    };

    // The current captcha; the server refuses its picture, which is this
    // window's own failure, logged once.
    core.OnDownloadVerifyPic(L"/captcha/image?sid=current&fault=status:404");
    ASSERT_TRUE(rt->RunUntil([&] { return failures(false) >= 1; })) << logText();
    const std::string current = TvrLoginWnd::AccountBase() + "/captcha/image?sid=current&fault=status:404";
    // A picture for it, as the server would have sent.
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));

    struct Row {
        std::string url;
        size_t logged;
    };
    const Row rows[] = {
        {"http://127.0.0.1:9/games/101/cover.png", 0},
        {TvrLoginWnd::AccountBase() + "/captcha/image?sid=older", 0},
        {"", 0},
        {current, 1},
    };
    for (const Row& row : rows) {
        const size_t before = failures(true);
        auto task = boost::make_shared<fd::DownloadTaskInfo>();
        task->mUrl = row.url;
        task->mErrorCode = 7;
        core.OnDownloadError(3, task);
        EXPECT_EQ(failures(true) - before, row.logged) << row.url;
        if (row.logged == 0) {
            // The captcha is still the current one: its picture is still shown.
            Control(L"Labelverifycodepic")->SetBkImage(L"");
            auto done = boost::make_shared<fd::DownloadTaskInfo>();
            done->mUrl = current;
            done->mData.assign(png.begin(), png.end());
            core.OnDownloadCompleted(4, done);
            EXPECT_TRUE(rt->RunUntil([&] { return !Picture().empty(); })) << row.url;
        }
    }
    Util::Log::shutdown();
    fs::remove(log);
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
