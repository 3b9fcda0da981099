// Reply objects: the getters' results for every kind of value, and replies that
// are not what they should be (not JSON, cut off, nested too deep, huge).
#include "tolvaren/ParsingObject.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using tolvaren::ParsingObject;

namespace {

TEST(ParsingObject, TypicalReply) {
    ParsingObject reply("{\"code\":0,\"msg\":\"ok\",\"data\":{\"sid\":\"42\"}}");
    ASSERT_TRUE(reply.isUseable());
    EXPECT_EQ(0, reply.getSubNumbericByKey("code"));
    EXPECT_EQ("ok", reply.getSubStringByKey("msg"));
    auto data = reply.getSubObjectByKey("data");
    ASSERT_TRUE(data);
    EXPECT_EQ("42", data->getSubStringByKey("sid"));
    // By key, a string holding digits converts when read as a number, so "42" gives 42; by index
    // it does not (see ArraysAndMemberOrder).
    EXPECT_EQ(42, data->getSubNumbericByKey("sid"));
    EXPECT_STREQ("", data->getOriginString()) << "a sub-object has no text of its own";
    // Counts only the top-level members: code, msg and data.
    EXPECT_EQ(3u, reply.getSubCounts());
    // A parse without error leaves the message empty rather than null.
    EXPECT_STREQ("", reply.getErrorMessage());
}

TEST(ParsingObject, EmptyAndNonJsonTexts) {
    ParsingObject empty("");
    // Empty text is not usable, yet it is no parse error: the message and the kept text both stay
    // empty.
    EXPECT_FALSE(empty.isUseable());
    EXPECT_STREQ("", empty.getErrorMessage());
    EXPECT_STREQ("", empty.getOriginString());
    ParsingObject null(static_cast<const char*>(nullptr));
    // A null pointer is taken like an empty text.
    EXPECT_FALSE(null.isUseable());

    const char* page = "<html><body><h1>502 Bad Gateway</h1></body></html>";
    ParsingObject html(page);
    EXPECT_FALSE(html.isUseable());
    // A failed parse keeps the original text, so the server's answer is still there for the
    // caller.
    EXPECT_STREQ(page, html.getOriginString());
    const std::string error = html.getErrorMessage();
    EXPECT_NE(std::string::npos, error.find("Line 1, Column 1")) << error;
    EXPECT_EQ("", html.getSubStringByKey("code"));
    // After a failed parse the getters give empty results: no string and no members.
    EXPECT_EQ(0u, html.getSubCounts());
}

TEST(ParsingObject, TextCutOffKeepsWhatWasRead) {
    ParsingObject cut("{\"code\":200,\"msg\":\"ok\",\"data\":{\"sid\":\"4");
    // Cut off inside a nested string, the text still counts as usable. The members completed
    // before the break keep their values, while the error message is set as well.
    EXPECT_TRUE(cut.isUseable());
    EXPECT_EQ(200, cut.getSubNumbericByKey("code"));
    EXPECT_EQ("ok", cut.getSubStringByKey("msg"));
    EXPECT_NE(std::string(""), cut.getErrorMessage());
}

TEST(ParsingObject, CommentsAndAnyRootValue) {
    ParsingObject commented("// reply\n{\"a\": /* one */ 1}");
    EXPECT_TRUE(commented.isUseable());
    EXPECT_EQ(1, commented.getSubNumbericByKey("a"));
    ParsingObject number("17");
    EXPECT_TRUE(number.isUseable());
    // The root need not be an object; a bare number or string is usable and is read with
    // asANumberic or asAString.
    EXPECT_EQ(17, number.asANumberic());
    ParsingObject text("\"x\"");
    EXPECT_EQ("x", text.asAString());
    ParsingObject nullRoot("null");
    // A null root counts as not usable.
    EXPECT_FALSE(nullRoot.isUseable());
}

TEST(ParsingObject, DeeplyNestedTextIsRefusedWithoutCrashing) {
    // 64 is the deepest nesting allowed and 65 the first refused; 1001 and 200000 check that far
    // deeper text ends in an error rather than a crash.
    for (size_t depth : {64u, 65u, 1001u, 200000u}) {
        const std::string text = std::string(depth, '[') + std::string(depth, ']');
        ParsingObject deep(text.c_str());
        if (depth <= 64) {
            EXPECT_TRUE(deep.isUseable()) << depth;
            // Only the outer array is counted: it holds one element, the next array in.
            EXPECT_EQ(1u, deep.getSubCounts());
        } else {
            EXPECT_FALSE(deep.isUseable()) << depth;
            // The refusal names nesting in its message.
            EXPECT_NE(std::string::npos, std::string(deep.getErrorMessage()).find("nesting")) << depth;
        }
    }
}

TEST(ParsingObject, HugeReplyParses) {
    std::string text = "{\"list\":[";
    // One array of 50000 small objects, to show that size alone is no reason to refuse.
    const int count = 50000;
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + std::string("{\"gameID\":") + std::to_string(i) + ",\"name\":\"game\"}";
    text += "]}";
    ParsingObject huge(text.c_str());
    ASSERT_TRUE(huge.isUseable());
    auto list = huge.getSubObjectByKey("list");
    ASSERT_TRUE(list);
    EXPECT_EQ(static_cast<unsigned>(count), list->getSubCounts());
    // The last element, index 49999, holds gameID 49999, so nothing was dropped or reordered.
    EXPECT_EQ(count - 1, list->getSubObjectByIndex(count - 1)->getSubNumbericByKey("gameID"));
}

// What a reply may cost is bounded by its values, not only its bytes: 32 MB of
// "0," would make 16 million values, over a gigabyte once parsed.
TEST(ParsingObject, RepliesOfTooManyValuesAreRefused) {
    // 300000 elements, either numbers or empty objects, go past the bound on values although the
    // text stays under a megabyte ("0," comes to about 600 KB). The refusal message names values.
    for (const char* element : {"0", "{}"}) {
        std::string text = "[";
        for (int i = 0; i < 300000; ++i)
            text += (i ? "," : "") + std::string(element);
        text += "]";
        ParsingObject reply(text.c_str());
        EXPECT_FALSE(reply.isUseable()) << element;
        EXPECT_NE(std::string::npos, std::string(reply.getErrorMessage()).find("values")) << element;
    }
}

TEST(ParsingObject, SixtyFourBitIntegersStayExact) {
    ParsingObject reply(
        "{\"max\":9223372036854775807,\"min\":-9223372036854775808,\"big\":4294967297,"
        "\"over\":18446744073709551615,\"text\":\"  -9223372036854775807xyz\",\"neg\":-5,"
        "\"list\":[9007199254740993,-1]}");
    ASSERT_TRUE(reply.isUseable());
    EXPECT_EQ(INT64_MAX, reply.getSubNumbericByKey("max"));
    EXPECT_EQ(INT64_MIN, reply.getSubNumbericByKey("min"));
    EXPECT_EQ(4294967297LL, reply.getSubNumbericByKey("big"));
    // Read as text, an integer gives its exact digits rather than a rounded double.
    EXPECT_EQ("9223372036854775807", reply.getSubStringByKey("max"));
    EXPECT_EQ("-9223372036854775808", reply.getSubStringByKey("min"));
    // Above the signed range: the number clamps, its text stays exact.
    EXPECT_EQ(INT64_MAX, reply.getSubNumbericByKey("over"));
    EXPECT_EQ("18446744073709551615", reply.getSubStringByKey("over"));
    // A string is read as a number from its leading part: the blanks are skipped and the trailing
    // letters ignored.
    EXPECT_EQ(-9223372036854775807LL, reply.getSubNumbericByKey("text"));
    EXPECT_EQ(-5, reply.getSubNumbericByKey("neg"));
    auto list = reply.getSubObjectByKey("list");
    ASSERT_TRUE(list);
    // 9007199254740993 is 2^53 + 1, the first integer a double cannot hold, so an exact result
    // shows it never went through a double.
    EXPECT_EQ(9007199254740993LL, list->getSubNumbericByIndex(0)) << "beyond a double's precision";
    EXPECT_EQ(-1, list->getSubNumbericByIndex(1));
    EXPECT_EQ("9007199254740993", list->getSubStringByIndex(0));
}

TEST(ParsingObject, RealsBooleansAndConversions) {
    ParsingObject reply("{\"n\":2.5,\"i\":3,\"b\":true,\"f\":false,\"neg\":-2.9,\"huge\":1e300,\"s\":\"abc\","
                        "\"e\":\"\",\"arr\":[],\"obj\":{\"k\":1}}");
    EXPECT_DOUBLE_EQ(2.5, reply.getSubDoubleByKey("n"));
    // A real read as text or as an integer is cut to its integer part, so 2.5 gives "2" and 2.
    EXPECT_EQ("2", reply.getSubStringByKey("n"));
    EXPECT_EQ(2, reply.getSubNumbericByKey("n"));
    EXPECT_DOUBLE_EQ(0.0, reply.getSubDoubleByKey("i")) << "an integer is no real";
    EXPECT_TRUE(reply.getSubBooleanByKey("b"));
    EXPECT_EQ("1", reply.getSubStringByKey("b"));
    EXPECT_EQ(1, reply.getSubNumbericByKey("b"));
    EXPECT_FALSE(reply.getSubBooleanByKey("f"));
    EXPECT_FALSE(reply.getSubBooleanByKey("i")) << "only a boolean member is read as one";
    EXPECT_EQ(-2, reply.getSubNumbericByKey("neg")) << "truncated toward zero";
    // A real beyond the int64 range clamps, so 1e300 gives INT64_MAX.
    EXPECT_EQ(INT64_MAX, reply.getSubNumbericByKey("huge"));
    // By key, a string without a leading number reads as 0.
    EXPECT_EQ(0, reply.getSubNumbericByKey("s"));
    EXPECT_EQ("", reply.getSubStringByKey("arr"));
    // Arrays and objects have no text form and read as empty strings.
    EXPECT_EQ("", reply.getSubStringByKey("obj"));
    EXPECT_EQ(0, reply.getSubNumbericByKey("obj"));

    struct Case {
        const char* text;
        std::string asText;
        int64_t asNumber;
        bool asBool;
    };
    // Each root converted three ways. A container reads as 1 and true with members, and as 0 and
    // false when empty. A non-empty string reads as 1 and true here, unlike getSubNumbericByKey,
    // which gives 0 for "abc". 0.5 truncates to 0 as a number but is true as a bool.
    const Case cases[] = {
        {"\"abc\"", "abc", 1, true}, {"\"\"", "", 0, false},  {"[]", "", 0, false},   {"[0]", "", 1, true},
        {"{}", "", 0, false},        {"{\"a\":0}", "", 1, true}, {"0", "0", 0, false}, {"-7", "-7", -7, true},
        {"0.5", "0", 0, true},       {"true", "1", 1, true},   {"false", "0", 0, false},
    };
    for (const Case& c : cases) {
        ParsingObject value(c.text);
        EXPECT_EQ(c.asText, value.asAString()) << c.text;
        EXPECT_EQ(c.asNumber, value.asANumberic()) << c.text;
        EXPECT_EQ(c.asBool, value.asABool()) << c.text;
    }
}

TEST(ParsingObject, ArraysAndMemberOrder) {
    ParsingObject list("[{\"a\":1},null]");
    // A null element still counts as a member.
    EXPECT_EQ(2u, list.getSubCounts());
    int calls = 0;
    list.enumAllSub([](boost::shared_ptr<ParsingObject>, void* n) { ++*static_cast<int*>(n); }, &calls);
    EXPECT_EQ(2, calls) << "null elements are passed as well";
    EXPECT_TRUE(list.getSubObjectByIndex(0));
    // A null element gives no sub-object even though enumAllSub passes it; indexes past the end or
    // below zero give none either.
    EXPECT_FALSE(list.getSubObjectByIndex(1));
    EXPECT_FALSE(list.getSubObjectByIndex(5));
    EXPECT_FALSE(list.getSubObjectByIndex(-1));
    EXPECT_EQ("", list.getKeyName(0)) << "arrays have no names";

    ParsingObject object("{\"b\":1,\"a\":2}");
    // Members come back in name order, not text order: b was written first, yet a is member 0.
    EXPECT_EQ("a", object.getKeyName(0));
    // A negative index and the default argument both read as index 0.
    EXPECT_EQ("a", object.getKeyName(-3));
    EXPECT_EQ("a", object.getKeyName());
    EXPECT_EQ("b", object.getKeyName(1));
    // Past the last member the name is empty.
    EXPECT_EQ("", object.getKeyName(2));
    EXPECT_EQ(2, object.getSubObjectByIndex(0)->asANumberic()) << "member 0 in name order is a";
    std::vector<std::string> seen;
    object.enumAllSub(
        [](boost::shared_ptr<ParsingObject> sub, void* out) {
            static_cast<std::vector<std::string>*>(out)->push_back(sub->asAString());
        },
        &seen);
    // enumAllSub also goes in name order: a's 2, then b's 1.
    EXPECT_EQ((std::vector<std::string>{"2", "1"}), seen);

    ParsingObject mixed("[1,\"2\",2.5,true,{\"x\":1}]");
    EXPECT_EQ(1, mixed.getSubNumbericByIndex(0));
    EXPECT_EQ(0, mixed.getSubNumbericByIndex(1)) << "strings are not converted by index";
    EXPECT_EQ("2", mixed.getSubStringByIndex(1));
    EXPECT_DOUBLE_EQ(2.5, mixed.getSubDoubleByIndex(2));
    EXPECT_DOUBLE_EQ(0.0, mixed.getSubDoubleByIndex(0));
    EXPECT_TRUE(mixed.getSubBooleanByIndex(3));
    EXPECT_FALSE(mixed.getSubBooleanByIndex(0));
    EXPECT_EQ("", mixed.getSubStringByIndex(9));
    EXPECT_EQ(0, mixed.getSubNumbericByKey("x")) << "keys on an array give nothing";
}

TEST(ParsingObject, CopiesShareAndSubObjectsOutliveTheirParent) {
    boost::shared_ptr<ParsingObject> inner;
    {
        ParsingObject reply("{\"data\":{\"user\":{\"name\":\"demo\"}}}");
        ParsingObject copy(reply);
        ParsingObject assigned("[]");
        assigned = copy;
        // Copying and assigning share the parsed tree, so reply, copy and assigned all expose the
        // same Json::Value.
        EXPECT_EQ(&reply.json(), &assigned.json());
        // A sub-object keeps the parse alive on its own, so inner stays readable after reply and
        // its copies are gone.
        inner = reply.getSubObjectByKey("data")->getSubObjectByKey("user");
    }
    ASSERT_TRUE(inner);
    EXPECT_EQ("demo", inner->getSubStringByKey("name"));
}

TEST(ParsingObject, GettersNeverThrow) {
    // Texts of every kind: empty, null, and each scalar, including values past the int64 and
    // double ranges. Also containers with null and nested members, and two broken texts.
    const char* texts[] = {"", "null", "0", "-1", "18446744073709551615", "1e400", "-1e400", "\"s\"", "true",
                           "[]", "[null,1,\"a\",[2],{\"k\":null}]", "{\"k\":null,\"n\":-9,\"u\":18446744073709551615,"
                           "\"r\":-1e300,\"s\":\"9x\",\"a\":[1],\"o\":{}}", "{bad", "[1,2"};
    // A null key, plus negative, zero and extreme indexes, are tried on every text.
    const char* keys[] = {nullptr, "", "k", "n", "u", "r", "s", "a", "o", "missing"};
    const int indexes[] = {INT_MIN, -1, 0, 1, 4, 100, INT_MAX};
    for (const char* text : texts) {
        ParsingObject value(text);
        EXPECT_NO_THROW({
            value.isUseable();
            value.asAString();
            value.asANumberic();
            value.asABool();
            value.getSubCounts();
            value.getKeyName();
            value.json();
            for (const char* key : keys) {
                value.getSubNumbericByKey(key);
                value.getSubStringByKey(key);
                value.getSubObjectByKey(key);
                value.getSubDoubleByKey(key);
                value.getSubBooleanByKey(key);
            }
            for (int i : indexes) {
                value.getKeyName(i);
                value.getSubNumbericByIndex(i);
                value.getSubStringByIndex(i);
                value.getSubObjectByIndex(i);
                value.getSubDoubleByIndex(i);
                value.getSubBooleanByIndex(i);
            }
            value.enumAllSub([](boost::shared_ptr<ParsingObject> sub, void*) { sub->asAString(); }, nullptr);
        }) << text;
    }
    // An object without a handle answers with empty results.
    ParsingObject none{boost::shared_ptr<tolvaren::ParsingHandle>()};
    // A null handle behaves like an empty text: not usable, empty strings, a null json(), and no
    // enumeration calls.
    EXPECT_FALSE(none.isUseable());
    EXPECT_STREQ("", none.getErrorMessage());
    EXPECT_STREQ("", none.getOriginString());
    EXPECT_EQ("", none.getSubStringByKey("a"));
    EXPECT_FALSE(none.getSubObjectByIndex(0));
    EXPECT_TRUE(none.json().isNull());
    int calls = 0;
    none.enumAllSub([](boost::shared_ptr<ParsingObject>, void* n) { ++*static_cast<int*>(n); }, &calls);
    EXPECT_EQ(0, calls);
}

}  // namespace
