// The browser plug-in as the host runs it: the real application core loads
// libTvrChromeWnd.so, the service "call_tvrBrowserMgr" makes browser windows
// inside kit windows (offscreen), and the pages come from the development
// platform on 127.0.0.1 (a platform host) and from "localhost" (a foreign
// origin). A second platform server with a CA of its own stands for a server
// the client must not trust.
//
// The engine starts slowly, so the program makes one application object and
// loads the plug-in once (main below); every case destroys the windows it made,
// so the engine's profiles are gone between cases.
#include "IAppCore.h"
#include "IBrowserMgr.h"
#include "IPluginMagr.h"

#include "DevPlatformProcess.h"
#include "LoopbackPort.h"
#include "ModuleLog.h"
#include "duilib/UIBase.h"
#include "duilib/UIManager.h"
#include "duilib/UIQtWidget.h"
#include "webscheme/ClientScheme.h"
#include "BrowserSlot.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkCookie>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using DuiLib::HWND;
using DuiLib::RECT;

struct Suite {
    devplatform::DevPlatformProcess platform;  // its hosts are the platform's
    devplatform::DevPlatformProcess stranger;  // HTTPS with a CA nobody trusts
    void* coreLibrary = nullptr;
    IAPP_interface::IAppCore* core = nullptr;
    IBrowserMgr* mgr = nullptr;
};
Suite* g_suite = nullptr;

// Waits for cond while the event loop runs (the engine's work arrives there).
bool WaitFor(const std::function<bool()>& cond, int ms = 20000) { return QTest::qWaitFor(cond, ms); }

// Lets the event loop run for ms (only where a test shows that something does
// NOT happen).
void Settle(int ms) { QTest::qWait(ms); }

std::vector<QWebEngineProfile*> EngineProfiles() {
    std::vector<QWebEngineProfile*> out;
    for (QObject* o : QCoreApplication::instance()->children()) {
        if (auto* p = qobject_cast<QWebEngineProfile*>(o); p && p->objectName() == QLatin1String("TvrBrowserProfile"))
            out.push_back(p);
    }
    return out;
}

// Deferred deletions (pages, profiles) run.
void Flush() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

std::string Http(const std::string& path) { return g_suite->platform.httpBase() + path; }
std::string Foreign(const std::string& path) {
    return "http://localhost:" + std::to_string(g_suite->platform.httpPort()) + path;
}

// A kit window that holds a browser.
class HostWindow : public DuiLib::CWindowWnd {
public:
    HostWindow() { Create(nullptr, L"browser test", DuiLib::WS_POPUP | DuiLib::WS_VISIBLE, 0, 0, 0, 800, 600); }
    ~HostWindow() override {
        if (DuiLib::IsWindow(m_hWnd))
            DuiLib::DestroyWindow(m_hWnd);
    }

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"BrowserTestHost"; }
};

// One browser window of the service in a kit window of its own, with counters
// of its callbacks and what its command hosts received.
struct Browser {
    HostWindow host;
    IBrowserWnd* wnd = nullptr;
    int loadStarts = 0;
    int loadEnds = 0;
    std::map<std::string, std::vector<std::string>> commands;  // host -> addresses

    Browser() { wnd = g_suite->mgr->CreateBrowserWnd(); }
    ~Browser() {
        if (wnd)
            g_suite->mgr->DestroyBrowserWnd(wnd);
        Flush();
    }
    void Create(const std::string& url, const RECT& rc = {0, 0, 800, 600}, const char* cookieFolder = nullptr) {
        auto start = [this] { ++loadStarts; };
        auto end = [this] { ++loadEnds; };
        if (cookieFolder)
            wnd->CreateWithCookiePath(host.GetHWND(), rc, start, end, nullptr, url.c_str(), cookieFolder, 0);
        else
            wnd->Create(host.GetHWND(), rc, start, end, nullptr, url.c_str(), 0);
    }
    bool Loaded(int ends = 1) {
        return WaitFor([&] { return loadEnds >= ends && view() && !view()->page()->isLoading(); });
    }
    void Listen(const std::string& command) {
        wnd->RegisterSchemeCallback(command.c_str(),
                                    [this, command](const char* address) { commands[command].push_back(address); });
    }
    // Where the browser is in the host window: its slot, a child widget.
    QWidget* place() const {
        QWidget* w = DuiLib::WidgetFromWindow(host.GetHWND());
        return w ? w->findChild<QWidget*>(QStringLiteral("TvrBrowserSlot")) : nullptr;
    }
    // The view sits in its slot as a window of its own.
    QWebEngineView* view() const {
        QWidget* slot = place();
        return slot ? qobject_cast<QWebEngineView*>(static_cast<TvrChromeWnd::BrowserSlot*>(slot)->View()) : nullptr;
    }
    std::string url() const { return view() ? view()->page()->url().toString().toStdString() : std::string(); }
    QVariant Eval(const QString& script) {
        std::optional<QVariant> result;
        view()->page()->runJavaScript(script, [&](const QVariant& v) { result = v; });
        WaitFor([&] { return result.has_value(); });
        return result.value_or(QVariant());
    }
    // Clicks the link of that id on the commands page.
    void Click(const char* id) { wnd->ExecuteJavaScript((std::string("go('") + id + "');").c_str()); }
    // A visit of the given cookie names: name -> value (absent: the callback
    // got null). The callbacks are gone afterwards.
    std::map<std::string, std::string> Visit(const std::vector<std::string>& names) {
        std::map<std::string, std::string> seen;
        for (const std::string& name : names) {
            // One visit only: the callback asks to go.
            wnd->RegisterCookieCallback(name.c_str(), [&seen, name](const char* value, int a, int b, bool* remove) {
                EXPECT_EQ(a, 1);
                EXPECT_EQ(b, 1);
                if (value)
                    seen[name] = value;
                *remove = true;
            });
        }
        EXPECT_TRUE(wnd->VisitCookies());
        return seen;
    }
};

TEST(BrowserWindows, TwoWindowsShareOneEngineStartAndReleaseItAfterBoth) {
    ASSERT_TRUE(EngineProfiles().empty());
    IBrowserWnd* first = g_suite->mgr->CreateBrowserWnd();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(EngineProfiles().size(), 1u);
    QWebEngineProfile* shared = EngineProfiles().front();
    IBrowserWnd* second = g_suite->mgr->CreateBrowserWnd();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    ASSERT_EQ(EngineProfiles().size(), 1u);
    EXPECT_EQ(EngineProfiles().front(), shared);
    EXPECT_EQ(shared->persistentStoragePath().toStdString(),
              std::string(std::getenv("XDG_CACHE_HOME")) + "/tolvaren/Cache/.browser");

    EXPECT_TRUE(g_suite->mgr->DestroyBrowserWnd(first));
    EXPECT_FALSE(g_suite->mgr->DestroyBrowserWnd(first)) << "destroyed twice";
    Flush();
    EXPECT_EQ(EngineProfiles().size(), 1u) << "the second window still uses the engine";
    EXPECT_TRUE(g_suite->mgr->DestroyBrowserWnd(second));
    Flush();
    EXPECT_TRUE(EngineProfiles().empty());

    // A pointer the service did not make is refused.
    int notAWindow = 0;
    EXPECT_FALSE(g_suite->mgr->DestroyBrowserWnd(reinterpret_cast<IBrowserWnd*>(&notAWindow)));
}

TEST(BrowserWindows, OperationsBeforeTheBrowserExists) {
    Browser b;
    IBrowserWnd* w = b.wnd;
    EXPECT_EQ(w->GetURL(), "");
    EXPECT_TRUE(w->CanGoBack());
    EXPECT_TRUE(w->CanGoForward());
    EXPECT_FALSE(w->ShowWindow(DuiLib::SW_SHOW));
    EXPECT_FALSE(w->EnableWindow(true));
    w->LoadURL(Http("/").c_str());
    w->Reload(false);
    w->GoBack();
    w->SetZoomLevel(1.0);
    w->ExecuteJavaScript("1");
    w->ResizeToParent(b.host.GetHWND());
    w->DoMessageLoopWork();
    EXPECT_TRUE(w->RegisterClientScheme());
    // Prepared with the engine up: a visit reports every registered name, as
    // null when there is no such cookie.
    int calls = 0;
    w->RegisterCookieCallback("nothing-here", [&](const char* value, int, int, bool*) {
        ++calls;
        EXPECT_EQ(value, nullptr);
    });
    EXPECT_TRUE(w->VisitCookies());
    EXPECT_EQ(calls, 1);

    // Not prepared: nothing reaches the engine.
    w->Uninit();
    EXPECT_FALSE(w->VisitCookies());
    EXPECT_FALSE(w->RegisterClientScheme());
    EXPECT_EQ(calls, 1);
    b.Create(Http("/"));
    EXPECT_EQ(b.view(), nullptr) << "an unprepared window makes no browser";
}

TEST(BrowserWindows, PageLoadsHiddenUntilShownWithTheClientsUserAgent) {
    TvrTestSupport::ModuleLog log("TvrChromeWnd");
    Browser b;
    b.Create(Http("/"), {0, 0, 800, 600});
    ASSERT_TRUE(b.Loaded());
    EXPECT_EQ(b.loadStarts, 1);
    EXPECT_EQ(b.loadEnds, 1);
    ASSERT_NE(b.view(), nullptr);
    EXPECT_FALSE(b.place()->isVisible()) << "hidden until the owner shows it";
    EXPECT_FALSE(b.view()->parentWidget()) << "the view is a window of its own inside the slot";
    EXPECT_EQ(b.wnd->GetURL(), Http("/"));
    EXPECT_EQ(b.view()->page()->title(), QStringLiteral("Tolvaren 商店"));
    EXPECT_TRUE(b.Eval(QStringLiteral("navigator.userAgent")).toString().startsWith(QStringLiteral("Tvr-Browser/v1.")));

    EXPECT_TRUE(b.wnd->ShowWindow(DuiLib::SW_SHOW));
    EXPECT_TRUE(b.place()->isVisible());
    // The view's window was made once, in its place: its first making is not
    // taken for a window made again.
    EXPECT_EQ(log.Since().find("made again"), std::string::npos) << log.Since();
    // Context menus are off.
    EXPECT_EQ(b.view()->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_FALSE(b.view()->acceptDrops());

    // What the user sees: the store page inside the kit window.
    QTest::qWait(300);
    const QString shot = QDir::current().filePath(QStringLiteral("browser_store.png"));
    EXPECT_TRUE(DuiLib::WidgetFromWindow(b.host.GetHWND())->grab().save(shot));

    // Pictures do not drag out of a page; text does.
    const QVariantList dragged = b.Eval(QStringLiteral(
        "(function () {"
        "  function drag(el) { document.body.appendChild(el);"
        "    var e = new DragEvent('dragstart', {bubbles: true, cancelable: true});"
        "    el.dispatchEvent(e); return e.defaultPrevented; }"
        "  var text = document.createElement('span'); text.textContent = 'words';"
        "  return [drag(document.createElement('img')), drag(text)];"
        "})()")).toList();
    ASSERT_EQ(dragged.size(), 2);
    EXPECT_TRUE(dragged[0].toBool()) << "an image drag was allowed";
    EXPECT_FALSE(dragged[1].toBool()) << "a text drag was refused";

    EXPECT_TRUE(b.wnd->ShowWindow(DuiLib::SW_HIDE));
    EXPECT_FALSE(b.place()->isVisible());
    EXPECT_TRUE(b.wnd->EnableWindow(false));
    EXPECT_FALSE(b.view()->isEnabled());

    // Reload and history.
    b.wnd->LoadURL(Http("/browser-test/popup-target").c_str());
    ASSERT_TRUE(b.Loaded(2));
    EXPECT_TRUE(b.wnd->CanGoBack());
    EXPECT_FALSE(b.wnd->CanGoForward());
    b.wnd->GoBack();
    ASSERT_TRUE(WaitFor([&] { return b.wnd->GetURL() == Http("/"); }));
    b.wnd->SetZoomLevel(1.0);
    EXPECT_NEAR(b.view()->page()->zoomFactor(), 1.2, 1e-6);

    // Reload(true) revalidates with the cache, Reload(false) bypasses it.
    const std::string target = "/browser-test/popup-target";
    b.wnd->LoadURL(Http(target).c_str());
    ASSERT_TRUE(WaitFor([&] { return b.wnd->GetURL() == Http(target) && !b.view()->page()->isLoading(); }));
    const auto cacheControlOfNextLoad = [&](bool useCache) {
        const Json::ArrayIndex before = g_suite->platform.requests(target).size();
        b.wnd->Reload(useCache);
        EXPECT_TRUE(WaitFor([&] { return g_suite->platform.requests(target).size() > before; }));
        const Json::Value all = g_suite->platform.requests(target);
        return all[all.size() - 1]["headers"].get("Cache-Control", "").asString();
    };
    EXPECT_EQ(cacheControlOfNextLoad(true), "max-age=0");
    EXPECT_EQ(cacheControlOfNextLoad(false), "no-cache");
}

TEST(BrowserWindows, TakingTheFocusCallsTheFocusCallback) {
    Browser b;
    int focused = 0;
    b.wnd->Create(b.host.GetHWND(), RECT{0, 0, 800, 600}, nullptr, [&b] { ++b.loadEnds; }, [&focused] { ++focused; },
                  Http("/").c_str(), 0);
    ASSERT_TRUE(b.Loaded());
    b.wnd->ShowWindow(DuiLib::SW_SHOW);
    // The host window has the keyboard (showing the view's window may have
    // given it the keyboard first, on some platforms): no call while it keeps it.
    QWidget* host = DuiLib::WidgetFromWindow(b.host.GetHWND());
    host->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == host->windowHandle(); }));
    Flush();
    focused = 0;
    Flush();
    EXPECT_EQ(focused, 0);
    b.wnd->SetFocus(true);
    ASSERT_TRUE(WaitFor([&] { return focused >= 1; }));
    EXPECT_EQ(QGuiApplication::focusWindow(), b.view()->windowHandle()) << "the view's window has the keyboard";
    // Given back: the host's window has it again.
    b.wnd->SetFocus(false);
    EXPECT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == host->windowHandle(); }));
}

TEST(BrowserWindows, ResizeKeepsTheOffsetsToEveryEdge) {
    Browser b;
    b.Create(Http("/"), {10, 20, 790, 580});
    ASSERT_NE(b.view(), nullptr);
    EXPECT_EQ(b.place()->geometry(), QRect(10, 20, 780, 560));
    EXPECT_EQ(b.view()->size(), QSize(780, 560));
    DuiLib::SetWindowPos(b.host.GetHWND(), nullptr, 0, 0, 900, 650, DuiLib::SWP_NOZORDER | DuiLib::SWP_NOMOVE);
    b.wnd->ResizeToParent(b.host.GetHWND());
    EXPECT_EQ(b.place()->geometry(), QRect(10, 20, 880, 610));
    EXPECT_EQ(b.view()->size(), QSize(880, 610)) << "the view follows its slot";
    DuiLib::SetWindowPos(b.host.GetHWND(), nullptr, 0, 0, 700, 500, DuiLib::SWP_NOZORDER | DuiLib::SWP_NOMOVE);
    b.wnd->ResizeToParent(b.host.GetHWND());
    EXPECT_EQ(b.place()->geometry(), QRect(10, 20, 680, 460));
    EXPECT_EQ(b.view()->size(), QSize(680, 460));
}

TEST(BrowserCommands, ReachTheirOwnWindowsCallbackWithTheWholeAddressAndThePageStays) {
    Browser a;
    Browser other;
    a.wnd->RegisterClientScheme();
    a.Listen("close-window");
    a.Listen("activation-success");
    // The other window registers the same host: it must hear only its own page.
    other.wnd->RegisterClientScheme();
    other.Listen("close-window");
    a.Create(Http("/browser-test/commands"));
    other.Create(Http("/"));
    ASSERT_TRUE(a.Loaded());
    ASSERT_TRUE(other.Loaded());
    const std::string page = a.url();

    const struct {
        const char* link;
        const char* host;
        const char* address;
    } cases[] = {
        {"slash", "close-window", "client://close-window/"},
        // Host syntax: the engine adds the "/" after a bare host.
        {"bare", "close-window", "client://close-window/"},
        // Arguments arrive fully encoded.
        {"args", "activation-success", "client://activation-success/name%20with%20space?game=%E4%B8%AD&n=1"},
    };
    for (const auto& c : cases) {
        const size_t before = a.commands[c.host].size();
        a.Click(c.link);
        ASSERT_TRUE(WaitFor([&] { return a.commands[c.host].size() == before + 1; })) << c.link;
        EXPECT_EQ(a.commands[c.host].back(), c.address) << c.link;
        EXPECT_EQ(a.url(), page) << c.link;
    }
    a.Click("unknown");
    Settle(300);
    EXPECT_EQ(a.commands["close-window"].size(), 2u);
    EXPECT_EQ(a.commands["activation-success"].size(), 1u);
    EXPECT_TRUE(other.commands.empty()) << "another window's page called this window's callback";
    EXPECT_EQ(a.url(), page);
    EXPECT_EQ(a.loadStarts, 1) << "a command loads nothing";

    // A second callback for the same host replaces the first.
    std::vector<std::string> replaced;
    a.wnd->RegisterSchemeCallback("close-window", [&](const char* address) { replaced.push_back(address); });
    a.Click("slash");
    ASSERT_TRUE(WaitFor([&] { return replaced.size() == 1; }));
    EXPECT_EQ(a.commands["close-window"].size(), 2u);
}

TEST(BrowserCommands, ForeignOriginAndUnregisteredSchemeReachNoCallback) {
    Browser foreign;  // the same page from another origin
    foreign.wnd->RegisterClientScheme();
    foreign.Listen("close-window");
    foreign.Listen("activation-success");
    foreign.Create(Foreign("/browser-test/commands"));
    Browser silent;  // a platform page, but the window never registered the scheme
    silent.Listen("close-window");
    silent.Create(Http("/browser-test/commands"));
    ASSERT_TRUE(foreign.Loaded());
    ASSERT_TRUE(silent.Loaded());
    TvrTestSupport::ModuleLog log("TvrChromeWnd");
    for (const char* link : {"slash", "bare", "args"}) {
        foreign.Click(link);
        silent.Click(link);
    }
    Settle(500);
    // The refusals are logged with the command and the origin, never with
    // what the page added.
    const std::string logged = log.Since();
    EXPECT_NE(logged.find("client://activation-success/ refused from http://localhost:"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("name%20with"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("game="), std::string::npos) << logged;
    EXPECT_TRUE(foreign.commands.empty());
    EXPECT_TRUE(silent.commands.empty());
    EXPECT_EQ(foreign.url(), Foreign("/browser-test/commands"));
    EXPECT_EQ(silent.url(), Http("/browser-test/commands"));
}

TEST(BrowserCookies, VisitsSeeEveryKindOfCookieAndRemovedCallbacksStayRemoved) {
    Browser b;
    b.Create(Http("/browser-test/cookies"));
    ASSERT_TRUE(b.Loaded());
    const std::vector<std::string> names = {"tvr_plain", "tvr_httponly", "tvr_expiring", "tvr_script", "missing"};
    std::map<std::string, std::string> seen;
    ASSERT_TRUE(WaitFor([&] {
        seen = b.Visit(names);
        return seen.size() == 4;
    }));
    EXPECT_EQ(seen["tvr_plain"], "plain-value");
    EXPECT_EQ(seen["tvr_httponly"], "http-only-value");
    EXPECT_EQ(seen["tvr_expiring"], "expiring-value");
    EXPECT_EQ(seen["tvr_script"], "script-value");
    EXPECT_EQ(seen.count("missing"), 0u);

    // In ascending order of names; a callback that asks to go is called once.
    std::vector<std::string> order;
    int onceCalls = 0;
    int keptCalls = 0;
    b.wnd->RegisterCookieCallback("zz_kept", [&](const char*, int, int, bool*) {
        order.push_back("zz_kept");
        ++keptCalls;
    });
    b.wnd->RegisterCookieCallback("aa_once", [&](const char*, int, int, bool* remove) {
        order.push_back("aa_once");
        ++onceCalls;
        *remove = true;
    });
    b.wnd->RegisterCookieCallback("mm_empty", nullptr);  // ignored
    EXPECT_TRUE(b.wnd->VisitCookies());
    EXPECT_TRUE(b.wnd->VisitCookies());
    EXPECT_EQ(onceCalls, 1);
    EXPECT_EQ(keptCalls, 2);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], "aa_once");
    EXPECT_EQ(order[1], "zz_kept");
}

TEST(BrowserCookies, VersionCookieIsASessionCookieAndCookieChangesStayOnPlatformHosts) {
    Browser b;
    b.Create(Http("/browser-test/cookies"));
    ASSERT_TRUE(b.Loaded());
    std::optional<QNetworkCookie> version;
    QObject::connect(b.view()->page()->profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded,
                     b.view(), [&](const QNetworkCookie& c) {
                         if (c.name() == "client_version")
                             version = c;
                     });
    // A foreign address gets no cookie.
    b.wnd->SetVersionCookie("9.9.9.9", Foreign("/").c_str());
    b.wnd->SetVersionCookie("1.0.0.1", Http("/").c_str());
    ASSERT_TRUE(WaitFor([&] { return b.Visit({"client_version"}).count("client_version") == 1; }));
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->value(), "1.0.0.1");
    EXPECT_TRUE(version->isSessionCookie()) << "an expiry in the past would drop it at once";
    EXPECT_EQ(version->domain(), QStringLiteral("127.0.0.1"));
    Settle(200);
    EXPECT_EQ(b.Visit({"client_version"})["client_version"], "1.0.0.1");

    // Deleting a foreign address's cookies touches nothing; the platform's go.
    b.wnd->DeleteCookies(Foreign("/").c_str());
    Settle(300);
    EXPECT_EQ(b.Visit({"tvr_plain"}).count("tvr_plain"), 1u);
    b.wnd->DeleteCookies(Http("/").c_str());
    ASSERT_TRUE(WaitFor([&] { return b.Visit({"tvr_plain", "tvr_httponly", "client_version"}).empty(); }));
}

TEST(BrowserProfiles, OneFolderPerUserWithTheirOwnCookies) {
    const fs::path cache = fs::path(std::getenv("XDG_CACHE_HOME")) / "tolvaren/Cache";
    Browser alice;
    alice.Create(Http("/browser-test/cookies"), {0, 0, 800, 600}, "alice");
    Browser bob;
    bob.Create(Http("/"), {0, 0, 800, 600}, "bob");
    ASSERT_TRUE(alice.Loaded());
    ASSERT_TRUE(bob.Loaded());
    ASSERT_TRUE(WaitFor([&] { return alice.Visit({"tvr_plain"}).count("tvr_plain") == 1; }));
    EXPECT_EQ(bob.Visit({"tvr_plain"}).count("tvr_plain"), 0u) << "bob sees alice's cookie";
    const fs::path profiles = cache / ".profiles";
    for (const fs::path folder : {profiles / "alice", profiles / "bob", profiles}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_EQ(alice.view()->page()->profile()->persistentStoragePath().toStdString(), (profiles / "alice").string());

    // A name from the server stays one folder inside the cache folder; moving
    // a live window makes its page again in the new profile.
    bob.wnd->SetCookiePath("../evil");
    ASSERT_TRUE(bob.Loaded(2));
    const fs::path moved = bob.view()->page()->profile()->persistentStoragePath().toStdString();
    EXPECT_EQ(moved.parent_path(), profiles);
    EXPECT_NE(moved.filename(), "..");
    EXPECT_FALSE(fs::exists(cache.parent_path() / "evil"));
    EXPECT_EQ(bob.wnd->GetURL(), Http("/"));
}

TEST(BrowserErrorPage, ReplacesOnlyAFailedMainFrameLoad) {
    const std::string errorPage =
        QUrl::fromLocalFile(QString::fromStdWString(DuiLib::CPaintManagerUI::GetResourcePath().GetData()) +
                            QStringLiteral("Html/page-404.shtml"))
            .toString()
            .toStdString();
    const int refused = tvrtest::UnusedLoopbackPort();
    const struct {
        std::string url;
        bool errorPage;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(refused) + "/", true},
        {Http("/browser-test/failing-frame?port=" + std::to_string(refused)), false},
        {Http("/no/such/page"), false},  // the server's own 404 answer stays
    };
    for (const auto& c : cases) {
        Browser b;
        b.Create(c.url);
        ASSERT_TRUE(b.Loaded()) << c.url;
        if (c.errorPage) {
            ASSERT_TRUE(WaitFor([&] { return b.url() == errorPage; })) << c.url << " shows " << b.url();
            ASSERT_TRUE(WaitFor([&] { return !b.view()->page()->isLoading(); }));
            EXPECT_EQ(b.view()->page()->title(), QStringLiteral("页面无法打开"));
            b.wnd->ShowWindow(DuiLib::SW_SHOW);
            QTest::qWait(300);
            DuiLib::WidgetFromWindow(b.host.GetHWND())
                ->grab()
                .save(QDir::current().filePath(QStringLiteral("browser_error_page.png")));
        } else {
            Settle(700);
            EXPECT_EQ(b.url(), c.url) << "replaced by " << b.url();
        }
    }
}

TEST(BrowserPopups, OpenInATopLevelWindowOfTheSameProfile) {
    Browser b;
    b.Create(Http("/browser-test/popup"), {0, 0, 800, 600}, "popups");
    ASSERT_TRUE(b.Loaded());
    QWebEngineView* popup = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* v = qobject_cast<QWebEngineView*>(w);
            if (v && v->objectName() == QLatin1String("TvrBrowserPopup") &&
                v->page()->url().toString().endsWith(QLatin1String("/browser-test/popup-target")))
                popup = v;
        }
        return popup != nullptr;
    }));
    EXPECT_TRUE(popup->isWindow());
    EXPECT_EQ(popup->page()->profile(), b.view()->page()->profile());
    QPointer<QWebEngineView> watch(popup);
    g_suite->mgr->DestroyBrowserWnd(b.wnd);
    b.wnd = nullptr;
    Flush();
    EXPECT_TRUE(watch.isNull()) << "the pop-up outlived its profile";
}

TEST(BrowserPages, RefuseDownloads) {
    Browser b;
    b.Create(Http("/"));
    ASSERT_TRUE(b.Loaded());
    QWebEngineProfile* profile = b.view()->page()->profile();
    QPointer<QWebEngineDownloadRequest> download;
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, b.view(),
                     [&](QWebEngineDownloadRequest* d) { download = d; });
    b.wnd->LoadURL(Http("/files/blob/65536/game.bin").c_str());
    ASSERT_TRUE(WaitFor([&] { return !download.isNull(); }));
    EXPECT_EQ(download->state(), QWebEngineDownloadRequest::DownloadCancelled);
    Settle(300);
    EXPECT_FALSE(fs::exists(fs::path(profile->downloadPath().toStdString()) / "game.bin"));
    EXPECT_EQ(b.wnd->GetURL(), Http("/")) << "the page stays";
}

TEST(BrowserClose, ReturnsAtOnceDuringASlowLoad) {
    Browser b;
    b.Create(Http("/browser-test/slow?ms=8000"));
    ASSERT_TRUE(WaitFor([&] { return b.loadStarts == 1; }));
    QElapsedTimer timer;
    timer.start();
    b.wnd->Close();
    EXPECT_LT(timer.elapsed(), 500);
    Settle(500);
    EXPECT_EQ(b.loadEnds, 0) << "the closed page's load end reached the owner";
    EXPECT_EQ(b.wnd->GetURL(), "");
    // The window can make a new browser after Close.
    b.Create(Http("/"));
    ASSERT_TRUE(b.Loaded());
}

TEST(BrowserTls, OnlyTheDeploymentsCaOvercomesACertificateError) {
    Browser trusted;
    trusted.Create(g_suite->platform.httpsBase() + "/");
    Browser stranger;
    stranger.Create(g_suite->stranger.httpsBase() + "/");
    ASSERT_TRUE(trusted.Loaded());
    ASSERT_TRUE(stranger.Loaded());
    EXPECT_EQ(trusted.url(), g_suite->platform.httpsBase() + "/");
    EXPECT_EQ(trusted.view()->page()->title(), QStringLiteral("Tolvaren 商店"));
    ASSERT_TRUE(WaitFor([&] { return stranger.url().find("page-404.shtml") != std::string::npos; }))
        << stranger.url();
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    Suite suite;
    g_suite = &suite;
    if (!suite.platform.start() || !suite.stranger.start()) {
        std::fprintf(stderr, "development platform: %s %s\n", suite.platform.lastError().c_str(),
                     suite.stranger.lastError().c_str());
        return 1;
    }
    // The platform's hosts and its CA; written before the plug-in reads a setting.
    suite.platform.writeClientSettings();

    QApplication app(argc, argv);
    // After the application object, as the plug-in's engine library does in the
    // client (and before any case of this program makes a profile).
    Platform::PrepareWebEngine();
    const std::string bin = std::getenv("TVR_BIN_DIR") ? std::getenv("TVR_BIN_DIR") : "";
    DuiLib::CPaintManagerUI::SetResourcePath(QString::fromStdString(bin + "/skin/").toStdWString().c_str());

    suite.coreLibrary = ::dlopen(TVR_APPCORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto create = suite.coreLibrary ? reinterpret_cast<PFN_Instance_CreateIAppCore>(
                                          ::dlsym(suite.coreLibrary, "Instance_CreateIAppCore"))
                                    : nullptr;
    suite.core = create ? create() : nullptr;
    void* loader = nullptr;
    const std::string plugin = TVR_BROWSER_PLUGIN;
    const std::wstring pluginPath(plugin.begin(), plugin.end());
    void* service = nullptr;
    if (!suite.core || suite.core->QueryInterface(L"core_pluginmagr", &loader) != 0 ||
        static_cast<IAPP_interface::IPluginMagr*>(loader)->LoadPlugin(pluginPath.c_str()) != 0 ||
        suite.core->QueryInterface(TvrBrowser::kServiceName, &service) != 0) {
        std::fprintf(stderr, "the browser plug-in did not load\n");
        return 1;
    }
    suite.mgr = static_cast<IBrowserMgr*>(service);

    const int result = RUN_ALL_TESTS();

    static_cast<IAPP_interface::IPluginMagr*>(loader)->UnloadPlugin(pluginPath.c_str());
    Flush();
    void* noService = nullptr;
    if (suite.core->QueryInterface(TvrBrowser::kServiceName, &noService) == 0) {
        std::fprintf(stderr, "call_tvrBrowserMgr is still registered after the plug-in's shut-down\n");
        return 1;
    }
    if (auto destroy = reinterpret_cast<PFN_Instance_DestroyIAppCore>(
            ::dlsym(suite.coreLibrary, "Instance_DestroyIAppCore")))
        destroy();
    suite.platform.stop();
    suite.stranger.stop();
    return result;
}
