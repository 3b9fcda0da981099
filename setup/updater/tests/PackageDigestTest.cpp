// The package's MD5 taken while its bytes are handed over piece by piece: the
// digest equals the one of the whole text, however the bytes are cut and however
// far the hashing thread falls behind; a restart forgets every byte before it.
#include "PackageDigest.h"
#include "util/Security.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text(size_t size, unsigned seed) {
    std::string text(size, '\0');
    for (char& c : text) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return text;
}

void AddInPieces(PackageDigest& digest, const std::string& text, size_t piece) {
    for (size_t at = 0; at < text.size(); at += piece)
        digest.Add(text.data() + at, std::min(piece, text.size() - at));
}

constexpr size_t kBlock = PackageDigest::kBlockBytes;

TEST(PackageDigest, EqualsTheDigestOfTheWholeTextHoweverItIsCut) {
    const struct {
        const char* what;
        size_t size;
        size_t piece;
    } cases[] = {
        {"nothing", 0, 1},
        {"one byte", 1, 1},
        {"a block but one, bytewise", kBlock - 1, 1},
        {"exactly a block", kBlock, 16384},
        {"a block and one", kBlock + 1, 7},
        {"pieces across block ends", 3 * kBlock + 5, kBlock - 3},
        {"one piece larger than a block", 2 * kBlock + 9, 2 * kBlock + 9},
        // More than every block together: Add waits for the hashing thread.
        {"beyond the blocks held", 2 * PackageDigest::kMaxBlocks * kBlock + 17, 16384},
    };
    PackageDigest digest;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = Text(c.size, static_cast<unsigned>(c.size));
        AddInPieces(digest, text, c.piece);
        EXPECT_EQ(digest.Finish(), Util::USecurityTools::md5(text));  // and Finish restarts
    }
}

TEST(PackageDigest, ARestartForgetsEveryByteBeforeIt) {
    const std::string body = Text(kBlock + 100, 1);
    PackageDigest digest;
    // Queued blocks, a block being filled and bytes the thread already took.
    AddInPieces(digest, Text(5 * kBlock + 3, 2), 4096);
    digest.Restart();
    AddInPieces(digest, body, 4096);
    EXPECT_EQ(digest.Finish(), Util::USecurityTools::md5(body));

    digest.Add("partial", 7);
    digest.Restart();
    EXPECT_EQ(digest.Finish(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(PackageDigest, GoesAwayWithBytesStillQueued) {
    PackageDigest digest;
    AddInPieces(digest, Text(8 * kBlock, 3), kBlock);
}

}  // namespace
