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
// Blocks are compared by a 128-bit XXH3 digest keyed by a secret made at
// random for each evidence (so once a torrent's watch is made, at least once
// a session). Equal blocks always have equal digests, so an honest peer is
// never blamed by a digest, and different digests always mean different
// blocks, so a blame is always true; a collision could only let a liar go
// unnamed, and without the secret a liar cannot craft one. The digest costs
// a small part of what the library's own SHA-1 of the piece costs, so every
// block is kept by its digest from the torrent's first piece on: the first
// failed piece is evidence like any other.
//
// An honest download allocates nothing a block: a piece's round is kept in a
// slice of a pool (sender and digest by place) taken when its first block
// comes and given back at its check; a second copy of a place in the same
// round (the library's end game) goes to a small list beside it, and only a
// round that failed is kept in a vector of its own until its piece passes.
// Blocks are never read back from disk: the library's disk back-end may still
// hold a block in its buffers, and what a read found there could blame an
// honest peer.
//
// Threads: not thread-safe; the torrent's plug-in calls it on the library's
// network thread only.
#include <libtorrent/address.hpp>
#include <libtorrent/span.hpp>
#include <libtorrent/units.hpp>

#include <array>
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

private:
    struct Digest {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        bool operator==(const Digest&) const = default;
    };
    // One block as a peer sent it.
    struct SentBlock {
        int index = 0;  // its place in the piece, in blocks
        Sender sender = 0;
        Digest digest;
    };
    // A place of a piece's round in the pool: its first copy (sender 0: none yet).
    struct Place {
        Sender sender = 0;
        Digest digest;
    };
    // A second copy of a place in a round.
    struct Copy {
        lt::piece_index_t piece;
        SentBlock block;
    };
    // Who sent the blocks of a piece's current round.
    struct Round {
        int slice = -1;        // its places in the pool, -1 before its first block
        Sender first = 0;      // the sender of its first block, 0 before it
        int blocks = 0;        // distinct places received
        bool several = false;  // from more than one address
    };

    bool valid(lt::piece_index_t piece) const;
    int blocksIn(lt::piece_index_t piece) const;
    Digest digest(lt::span<const char> data) const;
    // Ends piece's round: its slice goes back to the pool. Its blocks (first
    // copies, then second ones) are added to keep unless it is null.
    void endRound(lt::piece_index_t piece, std::vector<SentBlock>* keep);

    const int m_pieces;
    const int m_pieceLength;
    const int m_lastPieceLength;
    const int m_blocksPerPiece;
    std::array<unsigned char, 192> m_secret{};  // the digests' key, made at random
    std::vector<lt::address> m_senders;         // by Sender - 1
    std::vector<Round> m_rounds;                // by piece
    std::vector<Place> m_pool;                  // slices of m_blocksPerPiece places
    std::vector<int> m_freeSlices;              // slices of the pool no round holds
    std::vector<Copy> m_copies;                 // second copies of places, of rounds not yet checked
    std::vector<bool> m_passed;                 // by piece: passed since the last check, its blocks not kept
    std::map<lt::piece_index_t, std::vector<SentBlock>> m_failed;  // by piece: blocks of its failed rounds
};

}  // namespace libtorrent
