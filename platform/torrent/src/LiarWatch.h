#pragma once
// The addresses of peers known to send bad data, and the torrents' plug-in
// that finds them and keeps them out.
//
// An address is named only on the client's own evidence that a peer there
// sent data other than the torrent's (see BlockEvidence). The library's own
// bans (a share in failed pieces, its smart ban) are not evidence here: they
// go by a peer's address and port and blame honest peers too (see
// TorrentSession's judgeBans).
//
// Once an address is named, the plug-in drops that address's connections and
// refuses every later one at once, on the network thread, before the peer's
// next connection (from a new port, within a millisecond) is let in.
//
// Threads: the plug-ins run on the session's network thread; every member of
// LiarWatch may be called from any thread.
#include <libtorrent/address.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/torrent_info.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace libtorrent {

class LiarWatch : public std::enable_shared_from_this<LiarWatch> {
public:
    // Adds a liar's address; false when it was known.
    bool add(const lt::address& address);
    bool has(const lt::address& address) const;
    // Grows by one with each address added (0 before any): an address that
    // was no liar at a version is none while the version stays. Lock-free.
    std::uint64_t version() const { return m_version.load(std::memory_order_acquire); }
    // The addresses added since the last call.
    std::vector<lt::address> takeNew();

    // The plug-in for a torrent of info (add_torrent_params::extensions).
    std::function<std::shared_ptr<lt::torrent_plugin>(const lt::torrent_handle&, lt::client_data_t)> plugin(
        std::shared_ptr<const lt::torrent_info> info);

private:
    mutable std::mutex m_lock;  // guards the members below
    std::set<lt::address> m_liars;
    std::vector<lt::address> m_new;
    std::atomic<std::uint64_t> m_version{0};  // raised after each address is in m_liars
};

}  // namespace libtorrent
