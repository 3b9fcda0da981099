// IPCContentImpl's JSON form and ipc::CmdWorkerFactory.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "comm/CmdWorkerFactory.h"
#include "comm/IPCContent.h"

namespace {

// Builds a content through the setters and returns it by value. Each test therefore starts from a
// known sub-type and text.
IPCContentImpl Make(E_IPC_TYPE type, const std::wstring& content) {
    IPCContentImpl c;
    c.setType(type);
    c.setCotent(content);
    return c;
}

TEST(IPCContent, WritesTheCompactForm) {
    std::string text;
    // The expected text is exact: no spaces, keys in alphabetical order, the type key carrying its
    // own name as a string, and the sub-type as a number.
    ASSERT_TRUE(Make(static_cast<E_IPC_TYPE>(2), L"abc").toString(text));
    EXPECT_EQ(text, R"({"IPC_CONTENT_CONTENT":"abc","IPC_CONTENT_SUB_TYPE":2,"IPC_CONTENT_TYPE":"IPC_CONTENT_TYPE"})");
}

TEST(IPCContent, RoundTrips) {
    // The last entry passes its length of 10 explicitly, so the embedded NUL and "inside" belong
    // to the content instead of ending it at "nul".
    const std::wstring contents[] = {
        L"abc", L"", L"\u4E2D\u6587 \U0001F600", L"quote \" backslash \\ newline \n tab \t",
        std::wstring(L"nul\0inside", 10),
    };
    // A negative value and the largest 32-bit int check that the sub-type survives as a signed
    // integer. Five contents times four types give 20 round trips.
    const int types[] = {0, 2, -7, 2147483647};
    for (const auto& content : contents)
        for (int type : types) {
            std::string text;
            ASSERT_TRUE(Make(static_cast<E_IPC_TYPE>(type), content).toString(text));
            IPCContentImpl back;
            ASSERT_TRUE(back.fromString(text)) << text;
            EXPECT_EQ(back.getType(), type);
            EXPECT_EQ(back.getCotent(), content);
        }
}

TEST(IPCContent, WritesNonAsciiContentAsUtf8) {
    std::string text;
    Make(E_IPC_TYPE_NONE, L"\u4E2D").toString(text);
    EXPECT_NE(text.find("\xE4\xB8\xAD"), std::string::npos) << text;
}

TEST(IPCContent, ReadsEscapedCharacters) {
    IPCContentImpl c;
    ASSERT_TRUE(c.fromString(
        R"({"IPC_CONTENT_TYPE":"IPC_CONTENT_TYPE","IPC_CONTENT_SUB_TYPE":5,"IPC_CONTENT_CONTENT":"\u4e2d\ud83d\ude00"})"));
    EXPECT_EQ(c.getCotent(), L"\u4E2D\U0001F600");
    EXPECT_EQ(c.getType(), 5);
}

// Malformed texts: false, and what the sub-type and content were stays unless
// the text got as far as a valid sub-type.
struct BadCase {
    std::string text;
    bool subTypeStored;  // the sub-type 9 was read before the failure
};

TEST(IPCContent, RefusesMalformedInput) {
    const BadCase cases[] = {
        {"", false},
        {"not json", false},
        {"{\"IPC_CONTENT_TYPE\":", false},
        {"[1,2,3]", false},
        {"\"IPC_CONTENT_TYPE\"", false},
        {R"({"IPC_CONTENT_TYPE":"OTHER","IPC_CONTENT_SUB_TYPE":9,"IPC_CONTENT_CONTENT":"x"})", false},
        {R"({"IPC_CONTENT_TYPE":1,"IPC_CONTENT_SUB_TYPE":9,"IPC_CONTENT_CONTENT":"x"})", false},
        {R"({"IPC_CONTENT_SUB_TYPE":9,"IPC_CONTENT_CONTENT":"x"})", false},
        {R"({"IPC_CONTENT_TYPE":"IPC_CONTENT_TYPE","IPC_CONTENT_SUB_TYPE":"9","IPC_CONTENT_CONTENT":"x"})", false},
        {R"({"IPC_CONTENT_TYPE":"IPC_CONTENT_TYPE","IPC_CONTENT_SUB_TYPE":1.5,"IPC_CONTENT_CONTENT":"x"})", false},
        {R"({"IPC_CONTENT_TYPE":"IPC_CONTENT_TYPE","IPC_CONTENT_SUB_TYPE":1099511627776,"IPC_CONTENT_CONTENT":"x"})", false},
        {R"({"IPC_CONTENT_TYPE":"IPC_CONTENT_TYPE","IPC_CONTENT_CONTENT":"x"})", false},
        {R"({"IPC_CONTENT_TYPE":"IPC_CONTENT_TYPE","IPC_CONTENT_SUB_TYPE":9})", true},
        {R"({"IPC_CONTENT_TYPE":"IPC_CONTENT_TYPE","IPC_CONTENT_SUB_TYPE":9,"IPC_CONTENT_CONTENT":null})", true},
        {R"({"IPC_CONTENT_TYPE":"IPC_CONTENT_TYPE","IPC_CONTENT_SUB_TYPE":9,"IPC_CONTENT_CONTENT":["x"]})", true},
        // The reader throws past its nesting limit; nothing may escape.
        {R"({"IPC_CONTENT_TYPE":"IPC_CONTENT_TYPE","IPC_CONTENT_SUB_TYPE":9,"IPC_CONTENT_CONTENT":)" +
             std::string(1001, '[') + std::string(1001, ']') + "}",
         false},
        {std::string(100000, '{'), false},
    };
    for (const auto& c : cases) {
        // Every case gets a fresh content with sub-type 3 and text "kept", so one case cannot
        // change what the next one sees.
        IPCContentImpl content = Make(static_cast<E_IPC_TYPE>(3), L"kept");
        EXPECT_FALSE(content.fromString(c.text)) << c.text;
        EXPECT_EQ(content.getType(), c.subTypeStored ? 9 : 3) << c.text;
        EXPECT_EQ(content.getCotent(), L"kept") << c.text;
    }
}

// One instance for the process, also when threads ask for it first at the same
// time; what one user sets, the next one reads.
TEST(IPCContent, OneProcessInstance) {
    // Each thread spins on go until released. All eight then make their first GetInstance call
    // close together, which tests that first-use creation yields one object.
    std::vector<IPCContentImpl*> seen(8, nullptr);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            seen[i] = &IPCContentImpl::GetInstance();
        });
    go = true;
    for (std::thread& t : threads)
        t.join();
    for (IPCContentImpl* p : seen)
        EXPECT_EQ(p, seen[0]);

    // The instance lives for the whole process, so the values set here are still there for every
    // later user in this program.
    seen[0]->setType(static_cast<E_IPC_TYPE>(4));
    seen[0]->setCotent(L"shared");
    std::string text;
    ASSERT_TRUE(IPCContentImpl::GetInstance().toString(text));
    EXPECT_NE(text.find("\"shared\""), std::string::npos) << text;
    EXPECT_EQ(IPCContentImpl::GetInstance().getType(), 4);
}

// EchoCoder is the smallest coder: its toString writes "echo", so the test can tell the created
// object is this type.
class EchoCoder : public ipc::IPluginJsonCoder {
public:
    bool toString(std::string& out) override {
        out = "echo";
        return true;
    }
    bool fromString(const std::string&) override { return true; }
};

TEST(CmdWorkerFactory, MakesCodersByName) {
    // instace returns a factory shared by the process. Its registrations outlive the test, which
    // is why this test unregisters its names at the end.
    ipc::CmdWorkerFactory& factory = ipc::CmdWorkerFactory::instace();
    EXPECT_FALSE(factory.createCmd("echo"));

    EXPECT_TRUE(factory.registerCmd("echo", [] { return new EchoCoder(); }));
    // Registration is refused for a name already taken, for an empty name and for a null creator.
    EXPECT_FALSE(factory.registerCmd("echo", [] { return nullptr; }));
    EXPECT_FALSE(factory.registerCmd("", [] { return new EchoCoder(); }));
    EXPECT_FALSE(factory.registerCmd("none", nullptr));

    // Registered through one reference, made through another: one factory.
    auto first = ipc::CmdWorkerFactory::instace().createCmd("echo");
    auto second = factory.createCmd("echo");
    ASSERT_TRUE(first);
    // Each createCmd calls the creator again, so two calls give two distinct objects.
    EXPECT_NE(first.get(), second.get());
    std::string out;
    EXPECT_TRUE(first->toString(out));
    EXPECT_EQ(out, "echo");
    // Name lookup is case-sensitive.
    EXPECT_FALSE(factory.createCmd("Echo"));

    EXPECT_TRUE(factory.registerCmd("null", [] { return nullptr; }));
    // A creator that returns null, or one that throws, both give an empty pointer from createCmd,
    // and the exception does not reach the caller.
    EXPECT_FALSE(factory.createCmd("null"));
    EXPECT_TRUE(factory.registerCmd("throws", []() -> ipc::IPluginJsonCoder* { throw std::runtime_error("no"); }));
    EXPECT_FALSE(factory.createCmd("throws"));

    factory.unregisterCmd("echo");
    factory.unregisterCmd("null");
    factory.unregisterCmd("throws");
    EXPECT_FALSE(factory.createCmd("echo"));
}

}  // namespace
