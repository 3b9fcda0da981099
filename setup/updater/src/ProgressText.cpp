/*
 * Turns downloaded and total byte counts into the progress texts, percentage and bar width, at
 * most once for each later second, measuring speed since the previous display.
 */
#include "ProgressText.h"

#include <cwchar>

namespace {

std::wstring Format(const wchar_t* format, double value) {
    wchar_t buffer[100];
    std::swprintf(buffer, 100, format, value);
    return buffer;
}

}  // namespace

std::optional<ProgressView> ProgressClock::Update(int64_t now, uint64_t d, uint64_t s, int trackWidth) {
    if (now <= m_lastTime)
        return std::nullopt;
    const uint64_t delta = d >= m_lastShown ? d - m_lastShown : 0;
    // Bytes per second shifted by 10 give KB/s: 2,097,152 bytes over 2 seconds gives 1024, shown
    // as "1024KB/秒" because only speeds above 1024 switch to MB.
    const uint64_t speed = (delta / static_cast<uint64_t>(now - m_lastTime)) >> 10;
    m_lastTime = now;
    m_lastShown = d;

    ProgressView view;
    view.speed = speed > 1024 ? Format(L"%.2fMB/秒", static_cast<double>(speed) / 1024.0)
                              : Format(L"%.0fKB/秒", static_cast<double>(speed));
    view.total = Format(L"总计%.2fMB", static_cast<double>(s) / 1048576.0);
    view.downloaded = Format(L"已下载%.2fMB", static_cast<double>(d) / 1048576.0);
    // A size of 0 has no percentage: 0 % and no bar.
    if (s > 0) {
        // 128 bits keep d*100 from overflowing; d 150 of s 200 gives 75, and with a 400-pixel
        // track a bar of 300.
        const unsigned __int128 p = static_cast<unsigned __int128>(d) * 100 / s;
        view.percent = p > 100 ? 100 : static_cast<int>(p);
    }
    wchar_t text[10];
    std::swprintf(text, 10, L"%d%%", view.percent);
    view.percentText = text;
    view.barWidth = trackWidth > 0 ? view.percent * trackWidth / 100 : 0;
    view.showMarker = view.percent > 1;
    return view;
}
