#pragma once
// Test support (target TvrBaseTestSupport): waiting on a condition another
// thread or process brings about, instead of sleeping a fixed time.
#include <chrono>
#include <thread>

namespace tvrtest {

// Asks pred every interval until it holds (true) or limit has passed and it
// still does not (false). pred is asked once more after the limit, so a
// condition met during the last sleep counts.
template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit, std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return pred();
        std::this_thread::sleep_for(interval);
    }
    return true;
}

}  // namespace tvrtest
