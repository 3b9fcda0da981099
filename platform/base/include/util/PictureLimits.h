#pragma once
// The bounds of a picture that comes from outside the program's own skin (a
// game's picture from the platform, a file of the user's folders): larger ones
// are refused before they are stored or decoded, so a hostile address can
// neither fill the disk nor make the user-interface thread allocate without end.
#include <cstdint>

namespace Util::PictureLimits {

// Bytes of a picture file, on the wire and on disk. A game's picture is about
// 100 KB; a few megabytes leave room for any honest one.
inline constexpr uint64_t kMaxFileBytes = 8ull << 20;
// Pixels a picture may declare, checked before it is decoded: 2048 × 2048 is
// 16 MiB at four bytes a pixel (a game's picture is 240 × 110, the largest
// picture of the skin 510 × 360).
inline constexpr uint64_t kMaxPixels = 2048ull * 2048ull;

// Whether declared dimensions are worth decoding (false for none or too many).
inline constexpr bool DimensionsFit(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= kMaxPixels;
}

}  // namespace Util::PictureLimits
