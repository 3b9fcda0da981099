// One download beside a liar, for the figures of liar_runs.sh (not a test):
// an honest libtorrent seeder on 127.0.0.1 (2 MiB/s, the tracker's address
// too) that connects in, a liar on 127.0.0.2, and either the client's session
// or a plain libtorrent leecher with the settings the session gives its own.
//   torrent_liar_runs <random|onebad|firstblock> <ours|plain> <MiB> <time limit s>
// Prints one line: kind, leecher, finished or stuck, seconds, whether the
// seeder's address was blocked, how often the liar was asked for data, and
// (the session only) how many lifts of the library's bans there were, how
// many of them closed connections to the honest seeder, and how many such
// connections they closed.
#include "torrent/TorrentSession.h"

#include "LyingPeer.h"
#include "SeededGame.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using Kind = tvrtest::LyingPeer::Kind;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: " << argv[0] << " <random|onebad|firstblock> <ours|plain> <MiB> <time limit s>\n";
        return 2;
    }
    const std::string kindName = argv[1];
    const bool ours = std::string(argv[2]) == "ours";
    const Kind kind = kindName == "random" ? Kind::RandomData
                      : kindName == "onebad" ? Kind::SpoilsOneBlockPerConnection
                                             : Kind::SpoilsFirstBlockOfEachPiece;
    const auto limit = std::chrono::seconds(std::atoi(argv[4]));

    std::string root = (fs::temp_directory_path() / "tvr-liar-runs-XXXXXX").string();
    if (!mkdtemp(root.data()))
        return 1;
    tvrtest::SeededGame game;
    std::string why;
    if (!game.prepare(root, "Game", tvrtest::evenFileSet(2, int64_t(std::atoi(argv[3])) << 20), 256 << 10, &why) ||
        !game.startSeeding(2 << 20)) {
        std::cerr << "cannot seed: " << why << "\n";
        return 1;
    }
    const std::string target = root + "/download/";

    std::mutex lock;  // guards the figures below, counted on the session's calling thread
    bool seederBlocked = false;
    int lifts = 0;
    int liftsClosingSeeder = 0;
    int seederConnectionsClosed = 0;
    std::unique_ptr<libtorrent::TorrentSession> session;
    std::unique_ptr<lt::session> plain;
    lt::torrent_handle handle;
    int port = 0;
    if (ours) {
        session = std::make_unique<libtorrent::TorrentSession>(
            std::vector<std::string>{"-s", root + "/cache/", "-m", root + "/cache/.torrent/", "-i", "127.0.0.1"},
            [&](int, const char* text) {
                std::lock_guard<std::mutex> hold(lock);
                const std::string line = text;
                if (line.find("peer address 127.0.0.1 blocked") != std::string::npos)
                    seederBlocked = true;
                // "...asked again; N connections closed: 127.0.0.1:6881, 127.0.0.2:40000"
                if (line.find("without evidence are asked again") != std::string::npos) {
                    ++lifts;
                    int seeder = 0;
                    for (size_t at = line.find("127.0.0.1:"); at != std::string::npos;
                         at = line.find("127.0.0.1:", at + 1))
                        ++seeder;
                    seederConnectionsClosed += seeder;
                    liftsClosingSeeder += seeder > 0 ? 1 : 0;
                }
            },
            nullptr, 0);
        session->set_print_debug(false);
        if (!session->add(game.torrentFile, target))
            return 1;
        port = session->listen_port();
    } else {
        // The settings the session gives its own (but its user agent).
        lt::settings_pack pack;
        pack.set_int(lt::settings_pack::alert_mask,
                     static_cast<int>(static_cast<std::uint32_t>(lt::alert_category::status |
                                                                 lt::alert_category::error)));
        pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
        pack.set_bool(lt::settings_pack::enable_dht, false);
        pack.set_bool(lt::settings_pack::enable_lsd, false);
        pack.set_bool(lt::settings_pack::enable_upnp, false);
        pack.set_bool(lt::settings_pack::enable_natpmp, false);
        pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
        pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
        pack.set_int(lt::settings_pack::aio_threads, 2);
        pack.set_int(lt::settings_pack::recv_socket_buffer_size, 1 << 20);
        pack.set_int(lt::settings_pack::min_reconnect_time, 5);
        pack.set_bool(lt::settings_pack::apply_ip_filter_to_trackers, false);
        pack.set_int(lt::settings_pack::stop_tracker_timeout, 2);
        plain = std::make_unique<lt::session>(lt::session_params(std::move(pack)));
        lt::add_torrent_params params;
        params.ti = std::make_shared<lt::torrent_info>(game.torrentFile);
        params.save_path = target;
        // Started at once, as the session adds its torrents.
        params.flags &= ~lt::torrent_flags::paused;
        handle = plain->add_torrent(std::move(params));
        port = plain->listen_port();
    }

    // The liar comes once the torrent asks for data (a torrent still being
    // checked refuses every peer).
    const auto added = std::chrono::steady_clock::now();
    for (bool downloading = false; !downloading && std::chrono::steady_clock::now() - added < limit;) {
        if (ours) {
            session->update();
            libtorrent::TorrentStatus st;
            downloading = session->get_status(game.torrentFile, st) &&
                          st.state == libtorrent::TorrentStatus::Downloading;
        } else {
            downloading = handle.status().state == lt::torrent_status::downloading;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<tvrtest::LyingPeer> liar =
        kind == Kind::RandomData
            ? std::make_unique<tvrtest::LyingPeer>("127.0.0.2", game.infoHash,
                                                   lt::torrent_info(game.torrentFile).num_pieces())
            : std::make_unique<tvrtest::LyingPeer>("127.0.0.2", game.torrentFile, game.seedParent(), kind);
    liar->connect(port, 4);
    bool finished = false;
    while (!finished && std::chrono::steady_clock::now() - start < limit) {
        if (ours) {
            session->update();
            libtorrent::TorrentStatus st;
            finished = session->get_status(game.torrentFile, st) && st.state == libtorrent::TorrentStatus::Finished;
        } else {
            const lt::torrent_status st = handle.status();
            finished = st.is_finished || st.is_seeding;
            std::vector<lt::alert*> alerts;
            plain->pop_alerts(&alerts);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool right = finished && game.matches(target);
    const tvrtest::LyingPeer::Tally tally = liar->tally();
    liar.reset();
    session.reset();
    plain.reset();
    game.stopSeeding();
    game.tracker.stop();
    std::error_code ec;
    fs::remove_all(root, ec);
    std::cout << kindName << ' ' << (ours ? "ours" : "plain") << ' '
              << (right ? "finished" : finished ? "wrong-data" : "stuck") << ' ' << seconds << " seeder-blocked="
              << (seederBlocked ? 1 : 0) << " liar-served=" << tally.served << " liar-let-in=" << tally.letIn << "/"
              << tally.attempts << " lifts=" << lifts << " lifts-closing-seeder=" << liftsClosingSeeder
              << " seeder-connections-closed=" << seederConnectionsClosed << std::endl;
    return right ? 0 : 1;
}
