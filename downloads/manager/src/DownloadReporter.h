#pragma once
// Fires progress reports into the service's OnDownloadInfoUpdate delegate.
// Both engines' workers may run at the same time (Start(0), then Start(1)),
// and the delegate has no lock of its own: reports are serialised here. The
// reporter also keeps why each failed task failed, for TaskError.
#include "ITvrDownloadMgr.h"

#include <map>
#include <mutex>
#include <string>

class CDownloadReporter {
public:
    explicit CDownloadReporter(DownloadInfoDelegate& delegate) : m_delegate(delegate) {}

    // Called on a worker thread. A report that is not finished never carries
    // 100 percent: listeners take 100 as the end of the download. A failed
    // report keeps systemError (errno, 0 for none) under name before it is
    // fired; any other report forgets it.
    void Report(const std::string& name, int64_t total, int64_t done, double speed, int percent, bool flag,
                ENUM_DOWNLOAD_STATUS status, int systemError = 0);
    // The error kept for name, 0 for none. Any thread.
    int LastError(const std::string& name) const;

private:
    DownloadInfoDelegate& m_delegate;
    std::mutex m_fireLock;  // held while the listeners run
    mutable std::mutex m_errorLock;     // guards m_errors only; never held while listeners run
    std::map<std::string, int> m_errors;  // failed task name -> its error
};
