#pragma once
// Things that are not regular files, put under a store's name, for tests of
// readers that must refuse them without ever waiting: a FIFO nobody writes, a
// listening Unix socket, a link to an endless character device and a folder;
// and what may take the name of a file a writer makes (TakeName).
//
// Header only. MakeSpecial is called on the test's thread; ReturnsWithin runs a
// reader on a thread of its own and, when the reader hangs, frees it by opening
// the FIFO for writing (so a failing test ends instead of hanging), then reports
// the hang.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tvrtest {

enum class SpecialKind { Fifo, Socket, DeviceLink, Folder };

struct SpecialCase {
    SpecialKind kind;
    const char* name;
};

inline std::vector<SpecialCase> SpecialCases() {
    return {{SpecialKind::Fifo, "a FIFO"},
            {SpecialKind::Socket, "a socket"},
            {SpecialKind::DeviceLink, "a link to /dev/zero"},
            {SpecialKind::Folder, "a folder"}};
}

// Puts kind at path (whatever was there goes). The socket's descriptor is
// returned (to be closed by the caller, ~-1 for the others): it keeps a
// listener, as a live service's socket would have.
inline int MakeSpecial(const std::filesystem::path& path, SpecialKind kind) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    std::filesystem::create_directories(path.parent_path(), ec);
    switch (kind) {
    case SpecialKind::Fifo:
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        return -1;
    case SpecialKind::Socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string p = path.string();
        EXPECT_LT(p.size(), sizeof addr.sun_path) << "socket path too long: " << p;
        std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
        ::listen(fd, 1);
        return fd;
    }
    case SpecialKind::DeviceLink:
        std::filesystem::create_symlink("/dev/zero", path, ec);
        EXPECT_FALSE(ec) << ec.message();
        return -1;
    case SpecialKind::Folder:
        std::filesystem::create_directory(path, ec);
        EXPECT_FALSE(ec) << ec.message();
        return -1;
    }
    return -1;
}

// What may take the name of a file the client writes, for tests of writers
// that must put a file of their own there without opening or following it: a
// FIFO nobody reads (an open for writing would wait), a listening socket, and
// links to a missing file and to a file outside (either would be written
// through).
enum class TakenBy {
    Fifo,
    Socket,
    DanglingLink,
    LinkToAFileOutside,
    // Only in LogNameCases:
    HardLinkToAFileOutside,
    LinkToAFifo,
    Folder,
    DeviceLink,
};

struct TakenCase {
    TakenBy by;
    const char* name;
};

inline std::vector<TakenCase> TakenCases() {
    return {{TakenBy::Fifo, "a FIFO"},
            {TakenBy::Socket, "a socket"},
            {TakenBy::DanglingLink, "a link to a missing file"},
            {TakenBy::LinkToAFileOutside, "a link to a file outside"}};
}

// What may take the name of a file a program appends to (a log), which must
// neither wait on it nor write, cut or re-mode anything through it: the
// cases of TakenCases, a hard link to the user's file (another name of the
// same file), a link to a FIFO nobody reads, a folder and a link to a device.
inline std::vector<TakenCase> LogNameCases() {
    std::vector<TakenCase> cases = TakenCases();
    cases.push_back({TakenBy::HardLinkToAFileOutside, "a hard link to a file outside"});
    cases.push_back({TakenBy::LinkToAFifo, "a link to a FIFO"});
    cases.push_back({TakenBy::Folder, "a folder"});
    cases.push_back({TakenBy::DeviceLink, "a link to /dev/zero"});
    return cases;
}

// The text and mode of the file outside that a link points at.
inline const char* const kOutsideText = "the user's own file";
inline constexpr mode_t kOutsideMode = 0644;

// Puts by at path; a link points at target, which for LinkToAFileOutside and
// HardLinkToAFileOutside is written with kOutsideText and given kOutsideMode,
// and for LinkToAFifo is a FIFO (made when missing: a table may put the same
// target under several names). The socket's descriptor is returned
// (to be closed by the caller), else -1.
inline int TakeName(const std::filesystem::path& path, TakenBy by, const std::filesystem::path& target) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    const auto writeOutside = [&] {
        std::FILE* file = std::fopen(target.c_str(), "w");
        EXPECT_NE(file, nullptr) << target;
        if (file) {
            std::fputs(kOutsideText, file);
            std::fclose(file);
        }
        ::chmod(target.c_str(), kOutsideMode);
    };
    switch (by) {
    case TakenBy::Fifo: return MakeSpecial(path, SpecialKind::Fifo);
    case TakenBy::Socket: return MakeSpecial(path, SpecialKind::Socket);
    case TakenBy::Folder: return MakeSpecial(path, SpecialKind::Folder);
    case TakenBy::DeviceLink: return MakeSpecial(path, SpecialKind::DeviceLink);
    case TakenBy::HardLinkToAFileOutside:
        writeOutside();
        EXPECT_EQ(::link(target.c_str(), path.c_str()), 0) << path << ": " << std::strerror(errno);
        return -1;
    case TakenBy::LinkToAFifo:
        if (!std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
            EXPECT_EQ(::mkfifo(target.c_str(), 0600), 0) << std::strerror(errno);
        }
        std::filesystem::create_symlink(target, path, ec);
        EXPECT_FALSE(ec) << ec.message();
        return -1;
    case TakenBy::LinkToAFileOutside:
        writeOutside();
        [[fallthrough]];
    case TakenBy::DanglingLink:
        std::filesystem::create_symlink(target, path, ec);
        EXPECT_FALSE(ec) << ec.message();
        return -1;
    }
    return -1;
}

// Whether what a link of TakeName points at is as it was: a missing file still
// missing, the file outside with its own text and mode, the FIFO a FIFO.
inline bool TargetUntouched(TakenBy by, const std::filesystem::path& target) {
    std::error_code ec;
    if (by == TakenBy::DanglingLink)
        return !std::filesystem::exists(std::filesystem::symlink_status(target, ec));
    struct stat st {};
    if (by == TakenBy::LinkToAFifo)
        return ::lstat(target.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    if (by != TakenBy::LinkToAFileOutside && by != TakenBy::HardLinkToAFileOutside)
        return true;
    if (::stat(target.c_str(), &st) != 0 || (st.st_mode & 07777) != kOutsideMode)
        return false;
    std::FILE* file = std::fopen(target.c_str(), "r");
    if (!file)
        return false;
    char text[64] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    return std::string(text, n) == kOutsideText;
}

// The FIFO a writer stuck on what took the name waits at, for ReturnsWithin.
inline std::filesystem::path FifoOf(TakenBy by, const std::filesystem::path& path,
                                    const std::filesystem::path& target) {
    if (by == TakenBy::Fifo)
        return path;
    if (by == TakenBy::LinkToAFifo)
        return target;
    return {};
}

// Runs read on a thread of its own; true when it returned within limit. A
// reader stuck on the FIFO at fifo (may be empty) is freed by a writer, a
// writer stuck there by a reader, and one stuck reading an endless device is
// left to the caller's limit.
inline bool ReturnsWithin(const std::function<void()>& read, const std::filesystem::path& fifo,
                          std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::packaged_task<void()> task(read);
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    const bool returned = done.wait_for(limit) == std::future_status::ready;
    int reader = -1;
    if (!returned && !fifo.empty()) {
        // Opening the other end lets a blocked open or read go on, so the
        // worker ends and the test can report the hang. The reader stays open
        // until then: a freed writer's write then goes into the pipe, not into
        // a SIGPIPE.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (returned || done.wait_for(limit) == std::future_status::ready)
        worker.join();
    else
        worker.detach();  // still stuck: the test has failed anyway
    if (reader >= 0)
        ::close(reader);
    return returned;
}

}  // namespace tvrtest
