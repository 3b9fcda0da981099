/*
 * Builds the harness the login plug-in's tests run on. A global environment starts the development
 * server once, points the client settings at it and puts a recording opener script first on PATH.
 * Each fixture then deletes saved login files, clears server faults and requests, and makes a
 * fresh runtime. Tests drive the user-interface thread by stepping Qt events, the network update
 * and the message queue, either for a set time or until a predicate holds. Results are read back
 * from the server's request log, where push requests are decoded and turned into "type/param1"
 * reports. The file-scope server and download manager exist only between the environment's SetUp
 * and TearDown, so Server() and every helper using it work only in that span.
 */
#include "LoginTestSupport.h"

#include "IEvent.h"
#include "INetwork.h"
#include "util/StringEncoding.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "TestSkin.h"
#include "util/FilePath.h"
#include "MainFrameHandOver.h"

namespace logintest {

namespace fs = std::filesystem;

namespace {

// Owned raw pointer, made in LoginEnvironment::SetUp and deleted in TearDown; Server()
// dereferences it without a check.
devplatform::DevPlatformProcess* g_server = nullptr;
// One download manager for the whole program, as in the client: a manager (and
// its engine) made and destroyed again between tests leaves the next runtime's
// HTTPS requests hanging.
boost::shared_ptr<fd::IDownloadTaskManager> g_downloads;
// Path of the file the fake opener appends to; until SetUp sets it, OpenedPages reads nothing.
std::string g_openerLog;

}  // namespace

devplatform::DevPlatformProcess& Server() { return *g_server; }

void LoginEnvironment::SetUp() {
    g_server = new devplatform::DevPlatformProcess();
    // ASSERT_TRUE returns from this void function on failure, so when the server does not start,
    // the settings, opener and PATH steps are skipped.
    ASSERT_TRUE(g_server->start()) << g_server->lastError();
    // The activation page carries the password: only over HTTPS.
    ASSERT_TRUE(g_server->writeClientSettings({{"RegistrationHost", g_server->httpsBase()},
                                               {"PlayerZoneHost", g_server->httpBase()},
                                               {"PasswordKey", "Kp7bCp2iS4kV0fSw"}}));
    g_downloads = fd::DownloadManagerFactory::getDownloadManager();
    const fs::path bin = fs::path(std::getenv("HOME")) / "fake-bin";
    fs::create_directories(bin);
    g_openerLog = (bin / "opened.log").string();
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\n# Records its arguments: their number, then the first.\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '"
               << g_openerLog << "'\n";
    }
    // owner_all replaces the permissions with read, write and execute for the owner, which is
    // enough for the shell to run the script.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
}

void LoginEnvironment::TearDown() {
    // The download manager is released while the server still exists, before the server is
    // deleted.
    g_downloads.reset();
    delete g_server;
    g_server = nullptr;
}

std::vector<std::string> OpenedPages() {
    std::vector<std::string> pages;
    std::ifstream in(g_openerLog);
    // When the log is missing (nothing opened yet, or cleared), the stream fails and the list is
    // empty.
    for (std::string line; std::getline(in, line);) pages.push_back(line);
    return pages;
}

// The error_code overload keeps a missing log from throwing.
void ClearOpenedPages() { std::error_code ec; fs::remove(g_openerLog, ec); }

Json::Value PushRecord(const Json::Value& request) {
    std::string body = request["body"].asString();
    // rfind at position 0 is a prefix test; it strips a leading "json=" form field name.
    if (body.rfind("json=", 0) == 0) body = body.substr(5);
    // The form body may arrive percent-encoded.
    std::string decoded;
    for (size_t i = 0; i < body.size(); ++i) {
        // A '%' is decoded only when two hex digits follow it, so "%7B" becomes '{', while "%zz"
        // or a trailing "%4" is copied as it is.
        if (body[i] == '%' && i + 2 < body.size() && std::isxdigit(static_cast<unsigned char>(body[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(body[i + 2]))) {
            decoded += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            // Form encoding maps '+' to a space, so a literal plus in an unencoded body also
            // becomes a space here.
            decoded += body[i] == '+' ? ' ' : body[i];
        }
    }
    Json::Value record;
    // The decoded text is tried first and then the raw body, so JSON sent without percent-encoding
    // still parses. When neither parses, the result is a null value.
    if (!Json::Reader().parse(decoded, record) && !Json::Reader().parse(body, record)) return Json::Value();
    return record;
}

bool Reported(const std::string& report) {
    for (const std::string& r : ActionReports())
        if (r == report) return true;
    return false;
}

// An empty needle counts every request to the path. Otherwise target and body are joined before
// the search, so a needle that spans their boundary also matches.
int Count(const std::string& path, const std::string& needle) {
    int n = 0;
    for (const Json::Value& r : g_server->requests(path))
        if (needle.empty() || (r["target"].asString() + r["body"].asString()).find(needle) != std::string::npos) ++n;
    return n;
}

std::vector<std::string> ActionReports() {
    std::vector<std::string> reports;
    // Only records whose cmd is "platform_log" become reports; data
    // {"type":"login","param1":"success"} gives "login/success".
    for (const Json::Value& request : g_server->requests("/api/push.do")) {
        const Json::Value record = PushRecord(request);
        if (record["cmd"].asString() != "platform_log") continue;
        reports.push_back(record["data"]["type"].asString() + "/" + record["data"]["param1"].asString());
    }
    return reports;
}

void SetAccountFlags(bool captchaRequired, bool activated) {
    Json::Value flags;
    flags["captcha_required"] = captchaRequired;
    flags["activated"] = activated;
    flags["server_error"] = "";
    ASSERT_TRUE(g_server->setData("account", flags));
}

LoginRuntime::LoginRuntime() {
    // Without a core, no plug-ins are loaded and no load is expected.
    if (!m_app.core()) return;
    for (const char* plugin : {"libTvrRequestCore.so", "libTvrNetwork.so", "libTvrSettingWnd.so"})
        EXPECT_EQ(LoadPlugin(plugin), 0) << plugin;
}

LoginRuntime::~LoginRuntime() {
    // Order: Uninit first, then the plug-ins are unloaded, and only after that is the login core
    // object destroyed.
    if (m_login) m_login->Uninit();
    // The plug-ins are unloaded while the login core still exists.
    m_app.shutdown();
    m_login.reset();
}

int LoginRuntime::LoadPlugin(const std::string& file) {
    return m_app.LoadPlugin(file);
}

CLoginWndCore& LoginRuntime::StartLogin() {
    m_login = std::make_unique<CLoginWndCore>(m_app.core());
    m_login->Init();
    return *m_login;
}

void LoginRuntime::Step() {
    QCoreApplication::processEvents();
    // The network service is looked up on every pass; when none is registered, the pass handles
    // only Qt events and the queue.
    if (auto* net = Service<IAPP_interface::INetwork>(L"core_network")) net->CallUpdate();
    // Drains the queue one message at a time until a call reports that none was handled.
    while (m_app.queue().CallMsgQueue(1) > 0) {
    }
}

// pred is checked after each step and once more after the deadline, so a condition reached during
// the last sleep still counts. With ms at 0, pred is evaluated once without stepping.
bool LoginRuntime::RunUntil(const std::function<bool()>& pred, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        Step();
        if (pred()) return true;
        // The short sleep keeps the loop from spinning while requests are in flight.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

void LoginRuntime::RunFor(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

MainFrameStandIn::MainFrameStandIn()
    : LayoutWindow(L"<Window size=\"640,480\"><VerticalLayout bkcolor=\"#FF1E2226\"/></Window>") {
    Create(nullptr, L"main", DuiLib::WS_POPUP | DuiLib::WS_VISIBLE, 0, 0, 0, 640, 480);
    CenterWindow();
    ShowWindow(true, true);
    // Pumping lets the window appear before the test continues.
    kittest::Pump(20);
}

MainFrameStandIn::~MainFrameStandIn() {
    // The window may already be gone, hence the IsWindow check before destroying it.
    if (DuiLib::IsWindow(GetHWND())) DuiLib::DestroyWindow(GetHWND());
    kittest::Pump(20);
}

// Reporting the main frame's class name lets code that finds the frame by class find this window.
DuiLib::LPCTSTR MainFrameStandIn::GetWindowClassName() const { return TvrHandOver::kMainFrameClass; }

std::unique_ptr<QTimer> Poll(std::function<bool()> step) {
    auto timer = std::make_unique<QTimer>();
    QTimer* raw = timer.get();
    // The lambda holds the raw pointer. The connection is removed when the timer is destroyed, so
    // the lambda never outlives the timer.
    QObject::connect(raw, &QTimer::timeout, [raw, step] {
        if (step()) raw->stop();
    });
    // As a Qt timer it fires in any running event loop, nested modal loops included.
    raw->start(15);
    return timer;
}

std::string GrabFolder() {
    const char* dir = std::getenv("TVR_GRAB_DIR");
    const std::string folder = dir ? dir : (fs::temp_directory_path() / "tvr-grabs").string();
    fs::create_directories(folder);
    return folder;
}

void ResetSavedLogin() {
    // The path is converted to UTF-8 for std::filesystem; only .xml files are removed, and a
    // missing folder is ignored through ec.
    const fs::path config = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataConfigPath());
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(config, ec))
        if (entry.path().extension() == ".xml") fs::remove(entry.path(), ec);
}

void LoginFixture::SetUp() {
    // Server state is reset to no captcha and an activated account before the skin is set and the
    // runtime is made, so the runtime's plug-ins start from these conditions.
    ResetSavedLogin();
    ASSERT_TRUE(Server().clearFaults());
    ASSERT_TRUE(Server().clearRequests());
    SetAccountFlags(false, true);
    ClearOpenedPages();
    DuiLib::CPaintManagerUI::SetResourcePath(
        DuiLib::CDuiString::FromUtf8(LoadedAppCore::BinPath("skin/")));
    ASSERT_TRUE(DuiLib::CPaintManagerUI::SetResourceZip(L"TVR.ui"));
    rt = std::make_unique<LoginRuntime>();
}

void LoginFixture::TearDown() {
    if (rt && rt->login()) {
        if (CLoginFrameWnd* open = rt->login()->GetLoginWnd()) DuiLib::DestroyWindow(*open);
        kittest::Pump(20);
    }
    // Requests still in flight end before their libraries are unloaded.
    if (rt) rt->RunFor(300);
    rt.reset();
}

CLoginFrameWnd* LoginFixture::OpenWindow() {
    wnd = new CLoginFrameWnd(rt->login());
    if (!wnd->CreateWithShadow(nullptr, L"登录")) {
        ADD_FAILURE() << "no login window";
        return nullptr;
    }
    wnd->CenterWindow();
    wnd->ShowWindow(true, true);
    kittest::Pump(30);
    return wnd;
}

DuiLib::CControlUI* LoginFixture::Control(const wchar_t* name) {
    CLoginFrameWnd* w = rt->login()->GetLoginWnd();
    DuiLib::CControlUI* c = w ? w->GetPaintManager().FindControl(name) : nullptr;
    // The failure is recorded but not fatal; callers receive nullptr and must check it, as
    // Visible, Text, Click and Type do.
    if (!c) ADD_FAILURE() << "no control " << kittest::Narrow(name);
    return c;
}

bool LoginFixture::Visible(const wchar_t* name) {
    DuiLib::CControlUI* c = Control(name);
    return c && c->IsVisible();
}

std::string LoginFixture::Text(const wchar_t* name) {
    DuiLib::CControlUI* c = Control(name);
    return c ? kittest::Narrow(c->GetText()) : std::string();
}

void LoginFixture::Click(const wchar_t* name) {
    kittest::Pump(10);  // a view just switched is laid out first
    DuiLib::CControlUI* c = Control(name);
    if (!c) return;
    // The click lands at the control's centre, in widget coordinates of the login window.
    QTest::mouseClick(kittest::Widget(*rt->login()->GetLoginWnd()), Qt::LeftButton, {}, kittest::Center(c));
    kittest::Pump(20);
}

void LoginFixture::Type(const wchar_t* name, const char* text) {
    DuiLib::CControlUI* c = Control(name);
    if (!c) return;
    c->SetFocus();
    kittest::Pump(10);
    // Keys go to whichever Qt widget took focus from SetFocus; when none did, the test fails
    // instead of typing into the wrong place.
    QWidget* focus = QApplication::focusWidget();
    if (!focus) {
        ADD_FAILURE() << "nothing has the focus";
        return;
    }
    QTest::keyClicks(focus, QString::fromUtf8(text));
    kittest::Pump(10);
}

void LoginFixture::Key(int qtKey) {
    QWidget* target = QApplication::focusWidget();
    // With no focused widget, the key goes to the login window itself.
    if (!target) target = kittest::Widget(*rt->login()->GetLoginWnd());
    QTest::keyClick(target, static_cast<Qt::Key>(qtKey));
    kittest::Pump(20);
}

void LoginFixture::Grab(const std::string& view) {
    CLoginFrameWnd* w = rt->login()->GetLoginWnd();
    ASSERT_NE(w, nullptr);
    kittest::Pump(30);
    // A view of "captcha" gives "<grab folder>/login-captcha.png".
    const std::string file = GrabFolder() + "/login-" + view + ".png";
    EXPECT_TRUE(DuiLib::PrintWindowToFile(*w, Util::StringEncoding::fromUtf8(file).c_str(), true)) << file;
}

void LoginFixture::InModalLoop(std::function<void()> body) {
    // The 50 ms delay lets the caller enter ShowLogin's modal loop before body runs; Close(1) ends
    // that loop when body left the window open.
    QTimer::singleShot(50, [this, body] {
        body();
        if (CLoginFrameWnd* open = rt->login()->GetLoginWnd()) open->Close(1);
    });
}

}  // namespace logintest
