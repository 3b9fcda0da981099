#pragma once
// Test support of the set-up programs (include path of TvrSetupTestSupport): a
// copied (not linked) installation in the test's sandbox HOME, running a
// set-up program as a child process, and a swap killed halfway.
//
//   auto inst = setuptest::MakeInstallation("inst", {"TvrUpdate", "libHttpPorter.so"});
//   int code = setuptest::Run(inst.bin / "TvrUpdate", {"|" + folder + "|"});
//
// The installation is $HOME/<name>: bin/ holds copies of the named files of the
// build's program folder ($TVR_BIN_DIR), fake_tvr as bin/TVR, and the root our
// install marker. One thread.
#include "setup/InstalledFiles.h"
#include "setup/StagedSwap.h"
#include "setup/SwapLock.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace setuptest {

namespace fs = std::filesystem;

struct Installation {
    fs::path root;
    fs::path bin;
};

inline fs::path Home() { return fs::path(std::getenv("HOME")); }
inline fs::path BuildBin() { return fs::path(std::getenv("TVR_BIN_DIR")); }

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The updater's program and the libraries it loads, as the build made them.
inline const std::vector<std::string> kUpdaterFiles = {"TvrUpdate", "libHttpPorter.so", "libTvrDuiLib.so",
                                                       "libTvrUpdateWindow.so", "libTvrChildReaper.so"};

// fakeTvr: the fake client's program file (the FAKE_TVR_PATH of the test), or
// empty when files brings the real TVR.
inline Installation MakeInstallation(const std::string& name, const std::vector<std::string>& files,
                                     const std::string& fakeTvr, bool marker = true) {
    Installation inst{Home() / name, Home() / name / "bin"};
    fs::remove_all(inst.root);
    fs::create_directories(inst.bin);
    for (const std::string& file : files) {
        const fs::path from = BuildBin() / file;
        if (fs::is_directory(from))
            fs::copy(from, inst.bin / file, fs::copy_options::recursive);
        else
            fs::copy_file(from, inst.bin / file);
    }
    if (!fakeTvr.empty())
        fs::copy_file(fakeTvr, inst.bin / "TVR");
    if (marker)
        WriteFile(inst.root / setup::kInstallMarkerName, "version=1.0.0.1\n");
    return inst;
}

// Waits until pred holds, at most ms.
inline bool WaitUntil(const std::function<bool()>& pred, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Starts program with args (and the test's environment); the pid, or -1.
inline pid_t Start(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, all[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Waits for pid at most ms; its exit code as the program returned it (signed
// 8-bit, so -1 reads -1), or -1000 when it did not end in time (it is then
// killed) or ended by a signal.
inline int Wait(pid_t pid, int ms = 60000) {
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, ms);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1000;
    }
    if (!WIFEXITED(status))
        return -1000;
    return static_cast<signed char>(WEXITSTATUS(status));
}

inline int Run(const fs::path& program, const std::vector<std::string>& args, int ms = 60000) {
    const pid_t pid = Start(program, args);
    return pid < 0 ? -1001 : Wait(pid, ms);
}

// A set-up program killed halfway through its swap: a child process swaps the
// files rels into the installation root (stage writes each new file at the
// path given) and is killed at the first point of the commit after which
// inPlace holds. True when it ended so.
inline bool KillSwapOnceInPlace(const fs::path& root, const std::vector<std::string>& rels,
                                const std::function<void(const std::string& rel, const fs::path& path)>& stage,
                                const std::function<bool()>& inPlace) {
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        std::unique_ptr<setup::SwapLock> lock;
        if (setup::SwapLock::Acquire(root.string(), 5000, lock) != setup::SwapLock::Result::Acquired)
            _exit(1);
        setup::StagedSwap swap(*lock);
        std::string why, path;
        if (!swap.Prepare(why))
            _exit(1);
        for (const std::string& rel : rels) {
            if (!swap.StagedFile(rel, path, why))
                _exit(1);
            stage(rel, path);
            swap.AddFile(rel);
        }
        setup::StagedSwap::SetStepHookForTests([inPlace](size_t) {
            if (inPlace())
                raise(SIGKILL);
        });
        swap.Commit(why);
        _exit(2);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// True when the program file at path may be executed by its owner.
inline bool Executable(const fs::path& path) {
    return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// An installation whose program bin/<name> can no longer start (its file lost
// its execute bits) and a swap of the build's program over it, killed once
// the new program folder is in place: the recovery at start puts the old
// folder back under a process started from the new one. True when it was so.
inline bool KillSwapOfAProgramThatCannotStartAgain(const Installation& inst, const std::string& name) {
    const fs::path program = inst.bin / name;
    fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
    return KillSwapOnceInPlace(
        inst.root, {"bin/" + name},
        [&name](const std::string&, const fs::path& path) {
            fs::copy_file(BuildBin() / name, path);
            fs::permissions(path, fs::perms::owner_all);
        },
        [program] { return Executable(program); });
}

// The pids a fake_tvr marker file lists ("pid N" lines), in order.
inline std::vector<pid_t> MarkerPids(const fs::path& marker) {
    std::vector<pid_t> pids;
    std::istringstream in(ReadFile(marker));
    std::string word;
    while (in >> word)
        if (word == "pid") {
            pid_t pid = 0;
            in >> pid;
            pids.push_back(pid);
        }
    return pids;
}

}  // namespace setuptest
