// The unpacker against archives made with minizip's zip.h: what it lays down,
// what it refuses, and that a refused or failed package leaves the destination
// exactly as it was.
#include "unzip/UnzipAll.h"

#include "SpecialFiles.h"
#include "setup/AddedFiles.h"
#include "setup/InstalledFiles.h"
#include "ZipWriter.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every path under root with its bytes, for before/after comparisons.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(entry.path(), root).string();
        out[rel] = entry.is_regular_file() ? ReadAll(entry.path()) : std::string("<dir>");
    }
    return out;
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7) % 253);
    return bytes;
}

class UnzipTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::path(std::getenv("HOME")) / ("unzip-" + std::to_string(++s_count));
        fs::remove_all(m_root);
        m_dest = m_root / "install";
        fs::create_directories(m_dest);
        m_zip = (m_root / "package.zip").string();
    }
    int Unzip(const std::string& archive, std::string* why = nullptr) {
        return UnzipAll(fs::path(archive).wstring(), m_dest.wstring() + L"/", why);
    }

    static inline int s_count = 0;
    fs::path m_root;
    fs::path m_dest;
    std::string m_zip;
};

TEST_F(UnzipTest, LaysDownNestedFoldersLargeEntriesAndReplacesOldFiles) {
    const std::string big = Pattern(8192 * 3 + 17);
    WriteFile(m_dest / "bin" / "TVR", "old client");
    WriteFile(m_dest / "keep.txt", "not in the package");
    ASSERT_TRUE(testzip::Write(m_zip, {{"bin/", "", 0755},
                                       {"bin/TVR", "new client", 0755},
                                       {"skin\\deep\\er\\TVR.ui", big},
                                       {"empty-folder/", "", 0}}));
    std::string why;
    ASSERT_EQ(Unzip(m_zip, &why), 1) << why;
    EXPECT_EQ(ReadAll(m_dest / "bin" / "TVR"), "new client");
    EXPECT_EQ(ReadAll(m_dest / "skin" / "deep" / "er" / "TVR.ui"), big);
    EXPECT_TRUE(fs::is_directory(m_dest / "empty-folder"));
    EXPECT_EQ(ReadAll(m_dest / "keep.txt"), "not in the package");
    // The time of extraction, not the archive's stamp (zip.h wrote 1980).
    EXPECT_GT(fs::last_write_time(m_dest / "bin" / "TVR").time_since_epoch(),
              fs::file_time_type::clock::now().time_since_epoch() - std::chrono::hours(1));
    // No staging, backup or ".tmp" leftovers.
    for (const auto& entry : fs::recursive_directory_iterator(m_dest)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".tvr-"), std::string::npos) << name;
        EXPECT_NE(entry.path().extension(), ".tmp") << name;
    }
}

TEST_F(UnzipTest, LeftoversOfAKilledUnpackingAreCleared) {
    WriteFile(m_dest / ".tvr-staging-AbC123" / "bin" / "TVR", "half staged");
    WriteFile(m_dest / ".tvr-backup-XyZ789" / "bin" / "TVR", "old");
    const fs::path keep = m_root / "keep";
    WriteFile(keep / "file", "x");
    fs::create_directory_symlink(keep, m_dest / ".tvr-backup-link");
    ASSERT_TRUE(testzip::Write(m_zip, {{"a.txt", "a"}}));
    ASSERT_EQ(Unzip(m_zip), 1);
    EXPECT_FALSE(fs::exists(m_dest / ".tvr-staging-AbC123"));
    EXPECT_FALSE(fs::exists(m_dest / ".tvr-backup-XyZ789"));
    EXPECT_TRUE(fs::exists(keep / "file"));  // a link is not ours to follow
}

TEST_F(UnzipTest, ModesComeFromTheEntryMaskedElseFromTheOldFile) {
    WriteFile(m_dest / "old-exec", "x");
    fs::permissions(m_dest / "old-exec", fs::perms(0750));
    ASSERT_TRUE(testzip::Write(m_zip, {{"setuid", "s", 04777},
                                       {"plain", "p", 0640},
                                       {"old-exec", "y", 0},
                                       {"new-no-mode", "z", 0}}));
    ASSERT_EQ(Unzip(m_zip), 1);
    EXPECT_EQ(ModeOf(m_dest / "setuid"), 0755u);
    EXPECT_EQ(ModeOf(m_dest / "plain"), 0640u);
    EXPECT_EQ(ModeOf(m_dest / "old-exec"), 0750u);
    EXPECT_EQ(ModeOf(m_dest / "new-no-mode"), 0644u);
}

TEST_F(UnzipTest, ZeroEntriesAndTheZipSuffix) {
    ASSERT_TRUE(testzip::Write(m_zip, {}));
    fs::remove_all(m_dest);
    std::string why;
    EXPECT_EQ(Unzip(m_zip, &why), 1) << why;
    EXPECT_TRUE(fs::is_directory(m_dest));
    EXPECT_TRUE(fs::is_empty(m_dest));

    ASSERT_TRUE(testzip::Write(m_zip, {{"a.txt", "a"}}));
    const std::string withoutSuffix = m_zip.substr(0, m_zip.size() - 4);
    EXPECT_EQ(Unzip(withoutSuffix), 1);
    EXPECT_EQ(ReadAll(m_dest / "a.txt"), "a");

    EXPECT_EQ(Unzip((m_root / "missing").string(), &why), 0);
    EXPECT_NE(why.find("cannot open"), std::string::npos);
}

// A FIFO, a socket, a device or a folder in place of the package (and of its
// ".zip" name): refused at once, the installation untouched.
TEST_F(UnzipTest, SpecialFilesInPlaceOfThePackageAreRefusedWithoutWaiting) {
    std::ofstream(m_dest / "kept.txt") << "old";
    for (const tvrtest::SpecialCase& c : tvrtest::SpecialCases()) {
        SCOPED_TRACE(c.name);
        const fs::path package = m_root / "special";
        const fs::path zipped = m_root / "special.zip";
        const int socket = tvrtest::MakeSpecial(package, c.kind);
        const int zipSocket = tvrtest::MakeSpecial(zipped, c.kind);
        int result = -1;
        std::string why;
        EXPECT_TRUE(tvrtest::ReturnsWithin([&] { result = Unzip(package.string(), &why); },
                                           c.kind == tvrtest::SpecialKind::Fifo ? package : fs::path()))
            << "the unpacking waited on the package";
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ReadAll(m_dest / "kept.txt"), "old");
        for (int fd : {socket, zipSocket})
            if (fd >= 0) ::close(fd);
        // A FIFO left waiting for the ".zip" name is freed for the next case.
        fs::remove_all(package);
        fs::remove_all(zipped);
    }
}

// The record of added files is written into the installation before the swap
// commits. A FIFO, a socket, a link to a device or a folder at its name fails
// the update at once with the record named, and leaves the installation as it
// was, without a private folder of the swap; the next update fails the same
// way instead of waiting for good with the installation's lock held.
TEST_F(UnzipTest, SpecialFilesInPlaceOfTheRecordFailTheUpdateWithoutWaiting) {
    WriteFile(m_dest / setup::kInstallMarkerName, "version=1.0.0.1\n");
    WriteFile(m_dest / "bin" / "TVR", "old client");
    ASSERT_TRUE(testzip::Write(m_zip, {{"bin/TVR", "new client", 0755}, {"bin/added.txt", "added"}}));
    const fs::path record = m_dest / setup::kAddedFilesName;
    for (const tvrtest::SpecialCase& c : tvrtest::SpecialCases()) {
        SCOPED_TRACE(c.name);
        const int socket = tvrtest::MakeSpecial(record, c.kind);
        const auto before = Snapshot(m_dest);
        for (const char* run : {"the update", "the next update"}) {
            SCOPED_TRACE(run);
            int result = -1;
            std::string why;
            EXPECT_TRUE(tvrtest::ReturnsWithin([&] { result = Unzip(m_zip, &why); },
                                               c.kind == tvrtest::SpecialKind::Fifo ? record : fs::path()))
                << "the unpacking waited on the record";
            EXPECT_EQ(result, 0);
            EXPECT_NE(why.find(record.string()), std::string::npos) << why;
            EXPECT_EQ(Snapshot(m_dest), before);
        }
        if (socket >= 0)
            ::close(socket);
        fs::remove_all(record);
    }
}

// Each of these packages holds a good entry first and then a hostile one: none
// may leave anything behind, inside the destination or beside it.
TEST_F(UnzipTest, HostileNamesLeaveEverythingAsItWas) {
    WriteFile(m_dest / "bin" / "TVR", "old client");
    const struct {
        const char* what;
        testzip::Item item;
    } cases[] = {
        {"parent", {"../escaped.txt", "x"}},
        {"parent inside", {"bin/../../escaped.txt", "x"}},
        {"backslash parent", {"bin\\..\\..\\escaped.txt", "x"}},
        {"absolute", {"/tmp/escaped.txt", "x"}},
        {"absolute backslash", {"\\escaped.txt", "x"}},
        {"drive", {"C:/escaped.txt", "x"}},
        {"drive relative", {"c:escaped.txt", "x"}},
        {"link", {"bin/link", "../../..", 0777, true}},
        {"over-long", {std::string(1024, 'n'), "x"}},
        {"only dots", {"./.", "x"}},
    };
    const auto before = Snapshot(m_root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testzip::Write(m_zip, {{"bin/TVR", "new client", 0755}, c.item}));
        std::string why;
        EXPECT_EQ(Unzip(m_zip, &why), 0);
        EXPECT_FALSE(why.empty());
        auto after = Snapshot(m_root);
        after.erase("package.zip");
        auto expected = before;
        expected.erase("package.zip");
        EXPECT_EQ(after, expected);
    }
    EXPECT_FALSE(fs::exists(m_root.parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
}

TEST_F(UnzipTest, NamesUpToTheLimitAreFine) {
    // 1,023 bytes of name in folders of 200 (a file name may have 255 bytes).
    std::string name;
    while (name.size() + 201 <= 1023)
        name += std::string(200, 'd') + "/";
    name += std::string(1023 - name.size(), 'f');
    ASSERT_EQ(name.size(), 1023u);
    ASSERT_TRUE(testzip::Write(m_zip, {{name, "deep"}}));
    std::string why;
    EXPECT_EQ(Unzip(m_zip, &why), 1) << why;
    EXPECT_EQ(ReadAll(m_dest / name), "deep");
}

TEST_F(UnzipTest, ALinkInTheDestinationIsNotFollowed) {
    const fs::path outside = m_root / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, m_dest / "bin");
    ASSERT_TRUE(testzip::Write(m_zip, {{"bin/TVR", "new client"}}));
    std::string why;
    EXPECT_EQ(Unzip(m_zip, &why), 0);
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(UnzipTest, ACutPackageOrAFailedSwapRestoresTheOldFiles) {
    WriteFile(m_dest / "a", "old a");
    WriteFile(m_dest / "b", "old b");
    // "c" is a folder in the installation: the third swap fails after two succeeded.
    fs::create_directories(m_dest / "c");
    ASSERT_TRUE(testzip::Write(m_zip, {{"a", "new a"}, {"b", "new b"}, {"new/x", "x"}, {"c", "file"}}));
    const auto before = Snapshot(m_dest);
    std::string why;
    EXPECT_EQ(Unzip(m_zip, &why), 0);
    EXPECT_EQ(Snapshot(m_dest), before) << why;

    // A package cut in its middle: no entry of it lands.
    ASSERT_TRUE(testzip::Write(m_zip, {{"a", Pattern(100000)}, {"b", Pattern(100000)}}));
    const auto size = fs::file_size(m_zip);
    fs::resize_file(m_zip, size / 2);
    EXPECT_EQ(Unzip(m_zip, &why), 0);
    EXPECT_EQ(Snapshot(m_dest), before);

    // Damaged bytes inside an entry fail its CRC.
    ASSERT_TRUE(testzip::Write(m_zip, {{"a", Pattern(50000)}}));
    {
        std::fstream f(m_zip, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(200);
        f.put('\x5a').put('\x5a').put('\x5a');
    }
    EXPECT_EQ(Unzip(m_zip, &why), 0);
    EXPECT_EQ(Snapshot(m_dest), before);
}

// A destination on a file system with 1 MiB: a 2 MiB package is refused before
// anything is written (a private mount namespace, so root only).
TEST_F(UnzipTest, APackageLargerThanTheFreeSpaceIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private tmpfs";
    ASSERT_TRUE(testzip::Write(m_zip, {{"big/a.bin", Pattern(1 << 20)}, {"big/b.bin", Pattern(1 << 20)}}));
    const fs::path small = m_root / "small";
    fs::create_directories(small);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
            _exit(3);
        std::string why;
        const int result = UnzipAll(fs::path(m_zip).wstring(), small.wstring(), &why);
        const bool empty = fs::is_empty(small);
        _exit(result == 0 && why.find("are free") != std::string::npos && empty ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "no private tmpfs here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(UnzipTest, ARunningProgramKeepsItsOldBytes) {
    // A child holds the old file open, as a running client holds its program.
    WriteFile(m_dest / "bin" / "TVR", "old bytes of the running client");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const std::string path = (m_dest / "bin" / "TVR").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ifstream held(path, std::ios::binary);
        char c = 0;
        (void)!write(ready[1], "r", 1);
        (void)!read(report[0], &c, 1);  // the parent has unpacked
        std::ostringstream bytes;
        bytes << held.rdbuf();
        const std::string text = bytes.str();
        _exit(text == "old bytes of the running client" ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_TRUE(testzip::Write(m_zip, {{"bin/TVR", "new bytes", 0755}}));
    EXPECT_EQ(Unzip(m_zip), 1);
    ASSERT_EQ(write(report[1], "u", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadAll(m_dest / "bin" / "TVR"), "new bytes");
    EXPECT_FALSE(fs::exists(m_dest / "bin" / "TVR.tmp"));
    for (int fd : {ready[0], ready[1], report[0], report[1]})
        close(fd);
}

}  // namespace
