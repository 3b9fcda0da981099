// libswapgate.so: a slow step for the set-up programs' tests, preloaded
// (LD_PRELOAD) into a real program so that a test can hold it in the middle of
// its unpacking or its swap. With SWAPGATE_DIR set, every mkdir() and
// renameat2() on a path of a swap (".tvr-" in it) waits while the file
// "<dir>/gate-<call>" exists, after creating "<dir>/at-<call>" to say it got
// there. Built without sanitizers; the preloading test sets
// ASAN_OPTIONS=verify_asan_link_order=0 for the sanitized program.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

void Gate(const char* call, const char* path, const char* other = nullptr) {
    const char* dir = std::getenv("SWAPGATE_DIR");
    if (!dir || !((path && std::strstr(path, ".tvr-")) || (other && std::strstr(other, ".tvr-"))))
        return;
    const std::string gate = std::string(dir) + "/gate-" + call;
    if (!Exists(gate))
        return;
    const int fd = open((std::string(dir) + "/at-" + call).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
    const timespec pause{0, 10 * 1000 * 1000};
    while (Exists(gate))
        nanosleep(&pause, nullptr);
}

}  // namespace

extern "C" {

int mkdir(const char* path, mode_t mode) {
    using Real = int (*)(const char*, mode_t);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mkdir"));
    Gate("mkdir", path);
    return real(path, mode);
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags) {
    using Real = int (*)(int, const char*, int, const char*, unsigned int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "renameat2"));
    Gate("renameat2", oldpath, newpath);
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}
}
