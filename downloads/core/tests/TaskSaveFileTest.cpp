// The save file of a download: folders made, a new run truncating what an earlier
// run left, whatever else took the name replaced without being opened or
// followed, failures reported with their errno.
#include "TaskSaveFile.h"

#include "SpecialFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TaskSaveFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tvr-savefile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }
    std::string m_root;
};

TEST_F(TaskSaveFileTest, MakesFoldersAndTruncatesOnEveryRun)
{
    const std::string folder = m_root + "/a/b/c";
    fd::TaskSaveFile file;
    ASSERT_EQ(file.open(folder, "f.bin"), 0);
    ASSERT_EQ(file.write("first run, long text", 20), 0);
    ASSERT_EQ(file.close(), 0);

    ASSERT_EQ(file.open(folder + "/", "f.bin"), 0);
    ASSERT_EQ(file.write("second", 6), 0);
    ASSERT_EQ(file.close(), 0);
    EXPECT_EQ(readAll(folder + "/f.bin"), "second");
}

TEST_F(TaskSaveFileTest, PiecesOfAnySizeLandInOrder)
{
    std::string expected;
    fd::TaskSaveFile file;
    ASSERT_EQ(file.open(m_root, "big.bin"), 0);
    // Pieces smaller and larger than the buffer, crossing its edges.
    const size_t sizes[] = {1, 16384, fd::TaskSaveFile::kBufferSize - 3, 7, fd::TaskSaveFile::kBufferSize * 2 + 5, 100};
    for (size_t size : sizes) {
        std::string piece(size, '\0');
        for (size_t i = 0; i < size; ++i)
            piece[i] = static_cast<char>((expected.size() + i) % 251);
        ASSERT_EQ(file.write(piece.data(), piece.size()), 0);
        expected += piece;
    }
    ASSERT_EQ(file.close(), 0);
    EXPECT_EQ(readAll(m_root + "/big.bin"), expected);
}

// What is not a regular file under the name is removed, never opened or
// followed: a FIFO would stop the engine's thread in open(), a link would write
// through to its target. A folder is refused.
TEST_F(TaskSaveFileTest, WhateverElseTookTheNameIsReplacedNeverFollowed)
{
    const std::string folder = m_root + "/save";
    const std::string outside = m_root + "/outside";
    std::filesystem::create_directories(outside);
    int n = 0;
    for (const auto& c : tvrtest::TakenCases()) {
        SCOPED_TRACE(c.name);
        const std::string name = "f" + std::to_string(++n) + ".bin";
        const std::string path = folder + "/" + name;
        const std::string target = outside + "/" + name;
        const int socket = tvrtest::TakeName(path, c.by, target);
        fd::TaskSaveFile file;
        int opened = -1;
        ASSERT_TRUE(tvrtest::ReturnsWithin([&] { opened = file.open(folder, name); },
                                           c.by == tvrtest::TakenBy::Fifo ? path : std::string()))
            << "open waited";
        ASSERT_EQ(opened, 0);
        ASSERT_EQ(file.write("picture", 7), 0);
        ASSERT_EQ(file.close(), 0);
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), std::filesystem::file_type::regular);
        EXPECT_EQ(readAll(path), "picture");
        EXPECT_TRUE(tvrtest::TargetUntouched(c.by, target)) << "written through the link";
        if (socket >= 0)
            ::close(socket);
    }

    // A link to a device is replaced too; a folder is refused.
    fd::TaskSaveFile file;
    tvrtest::MakeSpecial(folder + "/device.bin", tvrtest::SpecialKind::DeviceLink);
    ASSERT_EQ(file.open(folder, "device.bin"), 0);
    ASSERT_EQ(file.close(), 0);
    EXPECT_EQ(std::filesystem::symlink_status(folder + "/device.bin").type(), std::filesystem::file_type::regular);
    tvrtest::MakeSpecial(folder + "/folder.bin", tvrtest::SpecialKind::Folder);
    EXPECT_EQ(file.open(folder, "folder.bin"), EISDIR);
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(folder + "/folder.bin")));
}

TEST_F(TaskSaveFileTest, Failures)
{
    fd::TaskSaveFile file;
    EXPECT_EQ(file.open("", "x"), ENOENT) << "an empty folder can never be made";
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.write("x", 1), EBADF);

    std::ofstream(m_root + "/plain") << "a file, not a folder";
    EXPECT_NE(file.open(m_root + "/plain/sub", "x"), 0);
    EXPECT_NE(file.open(m_root, "missing/x"), 0);
}

}  // namespace
