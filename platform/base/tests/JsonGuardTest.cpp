// The guarded JSON parse: texts within the limits parse as the reader parses
// them; texts that would exhaust the stack or the memory are refused before the
// reader sees them, and nothing the reader throws escapes.
#include "util/JsonGuard.h"

#include <gtest/gtest.h>

using Util::JsonGuard;
using Util::JsonLimits;

namespace {

std::string Nested(size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

std::string Repeated(const std::string& element, size_t count) {
    std::string text = "[";
    for (size_t i = 0; i < count; ++i)
        text += (i ? "," : "") + element;
    return text + "]";
}

TEST(JsonGuard, TextsAgainstTheLimits) {
    const JsonLimits limits;  // 64 levels, 250,000 values
    struct Case {
        const char* what;
        std::string text;
        bool parsed;
        const char* reason;  // part of the error when refused
    } cases[] = {
        {"a reply", R"({"code":1,"data":{"list":[{"a":"x,[{"}]}})", true, ""},
        {"at the depth limit", Nested(64), true, ""},
        {"one level over", Nested(65), false, "levels of nesting"},
        {"the version check's 1,001 levels", "{\"code\":" + Nested(1001, '[', ']') + "}", false, "levels of nesting"},
        {"100,000 levels of objects", std::string(100000, '{'), false, "levels of nesting"},
        {"brackets inside strings count for nothing", "[\"" + std::string(5000, '[') + "\"]", true, ""},
        {"an escaped quote keeps the string open", R"(["\"[[[[[[", 1])", true, ""},
        {"values at the limit", Repeated("0", 249999), true, ""},
        {"tiny elements over the limit", Repeated("0", 250000), false, "values"},
        {"empty objects over the limit", Repeated("{}", 130000), false, "values"},
        {"not JSON", "<html>", false, ""},
        {"cut off", R"({"code":1,"da)", false, ""},
        {"trailing text in strict mode", "{} {}", false, ""},
    };
    for (const Case& c : cases) {
        Json::Value value(7);
        std::string error;
        EXPECT_EQ(JsonGuard::Parse(c.text, value, error), c.parsed) << c.what << ": " << error;
        if (c.parsed) {
            EXPECT_TRUE(error.empty()) << c.what;
            EXPECT_FALSE(value.isNull()) << c.what;
        } else {
            EXPECT_TRUE(value.isNull()) << c.what;
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << c.what << ": one line for the log";
        }
    }
}

TEST(JsonGuard, SizeLimit) {
    JsonLimits limits;
    limits.maxBytes = 10;
    Json::Value value;
    std::string error;
    EXPECT_TRUE(JsonGuard::Parse("[1,2,3,4]", value, error, JsonGuard::Mode::Strict, limits));
    EXPECT_FALSE(JsonGuard::Parse("[1,2,3,4,5]", value, error, JsonGuard::Mode::Strict, limits));
    EXPECT_NE(error.find("bytes"), std::string::npos);
}

TEST(JsonGuard, LenientModeKeepsWhatWasRead) {
    Json::Value value;
    std::string error;
    EXPECT_TRUE(JsonGuard::Parse("// reply\n{\"a\": /* one */ 1} trailing", value, error, JsonGuard::Mode::Lenient));
    EXPECT_EQ(value["a"].asInt(), 1);
    EXPECT_TRUE(JsonGuard::Parse("17", value, error, JsonGuard::Mode::Lenient));
    EXPECT_EQ(value.asInt(), 17);

    EXPECT_FALSE(JsonGuard::Parse(R"({"a":1,"b":)", value, error, JsonGuard::Mode::Lenient));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(value["a"].asInt(), 1);

    // The limits hold in lenient mode too, and nothing is kept then.
    EXPECT_FALSE(JsonGuard::Parse("{\"a\":1,\"b\":" + Nested(100) + "}", value, error, JsonGuard::Mode::Lenient));
    EXPECT_TRUE(value.isNull());
}

}  // namespace
