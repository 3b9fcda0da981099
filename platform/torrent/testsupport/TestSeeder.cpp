#include "TestSeeder.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_info.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tvrtest {

TestSeeder::TestSeeder() = default;

TestSeeder::~TestSeeder() {
    stop();
}

bool TestSeeder::makeTorrent(const std::string& content, const std::string& trackerUrl, int pieceBytes,
                             const std::string& torrentFile, std::string* infoHash, std::string* why) {
    try {
        lt::file_storage storage;
        // add_files gives content's files paths that begin with content's own name, which is why
        // piece hashes are read from its parent folder.
        lt::add_files(storage, content);
        // A missing path or an empty folder gives no files, and no torrent can be made.
        if (storage.num_files() == 0) {
            if (why)
                *why = "nothing to seed in " + content;
            return false;
        }
        lt::create_torrent maker(storage, pieceBytes, lt::create_torrent::v1_only);
        if (!trackerUrl.empty())
            maker.add_tracker(trackerUrl);
        maker.set_creator("tolvaren test seeder");
        lt::set_piece_hashes(maker, std::filesystem::path(content).parent_path().string());
        std::vector<char> bytes;
        lt::bencode(std::back_inserter(bytes), maker.generate());
        std::ofstream out(torrentFile, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            if (why)
                *why = "cannot write " + torrentFile;
            return false;
        }
        out.close();
        if (infoHash)
            *infoHash = infoHashOf(torrentFile);
        return true;
    } catch (const std::exception& e) {
        if (why)
            *why = e.what();
        return false;
    }
}

std::string TestSeeder::infoHashOf(const std::string& torrentFile) {
    lt::error_code ec;
    lt::torrent_info info(torrentFile, ec);
    if (ec)
        return std::string();
    return info.info_hashes().v1.to_string();
}

bool TestSeeder::start(const std::string& torrentFile, const std::string& dataParent, int uploadLimit, int port) {
    // Starts from libtorrent's high-speed seeding preset; the switches below turn off peer
    // discovery and port mapping, leaving the tracker as the only source of peers.
    lt::settings_pack pack = lt::high_performance_seed();
    pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:" + std::to_string(port));
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    // Every peer here has the address 127.0.0.1.
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    pack.set_int(lt::settings_pack::upload_rate_limit, uploadLimit);
    // Limits how long session shutdown in stop() waits on the tracker's stopped announce.
    pack.set_int(lt::settings_pack::stop_tracker_timeout, 1);
    pack.set_int(lt::settings_pack::alert_mask, 0);
    pack.set_bool(lt::settings_pack::seeding_outgoing_connections, m_connectsOut);
    m_session = std::make_unique<lt::session>(lt::session_params(std::move(pack)));
    // Peers on loopback count as local and would escape the upload limit:
    // put every address in the global class, which the limit applies to.
    lt::ip_filter classes;
    classes.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"),
                     1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id));
    classes.add_rule(lt::make_address("::"), lt::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
                     1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id));
    m_session->set_peer_class_filter(classes);

    lt::error_code ec;
    auto info = std::make_shared<lt::torrent_info>(torrentFile, ec);
    if (ec)
        return false;
    lt::add_torrent_params params;
    params.ti = info;
    params.save_path = dataParent;
    // seed_mode takes the data under dataParent as complete without hashing it all first.
    params.flags = lt::torrent_flags::seed_mode;
    m_session->add_torrent(std::move(params), ec);
    return !ec;
}

void TestSeeder::setUploadLimit(int bytesPerSecond) {
    if (!m_session)
        return;
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::upload_rate_limit, bytesPerSecond);
    m_session->apply_settings(std::move(pack));
}

void TestSeeder::setConnectsOut(bool on) {
    m_connectsOut = on;
    if (!m_session)
        return;
    lt::settings_pack pack;
    pack.set_bool(lt::settings_pack::seeding_outgoing_connections, on);
    m_session->apply_settings(std::move(pack));
}

void TestSeeder::stop() {
    // Destroying the session stops seeding, after which port() reports 0.
    m_session.reset();
}

int TestSeeder::port() const {
    return m_session ? m_session->listen_port() : 0;
}

}  // namespace tvrtest
