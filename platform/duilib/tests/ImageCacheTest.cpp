// The decoded pictures of a paint manager: what no control holds stays within
// the recent bound whichever call let it go.
#include "ImageCache.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::unique_ptr<DuiLib::TImageInfo> Picture()
{
    auto info = std::make_unique<DuiLib::TImageInfo>();
    info->image = QImage(50, 20, QImage::Format_ARGB32_Premultiplied);
    info->image.fill(0);
    return info;
}

// Two controls show the same rotating banner: each draws every picture of it
// in turn, so each one's oldest picture past its share goes to the recent list
// at a lookup as well as at an addition. The list never grows past its bound.
TEST(ImageCacheTest, TheRecentListStaysWithinItsBoundWhicheverCallLetsAPictureGo)
{
    const size_t pictureBytes = static_cast<size_t>(Picture()->image.sizeInBytes());
    const size_t bound = 2 * pictureBytes;
    DuiLib::ImageCache cache(bound);
    const int first = 1, second = 2;
    for (int i = 0; i < 3 * static_cast<int>(DuiLib::ImageCache::kPicturesPerUser); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        const std::wstring key = L"banner/" + std::to_wstring(i) + L".png";
        ASSERT_EQ(cache.Find(key, &first), nullptr);
        ASSERT_NE(cache.Add(key, Picture(), &first), nullptr);
        EXPECT_LE(cache.RecentBytes(), bound);
        ASSERT_NE(cache.Find(key, &second), nullptr) << "the other control finds it decoded";
        EXPECT_LE(cache.RecentBytes(), bound);
        // Both controls' pictures stay, and only they and the bound's worth.
        EXPECT_LE(cache.Bytes(), DuiLib::ImageCache::kPicturesPerUser * pictureBytes + bound);
    }
    // Once both controls let go, what is left is the bound's worth.
    cache.Release(&first);
    cache.Release(&second);
    EXPECT_EQ(cache.Bytes(), bound);
}

}  // namespace
