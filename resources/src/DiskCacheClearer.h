#pragma once
// Deletes the cached files of one folder that have not been used for 7 days
// before the controller started. A file's last use is the later of its access and
// modification times, so a file system mounted without access times (where the
// access time stays at creation) does not lose files that were just written.
//
// Only folders whose path holds a "/Cache/" component are touched; sub-folders
// and everything but regular files are left alone. Any thread; deletion failures
// are ignored.
#include <cstdint>
#include <string>

namespace RcMgr {

class DiskCacheClearer {
public:
    static constexpr int64_t kMaxAgeSeconds = 7 * 24 * 3600;

    // startSeconds: the controller's start (seconds since 1970).
    explicit DiskCacheClearer(int64_t startSeconds) : m_ageLimit(startSeconds - kMaxAgeSeconds) {}

    void clearFolder(const std::wstring& folder) const;
    int64_t ageLimit() const { return m_ageLimit; }

private:
    const int64_t m_ageLimit;  // files last used before this (seconds since 1970) go
};

}  // namespace RcMgr
