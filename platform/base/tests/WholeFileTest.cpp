#include "util/WholeFile.h"

#include "SpecialFiles.h"
#include "util/FilePath.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using Util::WholeFile;
namespace fs = std::filesystem;

namespace {

fs::path Folder(const char* name) {
    const fs::path dir = fs::path(std::getenv("HOME")) / "wholefile" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

size_t Entries(const fs::path& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++n;
    return n;
}

TEST(WholeFile, ReadSortsEveryOutcome) {
    const fs::path dir = Folder("read");
    const std::string exact(100, 'x');
    std::ofstream(dir / "exact") << exact;
    std::ofstream(dir / "over") << exact << 'y';
    std::ofstream(dir / "empty");
    fs::create_directories(dir / "folder");
    struct Case {
        const char* name;
        WholeFile::ReadResult result;
        int error;
        std::string text;
    } cases[] = {
        {"exact", WholeFile::ReadResult::Read, 0, exact},
        {"empty", WholeFile::ReadResult::Read, 0, ""},
        {"over", WholeFile::ReadResult::TooLarge, 0, ""},
        {"folder", WholeFile::ReadResult::NotAFile, 0, ""},
        {"missing", WholeFile::ReadResult::CannotOpen, ENOENT, ""},
    };
    for (const Case& c : cases) {
        std::string text = "stale";
        int error = -1;
        EXPECT_EQ(WholeFile::Read((dir / c.name).string(), 100, &text, &error), c.result) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

// No open of a reader ever waits: a FIFO nobody writes, a socket, a device and
// a folder under the file's name are each refused at once, by every way in.
TEST(WholeFile, SpecialFilesAreRefusedWithoutWaiting) {
    const fs::path dir = Folder("special");
    for (const tvrtest::SpecialCase& c : tvrtest::SpecialCases()) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "store.xml";
        const int socket = tvrtest::MakeSpecial(path, c.kind);
        WholeFile::ReadResult read = WholeFile::ReadResult::Read;
        WholeFile::OpenResult opened = WholeFile::OpenResult::Opened;
        int openedFd = 0;
        std::string text = "stale";
        EXPECT_TRUE(tvrtest::ReturnsWithin(
            [&] {
                read = WholeFile::Read(path.string(), 1 << 20, &text);
                openedFd = WholeFile::OpenForReading(path.string(), &opened).get();
            },
            c.kind == tvrtest::SpecialKind::Fifo ? path : fs::path()))
            << "a read waited";
        EXPECT_EQ(read, WholeFile::ReadResult::NotAFile);
        EXPECT_EQ(opened, WholeFile::OpenResult::NotAFile);
        EXPECT_EQ(openedFd, -1);
        EXPECT_EQ(text, "");
        if (socket >= 0)
            ::close(socket);
    }
    // A regular file reached through a link is read, and its descriptor reads
    // as a blocking one would.
    std::ofstream(dir / "target") << "ok";
    fs::remove_all(dir / "link");
    fs::create_symlink(dir / "target", dir / "link");
    WholeFile::OpenResult opened = WholeFile::OpenResult::NotAFile;
    const Util::UniqueFd fd = WholeFile::OpenForReading((dir / "link").string(), &opened);
    ASSERT_EQ(opened, WholeFile::OpenResult::Opened);
    char buf[4] = {};
    EXPECT_EQ(::read(fd.get(), buf, sizeof buf), 2);
}

// No open of a writer waits or writes through what took the file's name: a
// FIFO with or without a reader, a socket, a link to a device or to a file
// outside, and a folder are refused, each at once and left as it was. A
// regular file is opened, created or appended to, blocking again.
TEST(WholeFile, WritersRefuseWhatIsNoRegularFileWithoutWaiting) {
    const fs::path dir = Folder("special-writer");
    const fs::path path = dir / "record";
    for (const tvrtest::SpecialCase& c : tvrtest::SpecialCases()) {
        for (const bool withReader : {false, true}) {
            if (withReader && c.kind != tvrtest::SpecialKind::Fifo)
                continue;
            SCOPED_TRACE(std::string(c.name) + (withReader ? " with a reader" : ""));
            const int socket = tvrtest::MakeSpecial(path, c.kind);
            const int reader = withReader ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            WholeFile::OpenResult opened = WholeFile::OpenResult::Opened;
            int fd = 0;
            EXPECT_TRUE(tvrtest::ReturnsWithin(
                [&] { fd = WholeFile::OpenForWriting(path.string(), O_CREAT | O_APPEND, 0600, &opened).get(); },
                c.kind == tvrtest::SpecialKind::Fifo ? path : fs::path()))
                << "an open for writing waited";
            EXPECT_EQ(opened, WholeFile::OpenResult::NotAFile);
            EXPECT_EQ(fd, -1);
            char byte = 0;
            if (reader >= 0) {
                EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing was written into it
                ::close(reader);
            }
            if (socket >= 0)
                ::close(socket);
        }
    }
    fs::remove_all(path);
    tvrtest::TakeName(path, tvrtest::TakenBy::LinkToAFileOutside, dir / "outside");
    WholeFile::OpenResult opened = WholeFile::OpenResult::Opened;
    EXPECT_EQ(WholeFile::OpenForWriting(path.string(), O_CREAT | O_TRUNC, 0600, &opened).get(), -1);
    EXPECT_EQ(opened, WholeFile::OpenResult::NotAFile);
    EXPECT_TRUE(tvrtest::TargetUntouched(tvrtest::TakenBy::LinkToAFileOutside, dir / "outside"));

    fs::remove_all(path);
    for (const char* text : {"one\n", "two\n"}) {
        const Util::UniqueFd fd = WholeFile::OpenForWriting(path.string(), O_CREAT | O_APPEND, 0600, &opened);
        ASSERT_EQ(opened, WholeFile::OpenResult::Opened);
        EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
        EXPECT_EQ(::write(fd.get(), text, 4), 4);
    }
    std::string text;
    EXPECT_EQ(WholeFile::Read(path.string(), 100, &text), WholeFile::ReadResult::Read);
    EXPECT_EQ(text, "one\ntwo\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A file of the program's own (a log) is appended to and made private; a
// name that holds another's file, by a hard link or another owner, is refused
// with the file's text and mode as they were; nothing else is ever waited on.
TEST(WholeFile, OwnFilesAreAppendedToAndOthersLeftAlone) {
    const fs::path dir = Folder("own");
    const fs::path path = dir / "own.log";
    const auto mode = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    WholeFile::OpenResult opened = WholeFile::OpenResult::Opened;
    int error = 0;
    EXPECT_EQ(WholeFile::OpenOwnForAppending(path.string(), false, 0600, &opened, &error).get(), -1);
    EXPECT_EQ(opened, WholeFile::OpenResult::CannotOpen);
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(fs::exists(path)) << "made without create";
    std::ofstream(path) << "old\n";
    ::chmod(path.c_str(), 0644);
    {
        const Util::UniqueFd fd = WholeFile::OpenOwnForAppending(path.string(), true, 0600, &opened);
        ASSERT_EQ(opened, WholeFile::OpenResult::Opened);
        EXPECT_EQ(::write(fd.get(), "new\n", 4), 4);
    }
    std::string text;
    EXPECT_EQ(WholeFile::Read(path.string(), 100, &text), WholeFile::ReadResult::Read);
    EXPECT_EQ(text, "old\nnew\n");
    EXPECT_EQ(mode(path), 0600u);

    // Another owner's file (the tests may run as root, who can give it away).
    const fs::path theirs = dir / "theirs.log";
    std::ofstream(theirs) << tvrtest::kOutsideText;
    ::chmod(theirs.c_str(), 0644);
    if (::geteuid() == 0 && ::chown(theirs.c_str(), 65534, 65534) == 0) {
        EXPECT_EQ(WholeFile::OpenOwnForAppending(theirs.string(), true, 0600, &opened).get(), -1);
        EXPECT_EQ(opened, WholeFile::OpenResult::NotOurs);
        EXPECT_EQ(mode(theirs), 0644u);
    }

    int n = 0;
    for (const tvrtest::TakenCase& c : tvrtest::LogNameCases()) {
        SCOPED_TRACE(c.name);
        const fs::path taken = dir / ("taken" + std::to_string(++n) + ".log");
        const fs::path target = dir / ("target" + std::to_string(n));
        const int socket = tvrtest::TakeName(taken, c.by, target);
        int fd = 0;
        EXPECT_TRUE(tvrtest::ReturnsWithin(
            [&] { fd = WholeFile::OpenOwnForAppending(taken.string(), true, 0600, &opened).get(); },
            tvrtest::FifoOf(c.by, taken, target)))
            << "the open waited";
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(opened, c.by == tvrtest::TakenBy::HardLinkToAFileOutside ? WholeFile::OpenResult::NotOurs
                                                                           : WholeFile::OpenResult::NotAFile);
        EXPECT_TRUE(tvrtest::TargetUntouched(c.by, target));
        if (socket >= 0)
            ::close(socket);
    }
}

// The deployment's settings file as a FIFO: the client starts on its other
// settings file instead of waiting for a writer.
TEST(WholeFile, SettingsReadPastAFifoInTheUsersFile) {
    const fs::path userFile =
        fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataConfigPath())) / "settings.ini";
    tvrtest::MakeSpecial(userFile, tvrtest::SpecialKind::Fifo);
    std::string value = "unset";
    EXPECT_TRUE(tvrtest::ReturnsWithin([&] { value = Util::Settings::Get("PortalDomain"); }, userFile));
    fs::remove(userFile);
}

// A file whose size the kernel reports as 0 still reads to its end, and the
// cap holds for what is read, not only for what stat said.
TEST(WholeFile, ReadGoesToTheEndNotToTheStatSize) {
    std::string text;
    ASSERT_EQ(WholeFile::Read("/proc/self/status", 1 << 20, &text), WholeFile::ReadResult::Read);
    EXPECT_NE(text.find("Pid:"), std::string::npos);
    EXPECT_EQ(WholeFile::Read("/proc/self/status", 16, &text), WholeFile::ReadResult::TooLarge);
    EXPECT_TRUE(text.empty());
}

TEST(WholeFile, WriteReplacesWholeWithTheCallersMode) {
    const fs::path dir = Folder("write");
    const std::string path = (dir / "store.txt").string();
    const mode_t savedMask = ::umask(077);  // a strict umask must not change the mode asked for
    ASSERT_TRUE(WholeFile::WriteAtomically(path, "old text", 0644));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));
    // A reader holding the old file keeps reading it whole: the new one is
    // renamed over it, never written into it.
    std::ifstream oldReader(path);
    ASSERT_TRUE(WholeFile::WriteAtomically(path, "new"));
    ::umask(savedMask);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0600));
    std::stringstream old;
    old << oldReader.rdbuf();
    EXPECT_EQ(old.str(), "old text");
    std::string text;
    ASSERT_EQ(WholeFile::Read(path, 100, &text), WholeFile::ReadResult::Read);
    EXPECT_EQ(text, "new");
    EXPECT_EQ(Entries(dir), 1u);  // no temporary left beside it
}

TEST(WholeFile, FailedWriteLeavesNothingAndSaysWhy) {
    const fs::path dir = Folder("fail");
    fs::create_directories(dir / "taken");
    struct Case {
        fs::path path;
        int error;
    } cases[] = {
        {dir / "taken", EISDIR},          // the rename fails: the target is a folder
        {dir / "no" / "such", ENOENT},    // the temporary cannot be made
    };
    for (const Case& c : cases) {
        int error = 0;
        errno = 0;
        EXPECT_FALSE(WholeFile::WriteAtomically(c.path.string(), "text", 0600, &error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
    EXPECT_EQ(Entries(dir), 1u);
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
}

}  // namespace
