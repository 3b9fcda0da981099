// fake_tvr: a stand-in for the client in the set-up programs' tests. It writes
// its pid and arguments, one a line, to the file named by FAKE_TVR_MARKER
// (appending, so restarts add up) as "pid <pid> at <seconds since 1970>", then
// waits as FAKE_TVR_MODE says:
//   "term"   (default) ends on SIGTERM with exit code 0, adding "term at <seconds>";
//   "ignore" ignores SIGTERM (only SIGKILL ends it);
//   "exit"   ends at once.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

const char* g_marker = nullptr;

// "<word> at <seconds>.<nanoseconds>\n", with async-signal-safe calls only.
void Stamp(const char* word) {
    if (!g_marker)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char line[96];
    int n = 0;
    for (const char* c = word; *c && n < 40; ++c)
        line[n++] = *c;
    for (const char* c = " at "; *c; ++c)
        line[n++] = *c;
    char digits[24];
    int d = 0;
    long long seconds = now.tv_sec;
    do {
        digits[d++] = static_cast<char>('0' + seconds % 10);
        seconds /= 10;
    } while (seconds > 0);
    while (d > 0)
        line[n++] = digits[--d];
    line[n++] = '.';
    long nanos = now.tv_nsec;
    for (int i = 8; i >= 0; --i) {
        line[n + i] = static_cast<char>('0' + nanos % 10);
        nanos /= 10;
    }
    n += 9;
    line[n++] = '\n';
    const int fd = open(g_marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)!write(fd, line, static_cast<size_t>(n));
        close(fd);
    }
}

void EndInOrder(int) {
    Stamp("term");
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = std::getenv("FAKE_TVR_MODE");
    const std::string how = mode ? mode : "term";
    signal(SIGTERM, how == "ignore" ? SIG_IGN : EndInOrder);
    g_marker = std::getenv("FAKE_TVR_MARKER");
    if (const char* marker = g_marker) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        char stamp[64];
        std::snprintf(stamp, sizeof(stamp), "%lld.%09ld", static_cast<long long>(now.tv_sec), now.tv_nsec);
        std::string text = "pid " + std::to_string(getpid()) + " at " + stamp + "\n";
        for (int i = 0; i < argc; ++i)
            text += std::string(argv[i]) + "\n";
        const int fd = open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)!write(fd, text.data(), text.size());
            close(fd);
        }
    }
    if (how == "exit")
        return 0;
    for (;;)
        pause();
}
