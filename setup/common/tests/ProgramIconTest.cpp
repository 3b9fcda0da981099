// The program icon's size read from a PNG header, and its removal from the
// icon theme.
#include "setup/ProgramIcon.h"
#include "setup/ShellFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Signature and an IHDR chunk header for w × h.
std::string PngHeader(uint32_t w, uint32_t h) {
    // The length is given explicitly because the bytes hold NULs; a string built from a plain char
    // pointer would end at the first of them.
    std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // Each value goes in as four bytes, most significant first: 256 becomes 0, 0, 1, 0 as shifts
    // 24, 16, 8 and 0 take it apart, which brings the header to 24 bytes.
    for (uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8)
            s.push_back(char((v >> shift) & 0xff));
    // Five more bytes, given with an explicit length for the same reason, make 29 bytes in all;
    // the cut-short case keeps 20 of them, which is the width but no height.
    return s + std::string("\x08\x06\0\0\0", 5);
}

TEST(ProgramIcon, PngSizeFromTheHeader) {
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        int w, h;
    } cases[] = {
        {"64 x 64", PngHeader(64, 64), true, 64, 64},
        {"wide", PngHeader(256, 48), true, 256, 48},
        {"cut short", PngHeader(64, 64).substr(0, 20), false, 0, 0},
        {"zero width", PngHeader(0, 64), false, 0, 0},
        {"huge (a sign-bit width)", PngHeader(0x80000000u, 64), false, 0, 0},
        {"other first chunk", [] { std::string s = PngHeader(64, 64); s.replace(12, 4, "IDAT"); return s; }(), false, 0, 0},
        {"not a png", std::string("GIF89a") + std::string(30, '\0'), false, 0, 0},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(setup::PngSize(c.bytes, w, h), c.ok) << c.what;
        // Sizes are compared only on success; what a failing call leaves in w and h is not
        // checked.
        if (c.ok)
            EXPECT_EQ(std::pair(w, h), std::pair(c.w, c.h)) << c.what;
    }
}

TEST(ProgramIcon, DeletingTakesOursFromEverySizeAndFollowsNoLink) {
    std::string icons;
    ASSERT_TRUE(setup::GetSpecialFolder(setup::SpecialFolder::Icons, icons));
    const fs::path theme(icons);
    const fs::path elsewhere = fs::path(std::getenv("HOME")) / "elsewhere";
    for (const fs::path& p : {theme / "16x16/apps/tolvaren.png", theme / "scalable/apps/tolvaren.png",
                              theme / "16x16/apps/other.png", elsewhere / "apps/tolvaren.png"}) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
    // A symlinked size folder points outside the theme, and the icon there must survive, so the
    // deletion may not follow the link.
    fs::create_directory_symlink(elsewhere, theme / "32x32");
    EXPECT_TRUE(setup::DeleteProgramIcons());
    EXPECT_FALSE(fs::exists(theme / "16x16/apps/tolvaren.png"));
    EXPECT_FALSE(fs::exists(theme / "scalable/apps/tolvaren.png"));
    EXPECT_TRUE(fs::exists(theme / "16x16/apps/other.png"));
    EXPECT_TRUE(fs::exists(elsewhere / "apps/tolvaren.png"));
    // Nothing to delete is no failure.
    EXPECT_TRUE(setup::DeleteProgramIcons());
}

}  // namespace
