// The main frame under a window manager, as a user starts the client: the real
// TVR of the build with its shipped plug-ins on an X server of the test's own
// (Xvfb) with openbox, against the development platform. The frame's X window
// is watched from its first map (StructureNotify events on it, and the window
// manager's client list) until the store page has been shown in it: the same
// window stays mapped all along, and no second frame window turns up. Then the
// frame is grabbed from the screen: the store page is in it (not black).
// The user opens the main menu (≡) over the page and closes it with Escape:
// the windows inside the frame and the page's pixels stay as they were.
// Started again by the updater (-afterupdate) with the automatic login on, the
// frame is mapped once, when it shows, and never withdrawn on the way: every
// top-level window's map, unmap and move into the window manager's frame is
// recorded from the client's start. The store page, made while the frame
// waited hidden, then shows inside the frame, whether the login's answer came
// before or after the page was in place.
// Pictures go to $TVR_GRAB_DIR (default: <temp>/tvr-grabs).
#include "DevPlatformProcess.h"
#include "util/Security.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QScreen>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The main frame's title.
constexpr const char* kFrameTitle = "托瓦伦";
// The store page, once loaded, is shown in a window of its own inside the
// frame's: at least this big.
constexpr int kPageWidth = 600, kPageHeight = 400;
constexpr auto kLimit = std::chrono::seconds(120);

std::string Env(const char* name, const char* fallback = "") {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process with its own environment additions; killed with its group
// (the client's engine processes go with it) when the object goes.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& out) {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Child() { Stop(); }
    bool Alive() { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
    void Stop() {
        if (m_pid <= 0) return;
        ::kill(-m_pid, SIGTERM);
        for (int i = 0; i < 100 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

bool WaitUntil(const std::function<bool()>& pred, std::chrono::seconds limit = kLimit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

// What happened to a top-level window, in the order the X server told.
struct WindowEvent {
    enum Kind { Mapped, Unmapped, Destroyed, Managed, Released } kind;  // Managed: moved into the window manager's frame
    xcb_window_t window;
};

// One X connection of the test: the window manager's client list, window
// names and map states, and the structure events of the top-level windows
// made since the connection was opened (the windows on the root are watched
// from their creation).
class XWatch {
public:
    explicit XWatch(const std::string& display) {
        m_c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_c)) return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_clientList = Atom("_NET_CLIENT_LIST");
        m_wmName = Atom("_NET_WM_NAME");
        m_utf8 = Atom("UTF8_STRING");
        m_wmCheck = Atom("_NET_SUPPORTING_WM_CHECK");
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
    }
    ~XWatch() {
        if (m_c) xcb_disconnect(m_c);
    }
    bool Ok() const { return m_c && !xcb_connection_has_error(m_c); }
    xcb_window_t Root() const { return m_root; }
    bool WindowManagerRuns() { return !Windows(m_wmCheck).empty(); }

    // The managed windows titled title.
    std::vector<xcb_window_t> ClientsTitled(const std::string& title) {
        std::vector<xcb_window_t> found;
        for (xcb_window_t w : Windows(m_clientList))
            if (Text(w, m_wmName, m_utf8) == title) found.push_back(w);
        return found;
    }
    // Whether a viewable window of at least width x height lies inside w.
    bool HasViewableInside(xcb_window_t w, int width, int height) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, w), nullptr);
        if (!tree) return false;
        bool found = false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, children[i]), nullptr);
            found = g && g->width >= width && g->height >= height && Viewable(children[i]);
            free(g);
            if (!found) found = HasViewableInside(children[i], width, height);
        }
        free(tree);
        return found;
    }
    // The managed windows.
    std::vector<xcb_window_t> Clients() { return Windows(m_clientList); }
    // The viewable windows directly on the root that the client owning w
    // made (X gives every client its own range of window ids): a window the
    // client maps outside the window manager's frames.
    std::vector<xcb_window_t> ViewableOnRootOfClientOf(xcb_window_t w) {
        const uint32_t mask = xcb_get_setup(m_c)->resource_id_mask;
        std::vector<xcb_window_t> found;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr);
        if (!tree) return found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            if ((children[i] & ~mask) == (w & ~mask) && Viewable(children[i])) found.push_back(children[i]);
        free(tree);
        return found;
    }
    // The windows inside w, depth first, one a line: id, geometry and
    // whether viewable.
    std::string Tree(xcb_window_t w, const std::string& indent = "") {
        std::string out;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, w), nullptr);
        if (!tree) return out;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, children[i]), nullptr);
            char line[128];
            std::snprintf(line, sizeof line, "%s0x%x %dx%d+%d+%d%s\n", indent.c_str(), children[i], g ? g->width : 0,
                          g ? g->height : 0, g ? g->x : 0, g ? g->y : 0, Viewable(children[i]) ? " viewable" : "");
            free(g);
            out += line + Tree(children[i], indent + "  ");
        }
        free(tree);
        return out;
    }
    // The place of w in its parent.
    QRect Geometry(xcb_window_t w) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr);
        const QRect rect = g ? QRect(g->x, g->y, g->width, g->height) : QRect();
        free(g);
        return rect;
    }
    // The first viewable window directly inside w of at least width x height:
    // its place in w.
    QRect ViewableChild(xcb_window_t w, int width, int height) {
        QRect found;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, w), nullptr);
        if (!tree) return found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && found.isNull(); ++i) {
            const QRect g = Geometry(children[i]);
            if (g.width() >= width && g.height() >= height && Viewable(children[i])) found = g;
        }
        free(tree);
        return found;
    }
    // Where w's origin lies on the screen.
    QPoint Origin(xcb_window_t w) {
        xcb_translate_coordinates_reply_t* r =
            xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, w, m_root, 0, 0), nullptr);
        const QPoint at = r ? QPoint(r->dst_x, r->dst_y) : QPoint();
        free(r);
        return at;
    }
    // What the screen shows of w in rect (w's coordinates); null when it
    // cannot be read (a 24-bit screen's pixels come as 32-bit words).
    QImage Pixels(xcb_window_t w, const QRect& rect) {
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            m_c,
            xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
                          static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()), ~0u),
            nullptr);
        QImage image;
        if (r && xcb_get_image_data_length(r) == rect.width() * rect.height() * 4)
            image = QImage(xcb_get_image_data(r), rect.width(), rect.height(), QImage::Format_RGB32).copy();
        free(r);
        return image;
    }
    bool Viewable(xcb_window_t w) {
        xcb_get_window_attributes_reply_t* r =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr);
        const bool viewable = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
        free(r);
        return viewable;
    }
    // From now on the window's unmap and destroy reach Changes().
    void Watch(xcb_window_t w) {
        Select(w);
        Pump();
        m_watched = w;
        m_watchedFrom = m_log.size();
    }
    // What happened to the watched window since the last call ("unmapped",
    // "destroyed"), in order.
    std::vector<std::string> Changes() {
        Pump();
        std::vector<std::string> seen;
        for (; m_watchedFrom < m_log.size(); ++m_watchedFrom) {
            const WindowEvent& e = m_log[m_watchedFrom];
            if (e.window != m_watched) continue;
            if (e.kind == WindowEvent::Unmapped) seen.push_back("unmapped");
            if (e.kind == WindowEvent::Destroyed) seen.push_back("destroyed");
        }
        return seen;
    }
    // What happened to window w since the connection was opened.
    std::vector<WindowEvent::Kind> History(xcb_window_t w) {
        Pump();
        std::vector<WindowEvent::Kind> kinds;
        for (const WindowEvent& e : m_log)
            if (e.window == w) kinds.push_back(e.kind);
        return kinds;
    }

private:
    void Select(xcb_window_t w) {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, w, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
    }
    // Records the events that came. A window's own map and unmap come from its
    // own selection, made as the root tells of its creation (a window is
    // created well before a show maps it); its moves into and out of the
    // window manager's frame come from the root's.
    void Pump() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            switch (e->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                auto* c = reinterpret_cast<xcb_create_notify_event_t*>(e);
                if (c->parent == m_root) Select(c->window);
                break;
            }
            case XCB_MAP_NOTIFY: {
                auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
                if (m->event == m->window) m_log.push_back({WindowEvent::Mapped, m->window});
                break;
            }
            case XCB_UNMAP_NOTIFY: {
                // Also the withdrawal a client announces on the root (a
                // window it unmaps before the window manager mapped it
                // makes no event of its own).
                auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(e);
                if (u->event == u->window || u->event == m_root) m_log.push_back({WindowEvent::Unmapped, u->window});
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
                if (d->event == d->window) m_log.push_back({WindowEvent::Destroyed, d->window});
                break;
            }
            case XCB_REPARENT_NOTIFY: {
                auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(e);
                if (r->event == m_root)
                    m_log.push_back({r->parent == m_root ? WindowEvent::Released : WindowEvent::Managed, r->window});
                break;
            }
            default: break;
            }
            free(e);
        }
    }
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        free(r);
        return a;
    }
    std::vector<xcb_window_t> Windows(xcb_atom_t property) {
        std::vector<xcb_window_t> list;
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, m_root, property, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        if (r && r->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
            list.assign(ids, ids + xcb_get_property_value_length(r) / 4);
        }
        free(r);
        return list;
    }
    std::string Text(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, property, type, 0, 1024), nullptr);
        std::string text = r ? std::string(static_cast<const char*>(xcb_get_property_value(r)),
                                           static_cast<size_t>(xcb_get_property_value_length(r)))
                             : std::string();
        free(r);
        return text;
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_watched = 0;
    size_t m_watchedFrom = 0;         // the first entry of m_log that Changes() has not looked at
    std::vector<WindowEvent> m_log;  // every recorded event, oldest first
    xcb_atom_t m_clientList = 0, m_wmName = 0, m_utf8 = 0, m_wmCheck = 0;
};

// Share of the pixels in the image's page area that are pure black, and the
// number of distinct colours there.
void PageArea(const QImage& frame, double* black, size_t* colours) {
    // The page area of the frame: below its title and tab bar, inside its border.
    const QRect area = QRect(1, 82, frame.width() - 2, frame.height() - 83).intersected(frame.rect());
    size_t dark = 0, all = 0;
    std::set<QRgb> seen;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QRgb p = frame.pixel(x, y) & 0xffffff;
            ++all;
            if (p == 0) ++dark;
            if (seen.size() < 64) seen.insert(p);
        }
    *black = all ? static_cast<double>(dark) / static_cast<double>(all) : 1.0;
    *colours = seen.size();
}

// Xvfb with openbox, a program folder of the build's client (its log at the
// debug level), the development platform and a fresh user.
class FrameUnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        m_work = fs::temp_directory_path() / ("tvr-framewin-" + std::to_string(::getpid()));
        fs::remove_all(m_work);
        fs::create_directories(m_work);
        StartDisplay();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(m_server.start()) << m_server.lastError();
        // The user centre signs a signed-in user on to the store.
        ASSERT_TRUE(m_server.writeClientSettings({{"UserCenterHost", m_server.httpBase()}}));
        MakeProgramFolder();
    }
    void TearDown() override {
        m_client.reset();
        if (!m_userConfig.empty()) fs::remove(m_userConfig);
        m_server.stop();
        m_wm.reset();
        m_xvfb.reset();
        fs::remove_all(m_work);
    }

    void StartDisplay() {
        // Xvfb picks a free display number and writes it to the pipe.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const std::string fd = std::to_string(fds[1]);
        m_xvfb = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
            std::vector<std::string>{}, (m_work / "xvfb.log").string());
        ::close(fds[1]);
        std::string number;
        char ch;
        while (::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
        ::close(fds[0]);
        ASSERT_FALSE(number.empty()) << ReadFile(m_work / "xvfb.log");
        m_display = ":" + number;
        m_x = std::make_unique<XWatch>(m_display);
        ASSERT_TRUE(m_x->Ok());
        m_wm = std::make_unique<Child>(std::vector<std::string>{"openbox"},
                                       std::vector<std::string>{"DISPLAY=" + m_display},
                                       (m_work / "openbox.log").string());
        ASSERT_TRUE(WaitUntil([&] { return m_x->WindowManagerRuns(); }, std::chrono::seconds(30)))
            << ReadFile(m_work / "openbox.log");
    }

    // The program copied (it finds its folder through its own path), the rest
    // linked; the host's log at the debug level.
    void MakeProgramFolder() {
        const fs::path bin = Env("TVR_BIN_DIR");
        m_program = m_work / "bin";
        fs::create_directories(m_program);
        fs::copy_file(bin / "TVR", m_program / "TVR");
        for (const auto& entry : fs::directory_iterator(bin)) {
            const std::string name = entry.path().filename();
            if (name == "TVR" || name == "TvrPlugin.xml") continue;
            fs::create_symlink(entry.path(), m_program / name);
        }
        std::string manifest = ReadFile(bin / "TvrPlugin.xml");
        const std::string level = "loglevel=\"";
        const size_t at = manifest.find(level, manifest.find("logkey=\"Tvr\""));
        ASSERT_NE(at, std::string::npos);
        manifest.replace(at + level.size(), 1, "7");
        std::ofstream(m_program / "TvrPlugin.xml") << manifest;
    }

    // The saved login of the platform's demo user, whose automatic login is
    // on. Without a password the platform refuses it, which answers the login
    // all the same; with the demo password saved (encrypted as the settings
    // plug-in saves it, with the shipped key) the user is signed in.
    void WriteAutoLoginUser(bool withPassword = false) {
        std::string saved;
        if (withPassword) {
            const std::string settings = ReadFile(m_program / "settings.ini");
            const std::string name = "PasswordKey=";
            const size_t at = settings.find(name);
            ASSERT_NE(at, std::string::npos) << "no password key in the program's settings";
            const std::string key = settings.substr(at + name.size(), settings.find('\n', at) - at - name.size());
            saved = Util::USecurityTools::encryptAesPassword("demo123", key);
            ASSERT_FALSE(saved.empty());
        }
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const fs::path folder = fs::path(config && *config ? config : Env("HOME") + "/.config") / "tolvaren";
        fs::create_directories(folder);
        m_userConfig = folder / "UserConfig.xml";
        std::ofstream(m_userConfig) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<users><user userName=\"demo\">"
                                    << "<SavePassWord>" << (withPassword ? 1 : 0)
                                    << "</SavePassWord><AutoLogin>1</AutoLogin><PassWord>" << saved
                                    << "</PassWord><UserID></UserID><Token></Token></user></users>\n";
    }

    void StartClient(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{(m_program / "TVR").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        m_client = std::make_unique<Child>(
            argv,
            std::vector<std::string>{"DISPLAY=" + m_display, "QT_QPA_PLATFORM=xcb", "QTWEBENGINE_DISABLE_SANDBOX=1"},
            (m_work / "client.out").string());
    }

    // Waits until the store page shows inside frame: a viewable window of at
    // least the page's size directly inside it, drawn (the frame's page area
    // neither black nor plain) and the same in two pictures in a row. Its
    // place in the frame and its pixels go to *page and *pixels.
    ::testing::AssertionResult StorePageShown(xcb_window_t frame, QRect* page, QImage* pixels) {
        if (!WaitUntil([&] { return m_x->HasViewableInside(frame, kPageWidth, kPageHeight) || !m_client->Alive(); }) ||
            !m_client->Alive())
            return ::testing::AssertionFailure() << "the store page was not shown in the frame; inside it:\n"
                                                 << m_x->Tree(frame) << "on the root:\n" << m_x->Tree(m_x->Root());
        *page = m_x->ViewableChild(frame, kPageWidth, kPageHeight);
        if (page->isNull())
            return ::testing::AssertionFailure() << "the page lies deeper in the frame:\n" << m_x->Tree(frame);
        QImage last;
        const bool steady = WaitUntil(
            [&] {
                *pixels = m_x->Pixels(frame, *page);
                double black = 1.0;
                size_t colours = 0;
                PageArea(m_x->Pixels(frame, m_x->Geometry(frame).translated(-m_x->Geometry(frame).topLeft())),
                         &black, &colours);
                const bool same = !pixels->isNull() && black < 0.2 && colours >= 4 && *pixels == last;
                last = *pixels;
                return same;
            },
            std::chrono::seconds(60));
        if (!steady) return ::testing::AssertionFailure() << "the page was never drawn steadily";
        return ::testing::AssertionSuccess();
    }
    // The frame's whole window as the screen shows it, to $TVR_GRAB_DIR/name.
    void SaveFrame(xcb_window_t frame, const std::string& name) {
        const fs::path grabs = Env("TVR_GRAB_DIR", (fs::temp_directory_path() / "tvr-grabs").c_str());
        fs::create_directories(grabs);
        m_x->Pixels(frame, QRect(QPoint(), m_x->Geometry(frame).size()))
            .save(QString::fromStdString((grabs / name).string()));
    }

    fs::path m_work, m_program;
    fs::path m_userConfig;  // written by the test: removed with it
    std::string m_display;
    std::unique_ptr<Child> m_xvfb, m_wm, m_client;
    std::unique_ptr<XWatch> m_x;
    devplatform::DevPlatformProcess m_server;
};

// The frame's window since the client started: managed by the window manager
// once (each map of a withdrawn window is managed anew), never unmapped, never
// handed back to the root.
void ExpectMappedOnce(XWatch& x, xcb_window_t frame) {
    int managed = 0, unmaps = 0, released = 0;
    std::string what;
    for (WindowEvent::Kind kind : x.History(frame)) {
        static const char* const kNames[] = {"mapped", "unmapped", "destroyed", "managed", "released"};
        what += std::string(kNames[kind]) + " ";
        managed += kind == WindowEvent::Managed;
        unmaps += kind == WindowEvent::Unmapped;
        released += kind == WindowEvent::Released;
    }
    EXPECT_EQ(managed, 1) << "the frame's window: " << what;
    EXPECT_EQ(unmaps, 0) << "the frame's window: " << what;
    EXPECT_EQ(released, 0) << "the frame's window: " << what;
}

TEST_F(FrameUnderWindowManager, OneFrameWindowFromItsFirstMapUntilTheStorePageIsShown) {
    StartClient();
    xcb_window_t frame = 0;
    ASSERT_TRUE(WaitUntil([&] {
        for (xcb_window_t w : m_x->ClientsTitled(kFrameTitle))
            if (m_x->Viewable(w)) frame = w;
        return frame != 0 || !m_client->Alive();
    })) << "no frame mapped; the client's output:\n"
        << ReadFile(m_work / "client.out");
    ASSERT_NE(frame, 0u) << "the client ended; its output:\n" << ReadFile(m_work / "client.out");
    m_x->Watch(frame);
    // The window may have gone between the look-up and the watch.
    ASSERT_TRUE(m_x->Viewable(frame));

    std::vector<std::string> changes;
    std::vector<xcb_window_t> others;
    const bool shown = WaitUntil([&] {
        for (const std::string& c : m_x->Changes()) changes.push_back(c);
        for (xcb_window_t w : m_x->ClientsTitled(kFrameTitle))
            if (w != frame && (others.empty() || others.back() != w)) others.push_back(w);
        if (!m_x->Viewable(frame) && (changes.empty() || changes.back() != "not viewable"))
            changes.push_back("not viewable");
        // A change ends the watch at once (a page shown in a later window would not count).
        return !changes.empty() || !others.empty() || m_x->HasViewableInside(frame, kPageWidth, kPageHeight) ||
               !m_client->Alive();
    });
    for (const std::string& c : m_x->Changes()) changes.push_back(c);
    std::string what;
    for (const std::string& c : changes) what += c + " ";
    ASSERT_TRUE(changes.empty()) << "the frame's first window: " << what;
    ASSERT_TRUE(others.empty()) << others.size() << " other frame window(s) turned up, the first "
                                << (others.empty() ? 0u : others.front());
    ASSERT_TRUE(shown && m_client->Alive()) << "the store page was not shown; the client's output:\n"
                                           << ReadFile(m_work / "client.out");
    EXPECT_TRUE(m_x->Viewable(frame));
    ExpectMappedOnce(*m_x, frame);

    // The picture: the page is drawn into the frame on the engine's next frames.
    int argc = 1;
    char name[] = "frame_window_x11_tests";
    char* argv[] = {name, nullptr};
    ::setenv("DISPLAY", m_display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication app(argc, argv);
    QImage shot;
    double black = 1.0;
    size_t colours = 0;
    const bool drawn = WaitUntil(
        [&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(frame).toImage();
            PageArea(shot, &black, &colours);
            return !shot.isNull() && black < 0.2 && colours >= 4;
        },
        std::chrono::seconds(60));
    const fs::path grabs = Env("TVR_GRAB_DIR", (fs::temp_directory_path() / "tvr-grabs").c_str());
    fs::create_directories(grabs);
    shot.save(QString::fromStdString((grabs / "frame-store-page-x11.png").string()));
    EXPECT_TRUE(drawn) << "page area: " << black * 100 << " % black, " << colours << " colours";
}

// Started again by the updater with the automatic login on, the frame waits
// hidden for the login's answer, then shows: its window is managed once, and
// never withdrawn. (A frame that shows before it waits announces its
// withdrawal on the root before the window manager maps it.) The store page,
// made while the frame was hidden, then shows inside the frame, at its place
// there, and no window of the client's lies outside the window manager's
// frames. Without a saved password the refusal answers the login at once,
// before the page finished loading; with it the user is signed in, and the
// signed-in page replaces the first one, at once or (the platform's token
// answer held back) after the first page finished loading in the hidden frame.
struct AfterAnUpdateCase {
    const char* name;
    bool signsIn;
    int tokenDelayMs;  // 0: the platform answers the login at once
};

class AfterAnUpdate : public FrameUnderWindowManager, public ::testing::WithParamInterface<AfterAnUpdateCase> {};

TEST_P(AfterAnUpdate, TheFrameIsMappedOnceWhenItShowsWithTheStorePageInIt) {
    const AfterAnUpdateCase& c = GetParam();
    WriteAutoLoginUser(c.signsIn);
    ASSERT_FALSE(HasFatalFailure());
    if (c.tokenDelayMs > 0)
        ASSERT_TRUE(m_server.armFault("/sso/gettoken", "delay:" + std::to_string(c.tokenDelayMs)));
    StartClient({"-afterupdate"});
    xcb_window_t frame = 0;
    ASSERT_TRUE(WaitUntil([&] {
        for (xcb_window_t w : m_x->ClientsTitled(kFrameTitle))
            if (m_x->Viewable(w)) frame = w;
        return frame != 0 || !m_client->Alive();
    })) << "no frame mapped; the client's output:\n"
        << ReadFile(m_work / "client.out");
    ASSERT_NE(frame, 0u) << "the client ended; its output:\n" << ReadFile(m_work / "client.out");
    ExpectMappedOnce(*m_x, frame);

    QRect page;
    QImage pixels;
    const ::testing::AssertionResult shown = StorePageShown(frame, &page, &pixels);
    SaveFrame(frame, std::string("frame-after-update-") + c.name + "-x11.png");
    ASSERT_TRUE(shown);
    const std::vector<xcb_window_t> outside = m_x->ViewableOnRootOfClientOf(frame);
    EXPECT_TRUE(outside.empty()) << outside.size() << " window(s) of the client outside the frame:\n"
                                 << m_x->Tree(m_x->Root());
    ExpectMappedOnce(*m_x, frame);
}

INSTANTIATE_TEST_SUITE_P(FrameUnderWindowManager, AfterAnUpdate,
                         ::testing::Values(AfterAnUpdateCase{"Refused", false, 0},
                                           AfterAnUpdateCase{"SignedIn", true, 0},
                                           AfterAnUpdateCase{"SignedInAfterThePageLoaded", true, 5000}),
                         [](const ::testing::TestParamInfo<AfterAnUpdateCase>& info) { return info.param.name; });

// The user opens the frame's main menu (≡) over the store page and closes it
// with Escape: the page stays, and no window comes to lie over it inside the
// frame.
TEST_F(FrameUnderWindowManager, TheStorePageStaysAfterTheMainMenu) {
    StartClient();
    xcb_window_t frame = 0;
    ASSERT_TRUE(WaitUntil([&] {
        for (xcb_window_t w : m_x->ClientsTitled(kFrameTitle))
            if (m_x->Viewable(w) && m_x->HasViewableInside(w, kPageWidth, kPageHeight)) frame = w;
        return frame != 0 || !m_client->Alive();
    })) << "the store page was not shown; the client's output:\n"
        << ReadFile(m_work / "client.out");
    ASSERT_NE(frame, 0u) << "the client ended; its output:\n" << ReadFile(m_work / "client.out");
    QRect page;
    QImage before;
    ASSERT_TRUE(StorePageShown(frame, &page, &before));
    const std::string tree = m_x->Tree(frame);
    std::vector<xcb_window_t> clients = m_x->Clients();
    std::sort(clients.begin(), clients.end());
    const auto menu = [&] {
        for (xcb_window_t w : m_x->Clients())
            if (!std::binary_search(clients.begin(), clients.end(), w) && m_x->Viewable(w)) return w;
        return xcb_window_t{0};
    };

    // ≡: the first 42-pixel button of the title bar's right 168 pixels, 20 below its top.
    const QPoint at = m_x->Origin(frame) + QPoint(m_x->Geometry(frame).width() - 168 + 21, 20);
    const std::string xdotool = "DISPLAY=" + m_display + " xdotool ";
    ASSERT_EQ(std::system((xdotool + "mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                           " click 1").c_str()),
              0);
    ASSERT_TRUE(WaitUntil([&] { return menu() != 0; }, std::chrono::seconds(30))) << "the main menu did not open";
    ASSERT_EQ(std::system((xdotool + "key Escape").c_str()), 0);
    ASSERT_TRUE(WaitUntil([&] { return menu() == 0; }, std::chrono::seconds(30))) << "Escape did not close the menu";

    QImage after;
    std::string treeAfter;
    WaitUntil(
        [&] {
            treeAfter = m_x->Tree(frame);
            after = m_x->Pixels(frame, page);
            return treeAfter == tree && after == before;
        },
        std::chrono::seconds(10));
    const fs::path grabs = Env("TVR_GRAB_DIR", (fs::temp_directory_path() / "tvr-grabs").c_str());
    fs::create_directories(grabs);
    before.save(QString::fromStdString((grabs / "frame-store-page-before-menu-x11.png").string()));
    after.save(QString::fromStdString((grabs / "frame-store-page-after-menu-x11.png").string()));
    EXPECT_EQ(treeAfter, tree) << "the windows inside the frame changed";
    EXPECT_TRUE(after == before) << "the page is no longer shown as it was";
}

}  // namespace
