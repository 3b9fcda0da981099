#pragma once
// The clocks of the resource manager, replaceable so that expiry, cleaning and
// the idle cadence can be tested without waiting.
#include <cstdint>
#include <functional>

namespace RcMgr {

struct RcClock {
    // Wall-clock seconds since 1970 (record ages, the clean time, file ages).
    std::function<int64_t()> seconds;
    // A 32-bit millisecond tick that wraps (the load thread's idle cadence).
    std::function<uint32_t()> tickMs;

    static RcClock system();
};

}  // namespace RcMgr
