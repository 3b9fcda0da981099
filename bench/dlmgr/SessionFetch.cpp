// Downloads one game through the client's BitTorrent session alone, driven
// as the engines drive it (update, then get_status) but woken by the
// session's news instead of once a second, and exits once it is finished.
// Built twice from the same sources: as shipped, and without the liar
// defence's plug-in (dlmgr_bench_session_nodefence), for the defence's cost.
//   dlmgr_bench_session <seed file> <folder> <time limit s>
#include "torrent/TorrentSession.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " <seed file> <folder> <time limit s>\n";
        return 2;
    }
    const std::string seed = argv[1];
    const std::string folder = argv[2];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    // The session keeps resume data beside the download, as the engines keep
    // it in their cache folder.
    const std::string metadata = (std::filesystem::path(folder) / ".torrent").string();

    std::mutex lock;  // guards woken; the session's wake comes on its network thread
    std::condition_variable changed;
    bool woken = false;
    libtorrent::TorrentSession session(
        {"-s", folder, "-m", metadata, "-i", "127.0.0.1"},
        [](int level, const char* text) {
            if (level <= 4)
                std::cerr << "session: " << text << '\n';
        },
        nullptr, 0);
    session.set_print_debug(false);
    session.set_wake([&] {
        std::lock_guard<std::mutex> hold(lock);
        woken = true;
        changed.notify_all();
    });
    if (!session.add(seed, folder)) {
        std::cerr << "session: cannot add " << seed << '\n';
        return 1;
    }
    int status = 1;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait_until(hold, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(1)),
                               [&] { return woken; });
            woken = false;
        }
        session.update();
        libtorrent::TorrentStatus st;
        if (!session.get_status(seed, st))
            continue;
        if (!st.error.empty()) {
            std::cerr << "session: " << st.error << '\n';
            break;
        }
        if (st.state == libtorrent::TorrentStatus::Finished) {
            status = 0;
            break;
        }
    }
    if (status != 0 && std::chrono::steady_clock::now() >= deadline)
        std::cerr << "session: time limit reached\n";
    session.set_wake({});
    return status;
}
