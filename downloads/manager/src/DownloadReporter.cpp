#include "DownloadReporter.h"

#include <algorithm>

void CDownloadReporter::Report(const std::string& name, int64_t total, int64_t done, double speed, int percent,
                               bool flag, ENUM_DOWNLOAD_STATUS status) {
    percent = std::clamp(percent, 0, 100);
    if (status != DOWNLOAD_STATUS_FINISHED && percent == 100)
        percent = 99;
    std::lock_guard<std::mutex> guard(m_fireLock);
    m_delegate(name, total, done, speed, percent, flag, status);
}
