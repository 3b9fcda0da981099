#include "LiarWatch.h"

#include "BlockEvidence.h"

#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include <stdexcept>

namespace libtorrent {

namespace {

// Tells the torrent's evidence every block a peer sends and the outcome of
// each piece's check, and names the addresses it finds.
class TorrentWatch final : public lt::torrent_plugin, public std::enable_shared_from_this<TorrentWatch> {
public:
    TorrentWatch(const lt::torrent_info& info, std::shared_ptr<LiarWatch> liars)
        : m_liars(std::move(liars)),
          m_evidence(info.num_pieces(), info.piece_length(),
                     info.num_pieces() > 0 ? info.piece_size(info.last_piece()) : 0) {}

    std::shared_ptr<lt::peer_plugin> new_connection(const lt::peer_connection_handle& peer) override;

    LiarWatch& liars() const { return *m_liars; }

    void received(BlockEvidence::Sender from, const lt::peer_request& block, lt::span<const char> data) {
        m_evidence.received(block.piece, block.start, from, data);
    }

    void on_piece_pass(lt::piece_index_t index) override { name(m_evidence.passed(index)); }
    void on_piece_failed(lt::piece_index_t index) override { name(m_evidence.failed(index)); }

    // A torrent whose files are checked again (resumed after they were lost)
    // may need every piece again.
    void on_state(lt::torrent_status::state_t state) override {
        if (state == lt::torrent_status::checking_files || state == lt::torrent_status::checking_resume_data)
            m_evidence.checking();
    }

private:
    void name(const std::vector<lt::address>& liars) {
        for (const lt::address& liar : liars)
            m_liars->add(liar);
    }

    const std::shared_ptr<LiarWatch> m_liars;
    BlockEvidence m_evidence;
};

// Tells its torrent's watch every block a peer sends, and drops the
// connection once its address is named.
class PeerWatch final : public lt::peer_plugin {
public:
    PeerWatch(std::weak_ptr<TorrentWatch> torrent, lt::peer_connection_handle peer, BlockEvidence::Sender sender)
        : m_torrent(std::move(torrent)), m_peer(std::move(peer)), m_address(m_peer.remote().address()),
          m_sender(sender) {}

    bool on_piece(const lt::peer_request& block, lt::span<char const> data) override {
        auto torrent = m_torrent.lock();
        if (!torrent)
            return false;
        if (dropLiar(*torrent))
            return true;  // not written
        torrent->received(m_sender, block, data);
        return false;  // the library goes on as ever
    }

    void tick() override {
        if (auto torrent = m_torrent.lock())
            dropLiar(*torrent);
    }

private:
    bool dropLiar(const TorrentWatch& torrent) {
        // The list of liars is looked up only when it changed since the last
        // look: a block costs one atomic read.
        const std::uint64_t version = torrent.liars().version();
        if (version != m_checked) {
            m_checked = version;
            m_liar = torrent.liars().has(m_address);
        }
        if (!m_liar)
            return false;
        if (!m_peer.is_disconnecting())
            m_peer.disconnect(lt::errors::peer_banned, lt::operation_t::bittorrent);
        return true;
    }

    const std::weak_ptr<TorrentWatch> m_torrent;
    lt::peer_connection_handle m_peer;
    const lt::address m_address;
    const BlockEvidence::Sender m_sender;
    std::uint64_t m_checked = 0;  // the liars' version last looked at (0: none named yet)
    bool m_liar = false;          // its address was named by then
};

std::shared_ptr<lt::peer_plugin> TorrentWatch::new_connection(const lt::peer_connection_handle& peer) {
    // The library closes a connection whose plug-in cannot be made.
    if (m_liars->has(peer.remote().address()))
        throw std::runtime_error("a peer on this address sent bad data");
    return std::make_shared<PeerWatch>(weak_from_this(), peer, m_evidence.sender(peer.remote().address()));
}

}  // namespace

bool LiarWatch::add(const lt::address& address) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_liars.insert(address).second)
        return false;
    m_new.push_back(address);
    m_version.fetch_add(1, std::memory_order_release);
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
        return std::static_pointer_cast<lt::torrent_plugin>(std::make_shared<TorrentWatch>(*info, liars));
    };
}

}  // namespace libtorrent
