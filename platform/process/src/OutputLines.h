#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace Platform {

// Passes whole lines of a watched child's output on, up to
// ProcessSpawner::kMaxWatchedOutput bytes in all; what is past it is dropped,
// and noted once. Used by one thread at a time.
class OutputLines {
public:
    explicit OutputLines(std::function<void(const std::string& line)> onLine);

    void Add(const char* data, size_t size);
    // The child is gone: a last line without its end is passed on too.
    void Finish();

private:
    void Pass(const std::string& line);
    void Cut();

    std::function<void(const std::string& line)> m_onLine;
    std::string m_pending;
    size_t m_kept = 0;
    bool m_cut = false;
};

}  // namespace Platform
