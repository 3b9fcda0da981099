// Download tasks against a server that compresses what it sends, asked or not
// (a server of the test's own on 127.0.0.1): what a task saves is the body as
// it was before it was compressed, and a compressed body that was cut short or
// is not what it says fails the task.
#include "EncodingServer.h"
#include "TaskEvents.h"

#include <curl/curl.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using dltest::Kind;
using tvrtest::EncodingServer;

constexpr size_t kBodyBytes = 300000;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TaskEncodingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        manager = fd::DownloadManagerFactory::getDownloadManager();
        ASSERT_TRUE(manager);
        events = std::make_unique<dltest::TaskEvents>(manager);
        char pattern[] = "/tmp/tvr-dlenc-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        events.reset();
        manager.reset();
        server.stop();
        std::filesystem::remove_all(folder);
    }

    EncodingServer server;
    boost::shared_ptr<fd::IDownloadTaskManager> manager;
    std::unique_ptr<dltest::TaskEvents> events;
    std::string folder;
};

TEST_F(TaskEncodingTest, CompressedRepliesAreSavedAsTheOriginalBytesOrFail)
{
    struct Case {
        const char* route;
        bool completes;
        int subCode;  // of a failure
    } cases[] = {
        {"/asked/", true, 0},     // identity was asked for and came
        {"/gzip/", true, 0},      // gzip all the same
        {"/deflate/", true, 0},   // deflate all the same
        {"/gzip-cut/", false, CURLE_PARTIAL_FILE},
        {"/not-gzip/", false, CURLE_BAD_CONTENT_ENCODING},
    };
    const std::string expected = EncodingServer::body(kBodyBytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        const std::string name = std::string(c.route + 1, std::strlen(c.route) - 2) + ".bin";
        const std::string url = server.url(c.route + std::to_string(kBodyBytes));
        uint32_t id = 0;
        ASSERT_EQ(manager->createDownloadTask(0, url.c_str(), folder.c_str(), name.c_str(), nullptr, 0, &id), 0);
        ASSERT_EQ(manager->startTask(id, 1), 0);
        ASSERT_TRUE(dltest::TaskEvents::pollUntil(
            [&] { return events->has(Kind::Completed, id) || events->has(Kind::Error, id); }));
        EXPECT_EQ(server.acceptEncoding(c.route), "identity") << "a download asks for the body as it is";
        if (c.completes) {
            ASSERT_TRUE(events->has(Kind::Completed, id));
            auto task = events->first(Kind::Completed, id).task;
            EXPECT_EQ(task->mErrorCode.load(), 0);
            EXPECT_EQ(task->mDownloadedSize.load(), kBodyBytes);
            const std::string saved = readFile(folder + "/" + name);
            EXPECT_EQ(saved.size(), expected.size());
            EXPECT_TRUE(saved == expected) << "the saved bytes differ from the original";
        } else {
            EXPECT_FALSE(events->has(Kind::Completed, id)) << "reported complete";
            ASSERT_TRUE(events->has(Kind::Error, id));
            auto task = events->first(Kind::Error, id).task;
            EXPECT_EQ(task->mErrorCode.load(), fd::DLE_CURL);
            EXPECT_EQ(task->mErrorSubCode.load(), c.subCode);
            EXPECT_EQ(task->mState.load(), fd::DS_ERROR);
        }
    }
}

// In memory (pictures): the decoded body, not one buffer of the compressed length.
TEST_F(TaskEncodingTest, ACompressedReplyInMemoryIsDecoded)
{
    const std::string url = server.url("/gzip/" + std::to_string(kBodyBytes));
    uint32_t id = 0;
    ASSERT_EQ(manager->createDownloadTask(0, url.c_str(), nullptr, 0, &id, nullptr, -1), 0);
    ASSERT_EQ(manager->startTask(id, 1), 0);
    ASSERT_TRUE(events->waitFor(Kind::Completed, id));
    auto task = events->first(Kind::Completed, id).task;
    EXPECT_TRUE(std::string(task->mData.begin(), task->mData.end()) == EncodingServer::body(kBodyBytes));
    EXPECT_EQ(task->mDownloadedSize.load(), kBodyBytes);
}

}  // namespace
