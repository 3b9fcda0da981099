// The self-extracting layout: what is packed comes out byte for byte, and a
// damaged file gives its reason with nothing left behind.
#include "InstallWork.h"
#include "Payload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Every path in these tests is built under $HOME, so the HOME the test runner sets decides where
// the pack folder is created and wiped.
fs::path Home() { return fs::path(std::getenv("HOME")); }

// Opens in binary mode and truncates, so the zero bytes in the generated payload are written as
// they are and a rewrite of a damaged installer fully replaces the previous one.
void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Streams the whole file through rdbuf in binary mode, so byte-for-byte comparisons also see zero
// bytes.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class Payload : public ::testing::Test {
protected:
    void SetUp() override {
        // Wiping the pack folder first means no damaged installer or extracted parts from an
        // earlier test can affect this one.
        fs::remove_all(Home() / "pack");
        m_program = Home() / "pack" / "program";
        m_payload = Home() / "pack" / "payload.7z";
        m_archiver = Home() / "pack" / "7zr";
        m_out = Home() / "pack" / "tvr_main_setup.run";
        m_temp = Home() / "pack" / "tmp";
        fs::create_directories(m_temp);
        // A program of exactly 3000 bytes puts the payload's first byte at offset 3000, which the
        // "payload byte" damage case and the front-of-file check both count on.
        Write(m_program, std::string(3000, 'P'));
        // Each byte is i * 31 % 251 (i = 0 gives 0, i = 1 gives 31, i = 9 gives 28), so the
        // payload is not uniform and flipping any single byte changes its contents.
        std::string payload(2'500'000, '\0');
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>(i * 31 % 251);
        Write(m_payload, payload);
        Write(m_archiver, "#!/bin/sh\nexit 0\n");
        std::string why;
        ASSERT_TRUE(installer::PackInstaller(m_program, m_payload, m_archiver, m_out, &why)) << why;
    }
    // Wraps ExtractParts for the damage cases; the extracted parts are discarded, because only the
    // result, the reason and the failure kind matter there.
    bool Extract(std::string* why, installer::PartsFailure* failure = nullptr) {
        installer::ExtractedParts parts;
        return installer::ExtractParts(m_out, {m_temp}, parts, why, failure);
    }

    fs::path m_program, m_payload, m_archiver, m_out, m_temp;
};

TEST_F(Payload, PackedPartsComeOutWhole) {
    EXPECT_EQ(fs::status(m_out).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    installer::ExtractedParts parts;
    std::string why;
    ASSERT_TRUE(installer::ExtractParts(m_out, {m_temp}, parts, &why)) << why;
    EXPECT_EQ(Read(parts.payload), Read(m_payload));
    EXPECT_EQ(Read(parts.archiver), Read(m_archiver));
    // Masking with perms::all and expecting owner_all means the extracted folder and archiver
    // carry rwx for the owner and no bits for group or others.
    EXPECT_EQ(fs::status(parts.folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(parts.archiver).permissions() & fs::perms::all, fs::perms::owner_all);
    // The program at the front is what runs; it is not a part.
    EXPECT_EQ(Read(m_out).substr(0, 3000), std::string(3000, 'P'));
}

TEST_F(Payload, ADamagedInstallerIsRefusedAndLeavesNothing) {
    const std::string whole = Read(m_out);
    // The footer is the file's last kFooterSize bytes; the damage offsets below count from its
    // first byte.
    const size_t footer = whole.size() - installer::kFooterSize;
    const struct {
        const char* what;
        std::function<std::string(std::string)> damage;
        const char* reason;
    } cases[] = {
        {"payload byte", [](std::string s) { s[3000 + 1234] ^= 1; return s; }, "payload fails"},
        {"archiver byte", [&](std::string s) { s[footer - 3] ^= 1; return s; }, "archiver fails"},
        {"checksum byte", [&](std::string s) { s[footer + 48] ^= 1; return s; }, "payload fails"},
        {"magic", [&](std::string s) { s[footer] = 'x'; return s; }, "no installer footer"},
        {"cut", [](std::string s) { return s.substr(0, s.size() - 10); }, "no installer footer"},
        {"too short", [](std::string) { return std::string("tiny"); }, "no installer footer"},
        {"offset past the end",
         [&](std::string s) {
             // Sets byte 7 of the field read at footer + 16, which the test expects to put the
             // payload's offset beyond the file's length.
             s[footer + 16 + 7] = '\x7f';
             return s;
         },
         "outside the file"},
        {"size past the end",
         [&](std::string s) {
             // The same change to the field read at footer + 24 is expected to make the payload's
             // size reach past the file's end.
             s[footer + 24 + 7] = '\x7f';
             return s;
         },
         "outside the file"},
    };
    // Each case damages a fresh copy of the untouched bytes in whole, so the damage from one case
    // never carries into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(m_out, c.damage(whole));
        std::string why;
        installer::PartsFailure failure = installer::PartsFailure::None;
        EXPECT_FALSE(Extract(&why, &failure));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        // A refused installer must leave the temp folder exactly as empty as SetUp created it.
        EXPECT_TRUE(fs::is_empty(m_temp));
        // The user is told the installer is damaged, not that a data file is missing.
        EXPECT_EQ(failure, installer::PartsFailure::Damaged);
        EXPECT_STREQ(installer::InstallWork::PartsFailureText(failure), installer::InstallWork::kDamagedInstaller);
    }
    // An installer that cannot be read at all is another matter.
    installer::PartsFailure failure = installer::PartsFailure::None;
    // Removing the file turns a damaged installer into an unreadable one. Extract also accepts a
    // null why here, and the failure maps to kNoPayload instead of kDamagedInstaller.
    fs::remove(m_out);
    EXPECT_FALSE(Extract(nullptr, &failure));
    EXPECT_EQ(failure, installer::PartsFailure::Unreadable);
    EXPECT_STREQ(installer::InstallWork::PartsFailureText(failure), installer::InstallWork::kNoPayload);
}

}  // namespace
