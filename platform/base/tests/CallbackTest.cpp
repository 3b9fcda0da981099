// Util::Callback: calls its one listener, does nothing without one, and lets a
// listener replace or clear the callback that is calling it.
#include "util/Callback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(CallbackTest, CallsTheListenerSetLastAndNothingOnceCleared) {
    Util::Callback<void(int, const std::string&)> callback;
    EXPECT_FALSE(callback);
    callback(1, "before any listener");  // must neither throw nor crash

    Lines seen;
    callback.set([&seen](int n, const std::string& text) { seen.push_back("first " + std::to_string(n) + text); });
    callback.set([&seen](int n, const std::string& text) { seen.push_back("second " + std::to_string(n) + text); });
    EXPECT_TRUE(callback);
    callback(2, "!");
    callback.clear();
    EXPECT_FALSE(callback);
    callback(3, "after clear");
    EXPECT_EQ(seen, (Lines{"second 2!"}));
}

// The listener's own state (here a shared string) must outlive its call even
// when the listener drops it: under AddressSanitizer a callback that ran the
// stored listener in place would read freed memory below.
TEST(CallbackTest, AListenerMayClearOrReplaceTheCallbackThatCallsIt) {
    struct Case {
        const char* name;
        bool replace;
    };
    for (const Case c : {Case{"clear", false}, Case{"replace", true}}) {
        SCOPED_TRACE(c.name);
        Util::Callback<void()> callback;
        Lines seen;
        auto label = std::make_shared<std::string>("own state of the first listener");
        callback.set([&callback, &seen, label, replace = c.replace] {
            if (replace)
                callback.set([&seen] { seen.push_back("replacement"); });
            else
                callback.clear();
            seen.push_back(*label);
        });
        label.reset();  // the listener now holds the only reference
        callback();
        callback();
        EXPECT_EQ(seen, c.replace ? (Lines{"own state of the first listener", "replacement"})
                                  : (Lines{"own state of the first listener"}));
    }
}

}  // namespace
