#pragma once
// Fires progress reports into the service's OnDownloadInfoUpdate delegate.
// Both engines' workers may run at the same time (Start(0), then Start(1)),
// and the delegate has no lock of its own: reports are serialised here.
#include "ITvrDownloadMgr.h"

#include <mutex>
#include <string>

class CDownloadReporter {
public:
    explicit CDownloadReporter(DownloadInfoDelegate& delegate) : m_delegate(delegate) {}

    // Called on a worker thread. A report that is not finished never carries
    // 100 percent: listeners take 100 as the end of the download.
    void Report(const std::string& name, int64_t total, int64_t done, double speed, int percent, bool flag,
                ENUM_DOWNLOAD_STATUS status);

private:
    DownloadInfoDelegate& m_delegate;
    std::mutex m_fireLock;  // held while the listeners run
};
