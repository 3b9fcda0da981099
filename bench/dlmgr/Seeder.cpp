// Seeds a generated game on 127.0.0.1 for the download benchmark: tracker,
// seed file and seeder; prints what the script needs, then seeds until killed.
//   dlmgr_bench_seeder <root> <total bytes> <files> <piece bytes>
#include "SeededGame.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// Binds port 0 on loopback so the kernel picks an unused port and reads it back; the socket is
// closed at once, so the port is free only at that moment, and any failed call gives 0.
int freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: " << argv[0] << " <root> <total bytes> <files> <piece bytes>\n";
        return 2;
    }
    const std::string root = argv[1];
    // Text that is not a number gives 0 for any of these values.
    const long long total = std::atoll(argv[2]);
    const int files = std::atoi(argv[3]);
    const int piece = std::atoi(argv[4]);
    tvrtest::SeededGame game;
    std::string why;
    // On failure prepare leaves the reason in why.
    if (!game.prepare(root, "Game", tvrtest::evenFileSet(files, total), piece, &why)) {
        std::cerr << "seeder: " << why << '\n';
        return 1;
    }
    if (!game.startSeeding()) {
        std::cerr << "seeder: does not seed\n";
        return 1;
    }
    // The lines are key=value pairs, and std::endl flushes, so a reader that sees ready has
    // already got every line before it.
    std::cout << "torrent=" << game.torrentFile << '\n'
              << "data=" << game.seedParent() << '\n'
              << "freeport=" << freeLoopbackPort() << '\n'
              << "ready" << std::endl;
    // With SIGTERM and SIGINT blocked, they wait for sigwait instead of ending the process, so
    // main returns normally and game's destructor runs.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    int sig = 0;
    sigwait(&set, &sig);
    return 0;
}
