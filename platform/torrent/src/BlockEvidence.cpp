/*
 * Keeps, for each piece, the sender and keyed digest of every block received, and turns each
 * hash-check outcome into addresses to blame. The sender method numbers addresses, and received
 * fills the piece's round in a pool slice, putting repeated places in m_copies. The failed and
 * passed methods both close the round through endRound. A failed round's blocks wait in m_failed
 * until the piece passes and they are compared with the passing round. The checking method drops
 * everything known of every piece.
 */
#include "BlockEvidence.h"

#define XXH_STATIC_LINKING_ONLY  // XXH3_generateSecret
#include <xxhash.h>

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <set>

namespace libtorrent {

namespace {

// Bytes from the kernel's random source; from the standard library's where
// it fails (it does not, on a kernel this client runs on).
void randomBytes(unsigned char* out, size_t size) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal (EINTR), so the
    // loop retries. Any other error fills the rest from std::random_device.
    size_t filled = 0;
    while (filled < size) {
        const ssize_t got = getrandom(out + filled, size - filled, 0);
        if (got > 0) {
            filled += static_cast<size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            std::random_device device;
            for (; filled < size; ++filled)
                out[filled] = static_cast<unsigned char>(device());
        }
    }
}

}  // namespace

// Clamping keeps m_blocksPerPiece at least 1, so the divisions by it in received and checking
// never divide by zero. A 65536-byte piece has 4 blocks, and a 20000-byte piece rounds up to 2.
BlockEvidence::BlockEvidence(int pieces, int pieceLength, int lastPieceLength)
    : m_pieces(std::max(pieces, 0)),
      m_pieceLength(std::max(pieceLength, 1)),
      m_lastPieceLength(std::max(lastPieceLength, 1)),
      m_blocksPerPiece((m_pieceLength + kBlockBytes - 1) / kBlockBytes),
      m_rounds(static_cast<size_t>(m_pieces)),
      m_passed(static_cast<size_t>(m_pieces), false) {
    // XXH3_generateSecret needs a buffer of at least XXH3_SECRET_SIZE_MIN bytes.
    static_assert(sizeof(m_secret) >= XXH3_SECRET_SIZE_MIN);
    unsigned char seed[32];
    randomBytes(seed, sizeof(seed));
    XXH3_generateSecret(m_secret.data(), m_secret.size(), seed, sizeof(seed));
}

// Numbers are the index plus one, so 0 stays free to mean "no sender" in Place and Round. The
// first address seen gets 1, and a repeated address gets its old number.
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
    // Only the last piece uses lastPieceLength; a 40000-byte last piece has 3 blocks.
    const int length = static_cast<int>(piece) == m_pieces - 1 ? m_lastPieceLength : m_pieceLength;
    return (length + kBlockBytes - 1) / kBlockBytes;
}

BlockEvidence::Digest BlockEvidence::digest(lt::span<const char> data) const {
    const XXH128_hash_t hash =
        XXH3_128bits_withSecret(data.data(), static_cast<size_t>(data.size()), m_secret.data(), m_secret.size());
    return {hash.low64, hash.high64};
}

void BlockEvidence::received(lt::piece_index_t piece, int start, Sender from, lt::span<const char> data) {
    // A from above m_senders.size() is a number this evidence never gave out.
    if (!valid(piece) || start < 0 || start % kBlockBytes != 0 || start / kBlockBytes >= blocksIn(piece) ||
        from == 0 || from > m_senders.size() || m_passed[static_cast<size_t>(static_cast<int>(piece))])
        return;
    const int index = start / kBlockBytes;
    Round& round = m_rounds[static_cast<size_t>(static_cast<int>(piece))];
    if (round.first == 0)
        round.first = from;
    else if (round.first != from)
        round.several = true;
    if (round.slice < 0) {
        // A slice given back by a checked round, or a new one: the pool grows
        // only to the most pieces in flight at once.
        if (!m_freeSlices.empty()) {
            round.slice = m_freeSlices.back();
            m_freeSlices.pop_back();
        } else {
            // The new slice's number is taken before the pool grows. With 4 blocks per piece and 8
            // places, slice 2 takes places 8 to 11.
            round.slice = static_cast<int>(m_pool.size() / static_cast<size_t>(m_blocksPerPiece));
            m_pool.resize(m_pool.size() + static_cast<size_t>(m_blocksPerPiece));
        }
    }
    Place& place = m_pool[static_cast<size_t>(round.slice) * static_cast<size_t>(m_blocksPerPiece) +
                          static_cast<size_t>(index)];
    // Only a place's first copy counts toward round.blocks, so blocks counts distinct places. A
    // later copy of the same place goes to m_copies.
    if (place.sender == 0) {
        place = {from, digest(data)};
        ++round.blocks;
    } else {
        m_copies.push_back({piece, {index, from, digest(data)}});
    }
}

void BlockEvidence::endRound(lt::piece_index_t piece, std::vector<SentBlock>* keep) {
    Round& round = m_rounds[static_cast<size_t>(static_cast<int>(piece))];
    if (round.slice >= 0) {
        const auto first = m_pool.begin() + static_cast<std::ptrdiff_t>(round.slice) * m_blocksPerPiece;
        for (int index = 0; index < m_blocksPerPiece; ++index) {
            Place& place = first[index];
            if (keep && place.sender != 0)
                keep->push_back({index, place.sender, place.digest});
            place = Place();
        }
        m_freeSlices.push_back(round.slice);
    }
    if (!m_copies.empty()) {
        if (keep)
            for (const Copy& copy : m_copies)
                if (copy.piece == piece)
                    keep->push_back(copy.block);
        // Only this piece's copies are erased; those of other pieces stay for their own rounds.
        std::erase_if(m_copies, [piece](const Copy& copy) { return copy.piece == piece; });
    }
    // Resetting slice to -1 makes the round's next block take a fresh slice.
    round = Round();
}

std::vector<lt::address> BlockEvidence::failed(lt::piece_index_t piece) {
    std::vector<lt::address> named;
    if (!valid(piece))
        return named;
    // A piece partly written before (resume data) or shared between
    // addresses names nobody here; the round that passes may.
    const Round& round = m_rounds[static_cast<size_t>(static_cast<int>(piece))];
    // Blame needs one address for every block. A 4-block piece whose 4 blocks all came from sender
    // 2 names that address. Three blocks only, or blocks from two addresses, names nobody.
    if (round.first != 0 && !round.several && round.blocks == blocksIn(piece))
        named.push_back(m_senders[round.first - 1]);
    // Kept until the piece passes (a failed round is rare: no cost to the
    // honest download).
    endRound(piece, round.slice >= 0 ? &m_failed[piece] : nullptr);
    return named;
}

std::vector<lt::address> BlockEvidence::passed(lt::piece_index_t piece) {
    std::vector<lt::address> named;
    if (!valid(piece))
        return named;
    // After this mark, received drops any further block of the piece until checking.
    m_passed[static_cast<size_t>(static_cast<int>(piece))] = true;
    const auto failedRounds = m_failed.find(piece);
    if (failedRounds == m_failed.end()) {
        endRound(piece, nullptr);  // the honest path: nothing to compare
        return named;
    }
    // The failed blocks are moved out and the entry erased, so each failed round is judged only
    // once.
    const std::vector<SentBlock> failedBlocks = std::move(failedRounds->second);
    m_failed.erase(failedRounds);
    // The blocks of the passing round are the torrent's where its senders
    // agree; where they differ nobody is blamed for that place.
    std::map<int, Digest> truth;
    std::set<int> unsure;
    std::vector<SentBlock> passing;
    endRound(piece, &passing);
    for (const SentBlock& b : passing) {
        auto [known, added] = truth.emplace(b.index, b.digest);
        if (!added && known->second != b.digest)
            unsure.insert(b.index);
    }
    std::set<Sender> liars;
    // Places that the passing round never received, or whose passing senders disagreed, judge
    // nobody. The set names each liar only once.
    for (const SentBlock& b : failedBlocks) {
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
    std::fill(m_pool.begin(), m_pool.end(), Place());
    m_freeSlices.clear();
    // Every slice is freed but the pool is not shrunk. Slices are pushed from last to first, so
    // pop_back hands out slice 0 first.
    for (size_t slice = m_pool.size() / static_cast<size_t>(m_blocksPerPiece); slice > 0; --slice)
        m_freeSlices.push_back(static_cast<int>(slice - 1));
    m_copies.clear();
    std::fill(m_passed.begin(), m_passed.end(), false);
    m_failed.clear();
}

}  // namespace libtorrent
