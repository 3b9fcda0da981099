/*
 * Normalises each report's percentage, records or forgets the task's error, then fires the
 * delegate under a lock of its own.
 */
#include "DownloadReporter.h"

#include <algorithm>

void CDownloadReporter::Report(const std::string& name, int64_t total, int64_t done, double speed, int percent,
                               bool flag, ENUM_DOWNLOAD_STATUS status, int systemError) {
    percent = std::clamp(percent, 0, 100);
    // For example, 100 on a DOWNLOADING report goes out as 99; out-of-range values were clamped
    // first.
    if (status != DOWNLOAD_STATUS_FINISHED && percent == 100)
        percent = 99;
    {
        std::lock_guard<std::mutex> errors(m_errorLock);
        if (status == DOWNLOAD_STATUS_FAILED)
            m_errors[name] = systemError;
        else
            m_errors.erase(name);
    }
    // The error is stored before firing, so a listener that calls LastError sees it.
    std::lock_guard<std::mutex> guard(m_fireLock);
    m_delegate(name, total, done, speed, percent, flag, status);
}

int CDownloadReporter::LastError(const std::string& name) const {
    std::lock_guard<std::mutex> guard(m_errorLock);
    const auto it = m_errors.find(name);
    return it != m_errors.end() ? it->second : 0;
}
