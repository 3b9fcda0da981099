#include "LiarWatch.h"

#include <libtorrent/peer_connection_handle.hpp>

#include <map>
#include <stdexcept>

namespace libtorrent {

namespace {

constexpr int kBlockBytes = 16 * 1024;

// The blocks of a piece received since it was last checked, and from whom.
struct PieceSenders {
    std::vector<bool> received;
    int count = 0;
    lt::address sender;
    bool several = false;
};

class TorrentWatch final : public lt::torrent_plugin, public std::enable_shared_from_this<TorrentWatch> {
public:
    TorrentWatch(std::shared_ptr<const lt::torrent_info> info, std::shared_ptr<LiarWatch> liars)
        : m_info(std::move(info)), m_liars(std::move(liars)) {}

    std::shared_ptr<lt::peer_plugin> new_connection(const lt::peer_connection_handle& peer) override;

    void received(const lt::address& from, const lt::peer_request& block) {
        if (block.piece < lt::piece_index_t(0) || block.piece >= m_info->end_piece() || block.start < 0)
            return;
        PieceSenders& piece = m_pieces[block.piece];
        if (piece.received.empty())
            piece.received.resize(static_cast<size_t>((m_info->piece_size(block.piece) + kBlockBytes - 1) / kBlockBytes));
        const size_t index = static_cast<size_t>(block.start / kBlockBytes);
        if (index >= piece.received.size())
            return;
        if (piece.count == 0)
            piece.sender = from;
        else if (piece.sender != from)
            piece.several = true;
        if (!piece.received[index]) {
            piece.received[index] = true;
            ++piece.count;
        }
    }

    void on_piece_pass(lt::piece_index_t index) override { m_pieces.erase(index); }

    // Only a piece all of whose blocks came from one address in this round
    // names that address; a piece partly written before (resume data) or
    // shared between peers names nobody.
    void on_piece_failed(lt::piece_index_t index) override {
        auto it = m_pieces.find(index);
        if (it == m_pieces.end())
            return;
        const PieceSenders& piece = it->second;
        if (!piece.several && piece.count == static_cast<int>(piece.received.size()))
            m_liars->add(piece.sender);
        m_pieces.erase(it);
    }

private:
    const std::shared_ptr<const lt::torrent_info> m_info;
    const std::shared_ptr<LiarWatch> m_liars;
    std::map<lt::piece_index_t, PieceSenders> m_pieces;
};

// Tells its torrent's watch every block a peer sends.
class PeerWatch final : public lt::peer_plugin {
public:
    PeerWatch(std::weak_ptr<TorrentWatch> torrent, lt::address address)
        : m_torrent(std::move(torrent)), m_address(std::move(address)) {}

    bool on_piece(const lt::peer_request& block, lt::span<char const>) override {
        if (auto torrent = m_torrent.lock())
            torrent->received(m_address, block);
        return false;  // the library goes on as ever
    }

private:
    const std::weak_ptr<TorrentWatch> m_torrent;
    const lt::address m_address;
};

std::shared_ptr<lt::peer_plugin> TorrentWatch::new_connection(const lt::peer_connection_handle& peer) {
    // The library closes a connection whose plug-in cannot be made.
    if (m_liars->has(peer.remote().address()))
        throw std::runtime_error("a peer on this address sent bad data");
    return std::make_shared<PeerWatch>(weak_from_this(), peer.remote().address());
}

}  // namespace

bool LiarWatch::add(const lt::address& address) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_liars.insert(address).second)
        return false;
    m_new.push_back(address);
    return true;
}

bool LiarWatch::has(const lt::address& address) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_liars.count(address) != 0;
}

std::vector<lt::address> LiarWatch::takeNew() {
    std::vector<lt::address> out;
    std::lock_guard<std::mutex> hold(m_lock);
    out.swap(m_new);
    return out;
}

std::function<std::shared_ptr<lt::torrent_plugin>(const lt::torrent_handle&, lt::client_data_t)> LiarWatch::plugin(
    std::shared_ptr<const lt::torrent_info> info) {
    return [info = std::move(info), liars = shared_from_this()](const lt::torrent_handle&, lt::client_data_t) {
        return std::static_pointer_cast<lt::torrent_plugin>(std::make_shared<TorrentWatch>(info, liars));
    };
}

}  // namespace libtorrent
