// fake_tvr: a stand-in for the client in the set-up programs' tests. It writes
// its pid and arguments, one a line, to the file named by FAKE_TVR_MARKER
// (appending, so restarts add up), then waits as FAKE_TVR_MODE says:
//   "term"   (default) ends on SIGTERM with exit code 0;
//   "ignore" ignores SIGTERM (only SIGKILL ends it);
//   "exit"   ends at once.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
void EndInOrder(int) { _exit(0); }
}  // namespace

int main(int argc, char** argv) {
    const char* mode = std::getenv("FAKE_TVR_MODE");
    const std::string how = mode ? mode : "term";
    signal(SIGTERM, how == "ignore" ? SIG_IGN : EndInOrder);
    if (const char* marker = std::getenv("FAKE_TVR_MARKER")) {
        std::string text = "pid " + std::to_string(getpid()) + "\n";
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
