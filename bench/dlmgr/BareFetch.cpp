// Downloads one game with libtorrent alone, as the yardstick of the download
// manager's BitTorrent engine, given the settings the engine gives its session
// (two disk threads, a 1 MiB receive buffer) and otherwise libtorrent's
// defaults; exits when the torrent finished.
//   dlmgr_bench_bare <seed file> <folder> <time limit s>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " <seed file> <folder> <time limit s>\n";
        return 2;
    }
    // Only what a loopback swarm needs: no discovery, peers told apart by port
    // (every peer here is 127.0.0.1), and outgoing connections over TCP, as the
    // client makes them (uTP on loopback takes ten times as long).
    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
    // The engine's own two: the comparison is of the engines, not of these.
    pack.set_int(lt::settings_pack::aio_threads, 2);
    pack.set_int(lt::settings_pack::recv_socket_buffer_size, 1 << 20);
    pack.set_int(lt::settings_pack::alert_mask, static_cast<int>(static_cast<std::uint32_t>(
                                                    lt::alert_category::status | lt::alert_category::error)));
    lt::session session{lt::session_params(std::move(pack))};

    lt::error_code ec;
    lt::add_torrent_params params;
    params.ti = std::make_shared<lt::torrent_info>(std::string(argv[1]), ec);
    if (ec) {
        std::cerr << "bare: " << ec.message() << '\n';
        return 1;
    }
    params.save_path = argv[2];
    session.add_torrent(std::move(params), ec);
    if (ec) {
        std::cerr << "bare: " << ec.message() << '\n';
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    std::vector<lt::alert*> alerts;
    while (std::chrono::steady_clock::now() < deadline) {
        session.wait_for_alert(std::chrono::seconds(1));
        session.pop_alerts(&alerts);
        for (lt::alert* a : alerts) {
            if (lt::alert_cast<lt::torrent_finished_alert>(a))
                return 0;
            if (lt::alert_cast<lt::torrent_error_alert>(a) || lt::alert_cast<lt::file_error_alert>(a)) {
                std::cerr << "bare: " << a->message() << '\n';
                return 1;
            }
        }
    }
    std::cerr << "bare: time limit reached\n";
    return 1;
}
