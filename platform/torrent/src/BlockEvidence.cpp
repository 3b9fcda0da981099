#include "BlockEvidence.h"

#include <libtorrent/hasher.hpp>

#include <algorithm>
#include <set>

namespace libtorrent {

BlockEvidence::BlockEvidence(int pieces, int pieceLength, int lastPieceLength)
    : m_pieces(std::max(pieces, 0)),
      m_pieceLength(std::max(pieceLength, 1)),
      m_lastPieceLength(std::max(lastPieceLength, 1)),
      m_blocksPerPiece((m_pieceLength + kBlockBytes - 1) / kBlockBytes),
      m_rounds(static_cast<size_t>(m_pieces)),
      m_received(static_cast<size_t>(m_pieces) * static_cast<size_t>(m_blocksPerPiece), false),
      m_passed(static_cast<size_t>(m_pieces), false) {}

BlockEvidence::Sender BlockEvidence::sender(const lt::address& address) {
    const auto known = std::find(m_senders.begin(), m_senders.end(), address);
    if (known != m_senders.end())
        return static_cast<Sender>(known - m_senders.begin()) + 1;
    m_senders.push_back(address);
    return static_cast<Sender>(m_senders.size());
}

bool BlockEvidence::valid(lt::piece_index_t piece) const {
    return static_cast<int>(piece) >= 0 && static_cast<int>(piece) < m_pieces;
}

int BlockEvidence::blocksIn(lt::piece_index_t piece) const {
    const int length = static_cast<int>(piece) == m_pieces - 1 ? m_lastPieceLength : m_pieceLength;
    return (length + kBlockBytes - 1) / kBlockBytes;
}

size_t BlockEvidence::firstBlock(lt::piece_index_t piece) const {
    return static_cast<size_t>(static_cast<int>(piece)) * static_cast<size_t>(m_blocksPerPiece);
}

void BlockEvidence::newRound(lt::piece_index_t piece) {
    m_rounds[static_cast<size_t>(static_cast<int>(piece))] = Round();
    const auto first = m_received.begin() + static_cast<std::ptrdiff_t>(firstBlock(piece));
    std::fill(first, first + m_blocksPerPiece, false);
}

void BlockEvidence::received(lt::piece_index_t piece, int start, Sender from, lt::span<const char> data) {
    if (!valid(piece) || start < 0 || start % kBlockBytes != 0 || start / kBlockBytes >= blocksIn(piece) ||
        from == 0 || from > m_senders.size() || m_passed[static_cast<size_t>(static_cast<int>(piece))])
        return;
    const int index = start / kBlockBytes;
    Round& round = m_rounds[static_cast<size_t>(static_cast<int>(piece))];
    if (round.first == 0)
        round.first = from;
    else if (round.first != from)
        round.several = true;
    const size_t bit = firstBlock(piece) + static_cast<size_t>(index);
    if (!m_received[bit]) {
        m_received[bit] = true;
        ++round.blocks;
    }
    if (m_digests)
        m_blocks[piece].round.push_back({index, from, lt::hasher(data).final()});
}

std::vector<lt::address> BlockEvidence::failed(lt::piece_index_t piece) {
    std::vector<lt::address> named;
    if (!valid(piece))
        return named;
    // A piece partly written before (resume data) or shared between
    // addresses names nobody here; the round that passes may.
    const Round& round = m_rounds[static_cast<size_t>(static_cast<int>(piece))];
    if (round.first != 0 && !round.several && round.blocks == blocksIn(piece))
        named.push_back(m_senders[round.first - 1]);
    newRound(piece);
    if (m_digests) {
        auto it = m_blocks.find(piece);
        if (it != m_blocks.end()) {
            PieceBlocks& blocks = it->second;
            blocks.failed.insert(blocks.failed.end(), blocks.round.begin(), blocks.round.end());
            blocks.round.clear();
        }
    }
    // Blocks of every piece are kept by their digests from now on; those of
    // a round that began before hold no digest and name nobody by it.
    m_digests = true;
    return named;
}

std::vector<lt::address> BlockEvidence::passed(lt::piece_index_t piece) {
    std::vector<lt::address> named;
    if (!valid(piece))
        return named;
    m_passed[static_cast<size_t>(static_cast<int>(piece))] = true;
    newRound(piece);
    auto it = m_blocks.find(piece);
    if (it == m_blocks.end())
        return named;
    const PieceBlocks blocks = std::move(it->second);
    m_blocks.erase(it);
    if (blocks.failed.empty())
        return named;
    // The blocks of the passing round are the torrent's where its senders
    // agree; where they differ nobody is blamed for that place.
    std::map<int, lt::sha1_hash> truth;
    std::set<int> unsure;
    for (const SentBlock& b : blocks.round) {
        auto [known, added] = truth.emplace(b.index, b.digest);
        if (!added && known->second != b.digest)
            unsure.insert(b.index);
    }
    std::set<Sender> liars;
    for (const SentBlock& b : blocks.failed) {
        auto known = truth.find(b.index);
        if (known != truth.end() && !unsure.count(b.index) && known->second != b.digest)
            liars.insert(b.sender);
    }
    for (Sender liar : liars)
        named.push_back(m_senders[liar - 1]);
    return named;
}

void BlockEvidence::checking() {
    std::fill(m_rounds.begin(), m_rounds.end(), Round());
    std::fill(m_received.begin(), m_received.end(), false);
    std::fill(m_passed.begin(), m_passed.end(), false);
    m_blocks.clear();
}

}  // namespace libtorrent
