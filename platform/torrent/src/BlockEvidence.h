#pragma once
// The client's own evidence, for one torrent, that a peer's address sent data
// other than the torrent's, from the blocks received and the outcome of each
// piece's hash check:
// - a piece that failed the check with every block of its round (the blocks
//   received since the piece was last checked) from one address names that
//   address;
// - a block that differs from the one that later passed at the same place of
//   the same piece names its sender; where the senders of the passing round
//   disagree at a place (one block sent twice, once wrong, of which the
//   library kept one) nobody is blamed for that place. An honest peer, whose
//   blocks match the passing ones, is never named.
//
// An honest download pays for no more than it needs: until the torrent's
// first failed piece only the sender of each block is kept (no digest, no
// allocation a block), which is all the first rule needs; from then on each
// block is also kept by its digest until its piece passes, for the second.
// Blocks are never read back from disk: the library's disk back-end may still
// hold a block in its buffers, and what a read found there could blame an
// honest peer.
//
// Threads: not thread-safe; the torrent's plug-in calls it on the library's
// network thread only.
#include <libtorrent/address.hpp>
#include <libtorrent/sha1_hash.hpp>
#include <libtorrent/span.hpp>
#include <libtorrent/units.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace libtorrent {

class BlockEvidence {
public:
    static constexpr int kBlockBytes = 16 * 1024;
    // A peer's address, by a number this evidence gave it.
    using Sender = std::uint32_t;

    // A torrent of pieces pieces of pieceLength bytes, the last one of
    // lastPieceLength bytes.
    BlockEvidence(int pieces, int pieceLength, int lastPieceLength);

    // The number of address (the same for the same address).
    Sender sender(const lt::address& address);
    // A block of piece at offset start was received from sender. Blocks that
    // are not the torrent's (out of range, not at a block's start) and blocks
    // of pieces that passed since the last check are not kept.
    void received(lt::piece_index_t piece, int start, Sender from, lt::span<const char> data);
    // The outcome of piece's hash check; the addresses it names.
    std::vector<lt::address> passed(lt::piece_index_t piece);
    std::vector<lt::address> failed(lt::piece_index_t piece);
    // The library checks the torrent's files again: nothing known of a piece
    // (passed, blocks and senders) holds any longer.
    void checking();

    // True once a piece failed: blocks are kept by their digests.
    bool digests() const { return m_digests; }

private:
    // Who sent the blocks of a piece's current round.
    struct Round {
        Sender first = 0;     // the sender of its first block, 0 before it
        int blocks = 0;       // distinct places received
        bool several = false;  // from more than one address
    };
    // One block as a peer sent it, while digests are kept.
    struct SentBlock {
        int index = 0;  // its place in the piece, in blocks
        Sender sender = 0;
        lt::sha1_hash digest;
    };
    struct PieceBlocks {
        std::vector<SentBlock> round;   // since the piece was last checked
        std::vector<SentBlock> failed;  // in the rounds that failed the check
    };

    bool valid(lt::piece_index_t piece) const;
    int blocksIn(lt::piece_index_t piece) const;
    size_t firstBlock(lt::piece_index_t piece) const;
    // Forgets the senders of piece's round.
    void newRound(lt::piece_index_t piece);

    const int m_pieces;
    const int m_pieceLength;
    const int m_lastPieceLength;
    const int m_blocksPerPiece;
    std::vector<lt::address> m_senders;  // by Sender - 1
    std::vector<Round> m_rounds;         // by piece
    std::vector<bool> m_received;        // by block of the torrent: received in its piece's round
    std::vector<bool> m_passed;          // by piece: passed since the last check, its blocks not kept
    bool m_digests = false;
    std::map<lt::piece_index_t, PieceBlocks> m_blocks;  // by piece, while digests are kept
};

}  // namespace libtorrent
