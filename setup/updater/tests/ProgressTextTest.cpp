// The update window's progress figures: speed forms, once a second, the first
// display, the marker and a size of 0.
#include "ProgressText.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressText, SpeedForms) {
    const struct {
        uint64_t kbPerSecond;
        const wchar_t* text;
    } cases[] = {{1536, L"1.50MB/秒"}, {900, L"900KB/秒"}, {1024, L"1024KB/秒"}, {1025, L"1.00MB/秒"}, {0, L"0KB/秒"}};
    for (const auto& c : cases) {
        ProgressClock clock;
        ASSERT_TRUE(clock.Update(100, 0, 1 << 30, 400));
        const auto view = clock.Update(101, c.kbPerSecond * 1024, 1 << 30, 400);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->speed, c.text) << c.kbPerSecond;
    }
}

TEST(ProgressText, OnceASecondAndTheFirstDisplayShowsZero) {
    ProgressClock clock;
    // Calendar seconds: 50 MB over the seconds since 1970 is less than 1 KB/s.
    const int64_t now = 1'800'000'000;
    const auto first = clock.Update(now, 50 << 20, 100 << 20, 400);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->speed, L"0KB/秒");  // measured over the time since 0
    EXPECT_EQ(first->percentText, L"50%");
    EXPECT_EQ(first->total, L"总计100.00MB");
    EXPECT_EQ(first->downloaded, L"已下载50.00MB");
    EXPECT_FALSE(clock.Update(now, 60 << 20, 100 << 20, 400));
    EXPECT_FALSE(clock.Update(now - 1, 60 << 20, 100 << 20, 400));
    const auto next = clock.Update(now + 2, 70 << 20, 100 << 20, 400);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->speed, L"10.00MB/秒");
    EXPECT_EQ(next->barWidth, 280);
    // Fewer bytes than last shown (a download started again) is speed 0.
    const auto restarted = clock.Update(now + 3, 1 << 20, 100 << 20, 400);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(restarted->speed, L"0KB/秒");
}

TEST(ProgressText, TheMarkerAppearsAfterOnePercent) {
    const struct {
        uint64_t done;
        int percent;
        bool marker;
    } cases[] = {{0, 0, false}, {10, 1, false}, {19, 1, false}, {20, 2, true}, {1000, 100, true}, {5000, 100, true}};
    for (const auto& c : cases) {
        ProgressClock clock;
        const auto view = clock.Update(1, c.done, 1000, 400);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->percent, c.percent) << c.done;
        EXPECT_EQ(view->showMarker, c.marker) << c.done;
    }
}

TEST(ProgressText, ASizeOfZeroShowsZeroPercentAndNoBar) {
    ProgressClock clock;
    const auto view = clock.Update(5, 123456, 0, 400);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->percentText, L"0%");
    EXPECT_EQ(view->barWidth, 0);
    EXPECT_FALSE(view->showMarker);
    EXPECT_EQ(view->total, L"总计0.00MB");
    // Sizes past 4 GiB.
    ProgressClock big;
    const auto large = big.Update(5, 3ull << 32, 4ull << 32, 400);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->percent, 75);
}

}  // namespace
