/*
 * Holds a torrent's pending library bans. The look method restarts the wait whenever pieces pass
 * or the download stops, and lifts once the wait ends.
 */
#include "BanLift.h"

#include <algorithm>

namespace libtorrent {

void BanLift::banned(const lt::tcp::endpoint& peer) {
    m_bans.insert(peer);
}

void BanLift::named(const lt::address& address) {
    for (auto it = m_bans.begin(); it != m_bans.end();)
        it = it->address() == address ? m_bans.erase(it) : std::next(it);
}

bool BanLift::look(Clock::time_point now, bool downloading, int pieces, int peers) {
    if (!downloading || pieces != m_pieces) {
        m_pieces = pieces;
        m_progressAt = now;
        m_gap = kFirstGap;
        return false;
    }
    if (m_bans.empty() || now - m_progressAt < (peers > 0 ? m_gap : kFirstGap))
        return false;
    m_bans.clear();
    m_progressAt = now;
    // Each lift without progress since the last one doubles the wait: 3, 6, 12, 24, then 48
    // seconds from there on.
    m_gap = std::min(m_gap * 2, kMaxGap);
    return true;
}

}  // namespace libtorrent
