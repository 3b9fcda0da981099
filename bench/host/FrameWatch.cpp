// frame_watch: starts a program on an X display with a window manager and
// times, from just before the program's start, what its user sees of its window
// titled TITLE (the window manager's client list):
//   mapped  - the window the user keeps is mapped (a window destroyed or
//             unmapped before the page is shown does not count: the time is
//             that of the window that replaced it);
//   painted - that window shows more than one colour;
//   page    - the page is visible: with --page-child, a window of at least
//             600 x 400 inside it is mapped and shows more than one colour;
//             otherwise the window itself shows more than one colour in its
//             lower part (below its first 82 rows).
// Prints "pid mapped painted page remade" (milliseconds; remade: how many times
// the window was replaced) once the page is visible, and leaves the program
// running (its output to /dev/null, its errors to this one's); exits 1 (program killed) when nothing is seen within the limit.
//
//   frame_watch [--page-child] [--limit-ms N] TITLE -- PROGRAM ARGS...
#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

struct X {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t clientList = 0, wmName = 0, utf8 = 0;

    xcb_atom_t Atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        free(r);
        return a;
    }
    std::vector<xcb_window_t> Clients() {
        std::vector<xcb_window_t> list;
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        if (r && r->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
            list.assign(ids, ids + xcb_get_property_value_length(r) / 4);
        }
        free(r);
        return list;
    }
    std::string Title(xcb_window_t w) {
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, wmName, utf8, 0, 1024), nullptr);
        std::string t = r ? std::string(static_cast<const char*>(xcb_get_property_value(r)),
                                        static_cast<size_t>(xcb_get_property_value_length(r)))
                          : std::string();
        free(r);
        return t;
    }
    bool Viewable(xcb_window_t w) {
        auto* r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool v = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
        free(r);
        return v;
    }
    bool Size(xcb_window_t w, int* width, int* height) {
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        if (!g) return false;
        *width = g->width;
        *height = g->height;
        free(g);
        return true;
    }
    // Whether the rows from top down of w show more than one colour.
    bool ManyColours(xcb_window_t w, int top) {
        int width = 0, height = 0;
        if (!Size(w, &width, &height) || height <= top) return false;
        auto* img = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, static_cast<int16_t>(top), static_cast<uint16_t>(width),
                             static_cast<uint16_t>(height - top), ~0u),
            nullptr);
        if (!img) return false;
        const auto* px = reinterpret_cast<const uint32_t*>(xcb_get_image_data(img));
        const int n = xcb_get_image_data_length(img) / 4;
        bool many = false;
        for (int i = 1; i < n && !many; ++i) many = (px[i] & 0xffffff) != (px[0] & 0xffffff);
        free(img);
        return many;
    }
    // A mapped window of at least width x height inside w showing more than one colour.
    bool PageInside(xcb_window_t w, int minW, int minH) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!tree) return false;
        bool found = false;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            int cw = 0, ch = 0;
            found = Size(kids[i], &cw, &ch) && cw >= minW && ch >= minH && Viewable(kids[i]) && ManyColours(kids[i], 0);
            if (!found) found = PageInside(kids[i], minW, minH);
        }
        free(tree);
        return found;
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool pageChild = false;
    long long limitMs = 120000;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0 && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!std::strcmp(argv[i], "--page-child")) pageChild = true;
        else if (!std::strcmp(argv[i], "--limit-ms") && i + 1 < argc) limitMs = std::atoll(argv[++i]);
    }
    if (i + 2 >= argc || std::strcmp(argv[i + 1], "--") != 0) {
        std::fprintf(stderr, "usage: frame_watch [--page-child] [--limit-ms N] TITLE -- PROGRAM ARGS...\n");
        return 2;
    }
    const std::string title = argv[i];
    char** program = argv + i + 2;

    X x;
    x.c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x.c)) {
        std::fprintf(stderr, "frame_watch: no X display\n");
        return 2;
    }
    x.root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
    x.clientList = x.Atom("_NET_CLIENT_LIST");
    x.wmName = x.Atom("_NET_WM_NAME");
    x.utf8 = x.Atom("UTF8_STRING");

    const long long t0 = NowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        // The program outlives this one: it must not hold this one's output
        // (a caller reading it to its end would wait for the program).
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execvp(program[0], program);
        _exit(127);
    }
    xcb_window_t kept = 0;
    long long mapped = -1, painted = -1, page = -1;
    int remade = 0;
    while (NowMs() - t0 < limitMs) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "frame_watch: the program ended\n");
            return 1;
        }
        xcb_window_t now = 0;
        for (xcb_window_t w : x.Clients())
            if (x.Title(w) == title && x.Viewable(w)) now = w;
        const long long t = NowMs() - t0;
        if (now && now != kept) {
            if (kept) ++remade;
            kept = now;
            mapped = t;
            painted = -1;
        }
        if (kept && now == kept) {
            if (painted < 0 && x.ManyColours(kept, 0)) painted = t;
            if (painted >= 0 && (pageChild ? x.PageInside(kept, 600, 400) : x.ManyColours(kept, 82))) {
                page = t;
                break;
            }
        }
        usleep(5000);
    }
    if (page < 0) {
        std::fprintf(stderr, "frame_watch: no page within %lld ms (mapped %lld, painted %lld)\n", limitMs, mapped, painted);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return 1;
    }
    std::printf("%d %lld %lld %lld %d\n", static_cast<int>(pid), mapped, painted, page, remade);
    return 0;
}
