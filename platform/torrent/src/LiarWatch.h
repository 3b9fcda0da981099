#pragma once
// The addresses of peers known to send bad data, and the torrents' plug-in
// that finds them and keeps them out.
//
// The plug-in finds the peers that alone sent a piece that failed the hash
// check: the evidence that this peer, and no other, sent bad data. (The
// library itself also bans every peer with a share in enough failed pieces,
// honest ones too.) It refuses every later connection from such a peer's
// address at once, on the network thread, before the peer's next connection
// (from a new port, within a millisecond) is let in.
//
// Threads: the plug-ins run on the session's network thread; every member of
// LiarWatch may be called from any thread.
#include <libtorrent/address.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/torrent_info.hpp>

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
    // The addresses added since the last call.
    std::vector<lt::address> takeNew();

    // The plug-in for a torrent of info (add_torrent_params::extensions).
    std::function<std::shared_ptr<lt::torrent_plugin>(const lt::torrent_handle&, lt::client_data_t)> plugin(
        std::shared_ptr<const lt::torrent_info> info);

private:
    mutable std::mutex m_lock;  // guards the members below
    std::set<lt::address> m_liars;
    std::vector<lt::address> m_new;
};

}  // namespace libtorrent
