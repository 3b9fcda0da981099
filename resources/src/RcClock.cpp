/*
 * Builds the production clock: wall seconds from std::time and a millisecond tick from
 * steady_clock, cut to 32 bits so that it wraps.
 */
#include "RcClock.h"

#include <chrono>
#include <ctime>

namespace RcMgr {

RcClock RcClock::system()
{
    RcClock clock;
    clock.seconds = [] { return static_cast<int64_t>(std::time(nullptr)); };
    clock.tickMs = [] {
        using namespace std::chrono;
        return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
    return clock;
}

}  // namespace RcMgr
