#pragma once
// Test support (target TvrBaseTestSupport): a FIFO that a child process or a
// callback waits on, by reading it, until the test lets it go on.
#include "WaitUntil.h"

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tvrtest {

class FifoGate {
public:
    // Makes the FIFO at path (a fresh name); ok() says whether it was made.
    explicit FifoGate(std::string path) : m_path(std::move(path)), m_made(::mkfifo(m_path.c_str(), 0600) == 0) {}
    ~FifoGate() { ::unlink(m_path.c_str()); }
    FifoGate(const FifoGate&) = delete;
    FifoGate& operator=(const FifoGate&) = delete;

    bool ok() const { return m_made; }
    const std::string& path() const { return m_path; }

    // Once a reader waits on the gate, writes a line and closes it: the
    // reader reads that line and then its end. False when no reader came
    // within a minute.
    bool Open() const {
        return WaitUntil(
            [&] {
                const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0)
                    return false;
                [[maybe_unused]] const ssize_t wrote = ::write(fd, "\n", 1);
                ::close(fd);
                return true;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(5));
    }

private:
    std::string m_path;
    bool m_made;
};

}  // namespace tvrtest
