#include "LiarWatch.h"

#include <libtorrent/hasher.hpp>
#include <libtorrent/peer_connection_handle.hpp>

#include <map>
#include <set>
#include <stdexcept>

namespace libtorrent {

namespace {

constexpr int kBlockBytes = 16 * 1024;

// One block as a peer sent it.
struct SentBlock {
    int index = 0;  // its place in the piece, in blocks
    lt::address sender;
    lt::sha1_hash digest;
};

// The blocks of a piece received since it last passed, and from whom.
struct PieceBlocks {
    std::vector<SentBlock> round;   // since the piece was last checked
    std::vector<SentBlock> failed;  // in the rounds that failed the check
};

class TorrentWatch final : public lt::torrent_plugin, public std::enable_shared_from_this<TorrentWatch> {
public:
    TorrentWatch(std::shared_ptr<const lt::torrent_info> info, std::shared_ptr<LiarWatch> liars)
        : m_info(std::move(info)),
          m_liars(std::move(liars)),
          m_passed(static_cast<size_t>(m_info->num_pieces()), false) {}

    std::shared_ptr<lt::peer_plugin> new_connection(const lt::peer_connection_handle& peer) override;

    bool isLiar(const lt::address& address) const { return m_liars->has(address); }

    void received(const lt::address& from, const lt::peer_request& block, lt::span<const char> data) {
        if (block.piece < lt::piece_index_t(0) || block.piece >= m_info->end_piece() || block.start < 0 ||
            block.start % kBlockBytes != 0 || block.start >= m_info->piece_size(block.piece) ||
            m_passed[static_cast<size_t>(static_cast<int>(block.piece))])
            return;
        m_pieces[block.piece].round.push_back({block.start / kBlockBytes, from, lt::hasher(data).final()});
    }

    void on_piece_pass(lt::piece_index_t index) override {
        if (index < lt::piece_index_t(0) || index >= m_info->end_piece())
            return;
        m_passed[static_cast<size_t>(static_cast<int>(index))] = true;
        auto it = m_pieces.find(index);
        if (it == m_pieces.end())
            return;
        const PieceBlocks piece = std::move(it->second);
        m_pieces.erase(it);
        if (piece.failed.empty())
            return;
        // The blocks of the passing round are the torrent's, where its senders
        // agree; where they differ (one block sent twice, once wrong, of which
        // the library kept one) nobody is blamed for that place.
        std::map<int, lt::sha1_hash> truth;
        std::set<int> unsure;
        for (const SentBlock& b : piece.round) {
            auto [known, added] = truth.emplace(b.index, b.digest);
            if (!added && known->second != b.digest)
                unsure.insert(b.index);
        }
        for (const SentBlock& b : piece.failed) {
            auto known = truth.find(b.index);
            if (known != truth.end() && !unsure.count(b.index) && known->second != b.digest)
                m_liars->add(b.sender);
        }
    }

    // A piece all of whose blocks came from one address in this round names
    // that address; a piece partly written before (resume data) or shared
    // between peers waits for the round that passes.
    void on_piece_failed(lt::piece_index_t index) override {
        auto it = m_pieces.find(index);
        if (it == m_pieces.end())
            return;
        PieceBlocks& piece = it->second;
        std::vector<bool> received(static_cast<size_t>((m_info->piece_size(index) + kBlockBytes - 1) / kBlockBytes));
        size_t count = 0;
        bool several = false;
        for (const SentBlock& b : piece.round) {
            several = several || b.sender != piece.round.front().sender;
            if (static_cast<size_t>(b.index) < received.size() && !received[static_cast<size_t>(b.index)]) {
                received[static_cast<size_t>(b.index)] = true;
                ++count;
            }
        }
        if (!several && count == received.size())
            m_liars->add(piece.round.front().sender);
        piece.failed.insert(piece.failed.end(), piece.round.begin(), piece.round.end());
        piece.round.clear();
    }

private:
    const std::shared_ptr<const lt::torrent_info> m_info;
    const std::shared_ptr<LiarWatch> m_liars;
    std::map<lt::piece_index_t, PieceBlocks> m_pieces;
    std::vector<bool> m_passed;  // by piece: passed in this session, later blocks of it are not kept
};

// Tells its torrent's watch every block a peer sends, and drops the
// connection once its address is named.
class PeerWatch final : public lt::peer_plugin {
public:
    PeerWatch(std::weak_ptr<TorrentWatch> torrent, lt::peer_connection_handle peer)
        : m_torrent(std::move(torrent)), m_peer(std::move(peer)), m_address(m_peer.remote().address()) {}

    bool on_piece(const lt::peer_request& block, lt::span<char const> data) override {
        auto torrent = m_torrent.lock();
        if (!torrent)
            return false;
        if (dropLiar(*torrent))
            return true;  // not written
        torrent->received(m_address, block, data);
        return false;  // the library goes on as ever
    }

    void tick() override {
        if (auto torrent = m_torrent.lock())
            dropLiar(*torrent);
    }

private:
    bool dropLiar(const TorrentWatch& torrent) {
        if (!torrent.isLiar(m_address))
            return false;
        if (!m_peer.is_disconnecting())
            m_peer.disconnect(lt::errors::peer_banned, lt::operation_t::bittorrent);
        return true;
    }

    const std::weak_ptr<TorrentWatch> m_torrent;
    lt::peer_connection_handle m_peer;
    const lt::address m_address;
};

std::shared_ptr<lt::peer_plugin> TorrentWatch::new_connection(const lt::peer_connection_handle& peer) {
    // The library closes a connection whose plug-in cannot be made.
    if (m_liars->has(peer.remote().address()))
        throw std::runtime_error("a peer on this address sent bad data");
    return std::make_shared<PeerWatch>(weak_from_this(), peer);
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
