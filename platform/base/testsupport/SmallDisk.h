#pragma once
// Small file systems of a test's own: tmpfs mounts of a chosen size that only
// the test program sees, for downloads that meet a disk that fills up.
//
// Header only. The program's main() calls SmallDisk::EnterPrivateMounts while
// it has one thread (a process with more cannot get a mount namespace of its
// own); afterwards any thread may mount and unmount disks, which exist only
// inside that namespace and go with it. Without the privilege for it (CI runs
// as root) no disk can be made and tests skip.
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tvrtest {

class SmallDisk {
public:
    // Moves the program into a mount namespace of its own; false when it
    // cannot (no privilege, or threads already run).
    static bool EnterPrivateMounts() {
        available() = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return available();
    }

    // Mounts a tmpfs of bytes at a new temporary folder; path() is empty when
    // it could not be made.
    explicit SmallDisk(int64_t bytes) {
        if (!available())
            return;
        char pattern[] = "/tmp/tvr-smalldisk-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", pattern, "tmpfs", 0, options.c_str()) != 0) {
            ::rmdir(pattern);
            return;
        }
        m_path = pattern;
    }
    ~SmallDisk() {
        if (m_path.empty())
            return;
        ::umount2(m_path.c_str(), MNT_DETACH);
        ::rmdir(m_path.c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::string& path() const { return m_path; }

    // Fills what is left of the disk with one file, as another program
    // writing there would; true when the disk is full afterwards.
    bool fill() const {
        FILE* out = std::fopen((m_path + "/filler").c_str(), "ab");
        if (!out)
            return false;
        std::vector<char> chunk(64 << 10, 'x');
        bool full = false;
        while (!full) {
            const size_t written = std::fwrite(chunk.data(), 1, chunk.size(), out);
            full = written < chunk.size() || std::fflush(out) != 0;
        }
        // What no whole chunk fitted into, a byte at a time.
        while (std::fputc('x', out) != EOF && std::fflush(out) == 0) {
        }
        std::fclose(out);
        struct statvfs fs {};
        return ::statvfs(m_path.c_str(), &fs) == 0 && fs.f_bavail == 0;
    }

private:
    static bool& available() {
        static bool entered = false;
        return entered;
    }

    std::string m_path;
};

}  // namespace tvrtest
