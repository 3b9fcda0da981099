/*
 * Drives a scripted peer from one background thread. The constructors load what it claims: an info
 * hash and piece count, and also the torrent's layout and data when given a seed file. They then
 * start run(), which waits on m_changed until connect() asks for more connections and makes them
 * one by one through once(). once() dials the downloader, exchanges handshakes, claims every
 * piece, unchokes, and answers each request with a block from block() or a reject, as m_kind
 * decides. m_lock guards the counters and ports shared with callers, and m_stop, set by the
 * destructor, ends the waits in run() and readAll().
 */
#include "LyingPeer.h"

#include <libtorrent/torrent_info.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <random>
#include <vector>

namespace tvrtest {
namespace {

// Message ids of the wire protocol.
constexpr char kUnchoke = 1;
constexpr char kBitfield = 5;
constexpr char kRequest = 6;
constexpr char kPiece = 7;
constexpr char kRejectRequest = 16;
// A block is 16 KiB; a request for more than this is not answered.
constexpr uint32_t kMaxBlock = 128 * 1024;
// The smarter liar's pause before each block it sends.
constexpr auto kSmartBlockPause = std::chrono::milliseconds(100);
// No connection is kept longer than this.
constexpr auto kConnectionLimit = std::chrono::seconds(60);
// A peer that refuses some blocks ends a connection on which it was asked
// nothing new for this long, to come again.
constexpr auto kIdleLimit = std::chrono::seconds(15);

// Appends value big-endian, as every wire-protocol integer is sent, so 13 becomes 00 00 00 0D.
void putU32(std::string& out, uint32_t value) {
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(bytes, 4);
}

// Reads four bytes as a big-endian value; going through unsigned char keeps bytes above 0x7F from
// sign-extending, so 00 00 40 00 gives 16384.
uint32_t getU32(const char* in) {
    const auto* b = reinterpret_cast<const unsigned char*>(in);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

bool sendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL makes a write to a connection the downloader closed return an error instead
        // of raising SIGPIPE, which would end the test program.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly size bytes. The socket has a receive time-out of a second:
// waits go on until stop is set or the deadline passes.
bool readAll(int fd, char* out, size_t size, const std::atomic<bool>& stop,
             std::chrono::steady_clock::time_point deadline) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd, out + got, size - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        // A receive that timed out after the one-second SO_RCVTIMEO is tried again until stop or
        // the deadline; a zero return (the downloader closed) and other errors fail at once.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) && !stop.load() &&
            std::chrono::steady_clock::now() < deadline)
            continue;
        return false;
    }
    return true;
}

}  // namespace

LyingPeer::LyingPeer(std::string bindAddress, std::string infoHash, int pieces)
    : m_bindAddress(std::move(bindAddress)),
      m_kind(Kind::RandomData),
      m_infoHash(std::move(infoHash)),
      m_pieces(pieces) {
    // m_truth stays null here, so block() can only give random bytes.
    m_thread = std::thread([this] { run(); });
}

LyingPeer::LyingPeer(std::string bindAddress, const std::string& torrentFile, std::string dataParent, Kind kind)
    : m_bindAddress(std::move(bindAddress)),
      m_kind(kind),
      m_truth(std::make_shared<const libtorrent::torrent_info>(torrentFile)),
      m_dataParent(std::move(dataParent)),
      m_infoHash(m_truth->info_hashes().v1.to_string()),
      m_pieces(m_truth->num_pieces()) {
    m_thread = std::thread([this] { run(); });
}

std::string LyingPeer::block(uint32_t piece, uint32_t offset, uint32_t length, bool truth,
                             std::mt19937& random) const {
    std::string data;
    // Only with truth, a torrent and a piece index below m_pieces: map_block splits the block into
    // the file ranges it covers, each read from its file under m_dataParent and appended in order.
    if (truth && m_truth && static_cast<int>(piece) < m_pieces) {
        for (const libtorrent::file_slice& slice :
             m_truth->map_block(libtorrent::piece_index_t(static_cast<int>(piece)), offset, static_cast<int>(length))) {
            std::ifstream in(m_truth->files().file_path(slice.file_index, m_dataParent), std::ios::binary);
            std::string part(static_cast<size_t>(slice.size), '\0');
            in.seekg(slice.offset);
            in.read(part.data(), static_cast<std::streamsize>(part.size()));
            data += part;
        }
    }
    // When the ranges do not add up to length (no torrent, truth off, an index past the last
    // piece), the whole block is replaced with random bytes rather than padded.
    if (data.size() != length) {
        data.resize(length);
        for (char& c : data)
            c = static_cast<char>(random());
    }
    return data;
}

LyingPeer::~LyingPeer() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Set under m_lock so that run(), testing it in its wait predicate, cannot miss the
        // wake-up below.
        m_stop = true;
    }
    m_changed.notify_all();
    // Waits for a connection in progress to end; its reads check m_stop each time a one-second
    // receive times out.
    m_thread.join();
}

void LyingPeer::setSourcePort(int port) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_sourcePort = port;
}

// The port is replaced, not queued: run() reads m_port as each connection begins, so all
// connections not yet begun use the latest one.
void LyingPeer::connect(int port, int count) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_port = port;
        m_wanted += count;
    }
    m_changed.notify_all();
}

bool LyingPeer::waitDone(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(m_lock);
    // Compares counts, so it returns true at once when nothing is owed.
    return m_changed.wait_for(hold, limit, [this] { return m_done >= m_wanted; });
}

LyingPeer::Tally LyingPeer::tally() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_tally;
}

void LyingPeer::run() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        // Sleeps until a connection is owed (m_done < m_wanted) or stop is set; stop wins even
        // with connections still owed.
        m_changed.wait(hold, [this] { return m_stop.load() || m_done < m_wanted; });
        if (m_stop.load())
            return;
        const int port = m_port;
        ++m_tally.attempts;
        // The lock is released for the whole connection so connect(), tally() and setSourcePort()
        // can run meanwhile; once() takes it itself for each update.
        hold.unlock();
        once(port);
        hold.lock();
        // Counted even when once() gave up early, so waitDone() still wakes.
        ++m_done;
        m_changed.notify_all();
    }
}

void LyingPeer::once(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // 0 leaves the choice of source port to bind().
        local.sin_port = htons(static_cast<uint16_t>(m_sourcePort));
    }
    // Lets a fixed source port be bound again while the last connection from it is still closing.
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    timeval second{1, 0};
    if (inet_pton(AF_INET, m_bindAddress.c_str(), &local.sin_addr) != 1 ||
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return;
    }
    // One deadline for the whole connection, shared by every read below.
    const auto deadline = std::chrono::steady_clock::now() + kConnectionLimit;
    // Seeded per connection, so peer ids and random blocks differ between connections.
    std::mt19937 random(static_cast<unsigned>(port) ^ static_cast<unsigned>(std::random_device()()));

    std::string hello;
    hello += static_cast<char>(19);
    hello += "BitTorrent protocol";
    // The fast extension, for its reject message, to those that reject or
    // refuse some blocks.
    const bool ignores = m_kind == Kind::SpoilsOnlyFirstBlocks || m_kind == Kind::HonestButFirstBlocks;
    const bool rejects = m_kind == Kind::SpoilsOneBlockPerConnection || ignores;
    // Eight reserved bytes in all; the 0x04 bit of the last one announces the fast extension.
    hello.append(7, '\0');
    hello += rejects ? '\x04' : '\0';
    hello += m_infoHash;
    // With twelve random letters this gives a 20-byte peer id; the handshake totals 68 bytes, the
    // size read back as the reply.
    hello += "-LP0001-";
    for (int i = 0; i < 12; ++i)
        hello += static_cast<char>('a' + random() % 26);
    char reply[68];
    // A downloader that lets the connection in answers with its handshake;
    // one that refuses it closes the connection first.
    if (!sendAll(fd, hello) || !readAll(fd, reply, sizeof reply, m_stop, deadline)) {
        ::close(fd);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_tally.letIn;
    }

    // Every piece, spare bits clear, and free to ask.
    std::string bitfield(static_cast<size_t>((m_pieces + 7) / 8), '\xff');
    // Bits run from the high end of each byte: with 10 pieces two bytes are sent, the second 0xC0,
    // marking pieces 8 and 9 only.
    if (m_pieces % 8 != 0)
        bitfield.back() = static_cast<char>(0xff << (8 - m_pieces % 8));
    std::string claim;
    // Each message is a 4-byte length counting the id byte and payload, then the id: 1 plus the
    // bitfield's bytes here, 1 for the unchoke.
    putU32(claim, static_cast<uint32_t>(1 + bitfield.size()));
    claim += kBitfield;
    claim += bitfield;
    putU32(claim, 1);
    claim += kUnchoke;
    bool open = sendAll(fd, claim);

    std::vector<char> message;
    bool served = false;
    int requests = 0;  // on this connection
    auto asked = std::chrono::steady_clock::now();
    while (open) {
        char prefix[4];
        // For the two kinds that refuse blocks, the wait is also cut off kIdleLimit after the last
        // well-formed request, refused or not.
        if (!readAll(fd, prefix, sizeof prefix, m_stop, ignores ? std::min(deadline, asked + kIdleLimit) : deadline))
            break;
        const uint32_t length = getU32(prefix);
        if (length == 0)
            continue;  // keep-alive
        // A length above 1 MiB ends the connection instead of allocating for it.
        if (length > (1u << 20))
            break;
        message.resize(length);
        if (!readAll(fd, message.data(), length, m_stop, deadline))
            break;
        // Only requests are answered: id 6 with 12 payload bytes (piece index, offset, length);
        // other messages are read and dropped.
        if (message[0] != kRequest || length != 13)
            continue;
        const uint32_t requested = getU32(message.data() + 9);
        // Zero-length or oversized requests get no answer at all, not even a reject.
        if (requested == 0 || requested > kMaxBlock)
            continue;
        const uint32_t offset = getU32(message.data() + 5);
        ++requests;
        asked = std::chrono::steady_clock::now();
        bool reject = false;
        bool ignore = false;
        bool truth = true;
        // Decides per request between true data, random data and a refusal;
        // SpoilsOneBlockPerConnection, for one, sends request 1 random, rejects 2 and 4, and sends
        // 3 and 5 true.
        switch (m_kind) {
        case Kind::RandomData:
            truth = false;
            break;
        case Kind::SpoilsFirstBlockOfEachPiece:
            truth = offset != 0;
            break;
        case Kind::SpoilsOneBlockPerConnection:
            truth = served;
            reject = served && requests % 2 == 0;
            break;
        case Kind::SpoilsOnlyFirstBlocks:
            truth = false;
            ignore = offset != 0;
            break;
        case Kind::HonestButFirstBlocks:
            ignore = offset == 0;
            break;
        }
        // Both refusals use the fast extension's reject, echoing the request's 12 bytes so the
        // downloader can match it.
        if (reject || ignore) {
            std::string no;
            putU32(no, 13);
            no += kRejectRequest;
            no.append(message.data() + 1, 12);  // index, offset and length, as asked
            open = sendAll(fd, no);
            continue;
        }
        std::string piece;
        // The length counts 9 header bytes (id, index, offset) plus the block.
        putU32(piece, 9 + requested);
        piece += kPiece;
        piece.append(message.data() + 1, 8);  // index and offset, as asked
        piece += block(getU32(message.data() + 1), offset, requested, truth, random);
        // This liar is slower than the honest seeders, as a peer far away is:
        // its blocks go into pieces they fill.
        if (m_kind == Kind::SpoilsFirstBlockOfEachPiece)
            std::this_thread::sleep_for(kSmartBlockPause);
        open = sendAll(fd, piece);
        if (open) {
            std::lock_guard<std::mutex> hold(m_lock);
            // served counts connections, not blocks: only the first block sent on each adds one.
            m_tally.served += served ? 0 : 1;
            served = true;
            m_tally.blocks += requested;
        }
    }
    ::close(fd);
}

}  // namespace tvrtest
