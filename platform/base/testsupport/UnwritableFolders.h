#pragma once
// Download folders that cannot be written, each for its own reason: one on a
// read-only file system (EROFS), one of another user (EACCES) and one on a
// file system of 1 MiB (ENOSPC once it is full).
//
// Header only. The file systems exist only in the test program's own mount
// namespace, made while the program has one thread (a process with more
// cannot have a mount namespace of its own): the program's main() runs its
// tests through RunTests. A test skips what could not be made. The other
// user's folder is refused to root only without root's right to override
// file permissions: code under test that must meet it runs inside a
// WithoutFileOverride.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tvrtest {

class UnwritableFolders {
public:
    struct Folder {
        const char* what;
        std::string path;  // empty when it could not be made here
        int error;         // what writing into it fails with
    };

    // The test program's main(): makes the folders, runs the tests, removes
    // the folders.
    static int RunTests(int argc, char** argv) {
        Prepare();
        ::testing::InitGoogleTest(&argc, argv);
        const int result = RUN_ALL_TESTS();
        Remove();
        return result;
    }

    // Every kind, in the order read-only, another user's, full.
    static std::vector<Folder> All() {
        return {{"a read-only file system", folder(EROFS), EROFS},
                {"another user's folder", folder(EACCES), EACCES},
                {"a full file system", folder(ENOSPC), ENOSPC}};
    }

private:
    // Makes the folders under a new temporary folder.
    static void Prepare() {
        char pattern[] = "/tmp/tvr-unwritable-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        base() = pattern;
        const std::string others = base() + "/others";
        // Another user's folder that everyone may read: "nobody" (65534).
        if (::mkdir(others.c_str(), 0755) == 0 && ::chown(others.c_str(), 65534, 65534) == 0)
            folder(EACCES) = others;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        const std::string readOnly = base() + "/readonly";
        if (::mkdir(readOnly.c_str(), 0755) == 0 &&
            ::mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=1m") == 0)
            folder(EROFS) = readOnly;
        const std::string full = base() + "/full";
        if (::mkdir(full.c_str(), 0755) == 0 && ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m") == 0)
            folder(ENOSPC) = full;
    }

    // Unmounts and removes what Prepare made.
    static void Remove() {
        if (base().empty())
            return;
        for (int error : {EROFS, ENOSPC})
            if (!folder(error).empty())
                ::umount2(folder(error).c_str(), MNT_DETACH);
        std::error_code ec;
        std::filesystem::remove_all(base(), ec);
    }

    static std::string& base() {
        static std::string path;
        return path;
    }
    static std::string& folder(int error) {
        static std::string readOnly, others, full;
        return error == EROFS ? readOnly : error == EACCES ? others : full;
    }
};

// While it lives, the calling thread has no right to override file
// permissions (as a process of an ordinary user has none), and every thread
// it starts meanwhile keeps that for good. Only the calling thread's own
// rights change: the raw call, not the C library's, which would change every
// thread's.
class WithoutFileOverride {
public:
    WithoutFileOverride() {
        if (!read(m_saved))
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        for (int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            reduced[right / 32].effective &= ~(1u << (right % 32));
        m_changed = write(reduced);
    }
    ~WithoutFileOverride() {
        if (m_changed)
            write(m_saved);
    }
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

private:
    static bool read(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    static bool write(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    __user_cap_data_struct m_saved[2] = {};
    bool m_changed = false;
};

}  // namespace tvrtest
