// The liar defence's rules without a network: the evidence that names an
// address, fed synthetic blocks, and when the library's bans are lifted, on
// a clock of the test's own.
#include "BanLift.h"
#include "BlockEvidence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using libtorrent::BanLift;
using libtorrent::BlockEvidence;

namespace {

constexpr int kBlock = BlockEvidence::kBlockBytes;
constexpr int kBlocksPerPiece = 4;

// The torrent's block at a place, or a spoiled one.
std::string block(int piece, int index, bool spoiled = false) {
    std::string data(kBlock, char('a' + (piece * kBlocksPerPiece + index) % 26));
    if (spoiled)
        data[100] = '!';
    return data;
}

lt::address address(const char* text) {
    return lt::make_address(text);
}

// Names as text, sorted, for comparisons and messages.
std::vector<std::string> texts(const std::vector<lt::address>& addresses) {
    std::vector<std::string> out;
    for (const lt::address& a : addresses)
        out.push_back(a.to_string());
    std::sort(out.begin(), out.end());
    return out;
}

// Ten pieces of four blocks; honest peers on 10.0.0.1 and 10.0.0.3, a liar
// on 10.0.0.2.
class EvidenceTest : public ::testing::Test {
protected:
    void send(BlockEvidence::Sender from, int piece, int index, bool spoiled = false) {
        const std::string data = block(piece, index, spoiled);
        evidence.received(lt::piece_index_t(piece), index * kBlock, from, {data.data(), long(data.size())});
    }
    // Every block of piece from one sender, the given places spoiled.
    void sendPiece(BlockEvidence::Sender from, int piece, std::vector<int> spoiled = {}) {
        for (int index = 0; index < kBlocksPerPiece; ++index)
            send(from, piece, index, std::count(spoiled.begin(), spoiled.end(), index) > 0);
    }
    std::vector<std::string> fail(int piece) { return texts(evidence.failed(lt::piece_index_t(piece))); }
    std::vector<std::string> pass(int piece) { return texts(evidence.passed(lt::piece_index_t(piece))); }

    BlockEvidence evidence{10, kBlocksPerPiece * kBlock, kBlocksPerPiece * kBlock};
    const BlockEvidence::Sender honest = evidence.sender(address("10.0.0.1"));
    const BlockEvidence::Sender liar = evidence.sender(address("10.0.0.2"));
    const BlockEvidence::Sender other = evidence.sender(address("10.0.0.3"));
    const std::vector<std::string> none;
    const std::vector<std::string> theLiar{"10.0.0.2"};
};

// A failed piece whose every block came from one address in its round names
// it; a piece shared between addresses, or partly written before, names
// nobody.
TEST_F(EvidenceTest, AFailedPieceNamesItsOnlySender) {
    EXPECT_EQ(evidence.sender(address("10.0.0.2")), liar);
    sendPiece(liar, 0, {2});
    EXPECT_EQ(fail(0), theLiar);

    sendPiece(liar, 1, {2});
    send(honest, 1, 3);  // the same place again, from another address
    EXPECT_EQ(fail(1), none);

    send(liar, 2, 1);
    send(liar, 2, 2, true);
    send(liar, 2, 3);  // place 0 was on disk before
    EXPECT_EQ(fail(2), none);

    // A round ends with its check: the next one starts afresh.
    send(honest, 3, 0);
    send(liar, 3, 1, true);
    EXPECT_EQ(fail(3), none);
    sendPiece(liar, 3, {1});
    EXPECT_EQ(fail(3), theLiar);
}

// A block that differs from the one that passed at the same place names its
// sender, from the torrent's first failed piece on; the honest blocks of that
// round, which match, name nobody, in the failed round or the passing one.
TEST_F(EvidenceTest, ABlockThatDiffersFromThePassingOneNamesItsSender) {
    send(honest, 0, 0);
    send(liar, 0, 1, true);
    send(honest, 0, 2);
    send(other, 0, 3);
    EXPECT_EQ(fail(0), none);
    sendPiece(honest, 0);
    EXPECT_EQ(pass(0), theLiar);

    // The same place twice in a failed round, once spoiled.
    send(honest, 1, 0);
    send(other, 1, 0, true);
    sendPiece(honest, 1);
    EXPECT_EQ(fail(1), none);
    send(honest, 1, 0);
    send(liar, 1, 1);
    send(honest, 1, 2);
    send(honest, 1, 3);
    EXPECT_EQ(pass(1), std::vector<std::string>{"10.0.0.3"});

    // Two failed rounds, the liar in the first only.
    send(liar, 2, 0, true);
    send(honest, 2, 1);
    EXPECT_EQ(fail(2), none);
    send(other, 2, 0);
    send(honest, 2, 1, true);  // this time the honest address's block is spoiled (a bad line)
    EXPECT_EQ(fail(2), none);
    sendPiece(other, 2);
    EXPECT_EQ(pass(2), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
}

// Where the passing round holds two different blocks at one place (the
// library kept the right one), nobody is blamed for that place: an honest
// block of the failed round there is not taken for a lie.
TEST_F(EvidenceTest, NobodyIsBlamedWhereThePassingRoundsSendersDisagree) {
    send(honest, 0, 0);
    send(liar, 0, 1, true);
    send(honest, 0, 2);
    send(honest, 0, 3);
    EXPECT_EQ(fail(0), none);
    send(liar, 0, 0, true);  // first, spoiled; the honest copy came after and was kept
    send(other, 0, 0);
    send(other, 0, 1);
    send(other, 0, 2);
    send(other, 0, 3);
    EXPECT_EQ(pass(0), theLiar);  // for place 1; place 0 names nobody
}

// The pieces that passed keep no block until the library checks the torrent
// again, after which the rules apply to them afresh; a round cut short by the
// check is forgotten with it.
TEST_F(EvidenceTest, PiecesCheckedAgainAreWatchedAfresh) {
    send(liar, 1, 1, true);
    send(honest, 1, 0);
    EXPECT_EQ(fail(1), none);
    send(liar, 0, 1, true);  // a round the check cuts short
    send(honest, 0, 0);
    evidence.checking();
    sendPiece(honest, 1);
    EXPECT_EQ(pass(1), none);  // its failed round was before the check
    send(honest, 0, 0);
    send(honest, 0, 2);
    send(honest, 0, 3);
    send(other, 0, 1);
    EXPECT_EQ(fail(0), none);
    sendPiece(honest, 0);
    EXPECT_EQ(pass(0), none);

    sendPiece(liar, 0, {1});
    EXPECT_EQ(fail(0), none);  // passed: its blocks are not kept
    evidence.checking();
    sendPiece(liar, 0, {1});
    EXPECT_EQ(fail(0), theLiar);
    send(liar, 0, 0);
    send(liar, 0, 1, true);
    send(honest, 0, 2);
    send(honest, 0, 3);
    EXPECT_EQ(fail(0), none);
    sendPiece(honest, 0);
    EXPECT_EQ(pass(0), theLiar);
}

// Blocks that are not the torrent's are not kept: out of range, not at a
// block's start, from an unknown sender.
TEST_F(EvidenceTest, BlocksThatAreNotTheTorrentsAreIgnored) {
    const std::string data = block(0, 0);
    const lt::span<const char> bytes(data.data(), long(data.size()));
    evidence.received(lt::piece_index_t(10), 0, liar, bytes);
    evidence.received(lt::piece_index_t(-1), 0, liar, bytes);
    evidence.received(lt::piece_index_t(0), kBlocksPerPiece * kBlock, liar, bytes);
    evidence.received(lt::piece_index_t(0), 100, liar, bytes);
    evidence.received(lt::piece_index_t(0), 0, 99, bytes);
    for (int index = 1; index < kBlocksPerPiece; ++index)
        send(liar, 0, index, true);
    EXPECT_EQ(fail(0), none);  // place 0 never came
    EXPECT_EQ(fail(10), none);
    EXPECT_EQ(pass(-1), none);
}

// When the library's bans are lifted, looked at once a second. A piece passes
// at each second of progress.
TEST(BanLiftTest, LiftsOnlyWhenABanWithoutEvidenceStallsTheTorrent) {
    struct Event {
        int at;
        const char* what;
    };
    struct Case {
        const char* name;
        std::vector<Event> bans;   // "address:port" banned by the library
        std::vector<Event> named;  // addresses the session's evidence names
        std::vector<int> progress;
        int peers;
        int seconds;
        std::vector<int> lifts;
        bool downloading = true;
    };
    std::vector<int> steady;
    for (int at = 1; at <= 30; ++at)
        steady.push_back(at);
    const Case cases[] = {
        {"with peers connected, after the first gap", {{0, "127.0.0.1:6881"}}, {}, {}, 3, 20, {3}},
        {"without peers, after the first gap", {{0, "127.0.0.1:6881"}}, {}, {}, 0, 20, {3}},
        {"never while pieces pass", {{0, "127.0.0.1:6881"}}, {}, steady, 3, 40, {33}},
        {"the gap doubles after each lift without progress, up to its most",
         {{0, "127.0.0.1:6881"}, {4, "127.0.0.1:6881"}, {10, "127.0.0.1:6881"}, {22, "127.0.0.1:6881"},
          {46, "127.0.0.1:6881"}, {94, "127.0.0.1:6881"}},
         {},
         {},
         2,
         150,
         {3, 9, 21, 45, 93, 141}},
        {"without peers the gap stays the first",
         {{0, "127.0.0.1:6881"}, {4, "127.0.0.1:6881"}, {10, "127.0.0.1:6881"}},
         {},
         {},
         0,
         20,
         {3, 6, 10}},
        {"progress brings the gap back", {{0, "127.0.0.1:6881"}, {6, "127.0.0.1:6881"}}, {}, {5}, 2, 20, {3, 8}},
        {"a ban of an address the session names next lifts nothing",
         {{0, "127.0.0.2:40000"}, {0, "127.0.0.2:40001"}},
         {{1, "127.0.0.2"}},
         {},
         2,
         60,
         {}},
        {"an honest peer's ban beside it still lifts",
         {{0, "127.0.0.2:40000"}, {0, "127.0.0.1:6881"}},
         {{1, "127.0.0.2"}},
         {},
         2,
         20,
         {3}},
        {"nothing while not downloading", {{0, "127.0.0.1:6881"}}, {}, {}, 2, 20, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BanLift lift;
        const BanLift::Clock::time_point start{std::chrono::hours(1)};
        int pieces = 0;
        std::vector<int> lifts;
        for (int at = 0; at <= c.seconds; ++at) {
            for (const Event& e : c.bans) {
                if (e.at != at)
                    continue;
                const std::string text = e.what;
                const size_t colon = text.rfind(':');
                lift.banned(lt::tcp::endpoint(lt::make_address(text.substr(0, colon)),
                                              static_cast<unsigned short>(std::stoi(text.substr(colon + 1)))));
            }
            for (const Event& e : c.named)
                if (e.at == at)
                    lift.named(lt::make_address(e.what));
            pieces += int(std::count(c.progress.begin(), c.progress.end(), at));
            if (lift.look(start + std::chrono::seconds(at), c.downloading, pieces, c.peers))
                lifts.push_back(at);
        }
        EXPECT_EQ(lifts, c.lifts);
    }
}

}  // namespace
