#pragma once
// When a torrent lifts the bans the library made without the client's
// evidence (see TorrentSession's judgeBans). The library bans a peer by its
// address and port for a share in failed pieces, or by its smart ban, honest
// seeders too, and would never ask them again; the only way to ask them again
// is to empty the torrent's peer list, which closes every connection of it,
// honest ones too. So a lift comes only when it is needed:
// - while a ban is pending, the library's ban of an address the client's own
//   evidence names later needing no lift (that peer is kept out anyway);
// - once the torrent has passed no piece for a gap (kFirstGap), with peers or
//   without; never while pieces pass, which would let in again, from a new
//   port, a liar not yet caught;
// - each lift without progress since the last one doubles the gap, up to
//   kMaxGap; a piece that passes, or a torrent that stops downloading,
//   brings it back to kFirstGap. A torrent with no peer connected waits only
//   kFirstGap: its lift closes nothing.
//
// The time is given to each call (a test's clock, or steady_clock's now).
// Threads: not thread-safe; the session's thread only.
#include <libtorrent/address.hpp>
#include <libtorrent/socket.hpp>

#include <chrono>
#include <set>

namespace libtorrent {

class BanLift {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kFirstGap = std::chrono::seconds(3);
    static constexpr Clock::duration kMaxGap = std::chrono::seconds(48);

    // The library banned peer, without the client's evidence.
    void banned(const lt::tcp::endpoint& peer);
    // The client's evidence names address: its bans need no lift.
    void named(const lt::address& address);
    bool pending() const { return !m_bans.empty(); }

    // One look at the torrent at now: whether it is downloading, the pieces
    // it has and its connected peers. True: lift now (the caller empties the
    // torrent's peer list); its bans are then forgotten.
    bool look(Clock::time_point now, bool downloading, int pieces, int peers);

private:
    std::set<lt::tcp::endpoint> m_bans;  // pending: banned since the last lift, not named
    int m_pieces = -1;                   // pieces at the last look
    Clock::time_point m_progressAt{};    // the last look that saw progress (or no download), or the last lift
    Clock::duration m_gap = kFirstGap;   // no progress for this long lifts, with peers connected
};

}  // namespace libtorrent
