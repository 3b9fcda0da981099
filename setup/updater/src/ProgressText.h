#pragma once
// The update window's progress display, as numbers and texts: what changes at
// most once a second when a block of the package arrives.
//
// Thread contract: a value type; the window keeps one on its own thread.
#include <cstdint>
#include <optional>
#include <string>

struct ProgressView {
    std::wstring speed;       // "1.50MB/秒" above 1024 KB/s, else "900KB/秒"
    std::wstring total;       // "总计%.2fMB"
    std::wstring downloaded;  // "已下载%.2fMB"
    std::wstring percentText; // "%d%%"
    int percent = 0;          // 0..100; 0 while the size is 0
    int barWidth = 0;         // pixels of the bar of trackWidth
    bool showMarker = false;  // once the percentage passes 1
};

class ProgressClock {
public:
    // The display for downloaded bytes d of size s at calendar second now, or
    // none when now is not later than the last display (at most one a second).
    // The first display measures its speed from time 0, so it shows 0KB/秒.
    std::optional<ProgressView> Update(int64_t now, uint64_t d, uint64_t s, int trackWidth);

private:
    int64_t m_lastTime = 0;
    uint64_t m_lastShown = 0;
};
