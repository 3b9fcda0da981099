// The message store under its lock: writers on several threads lose no
// message and leave one well-formed file.
#include "MessageManager.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(MessageStoreThreads, ConcurrentWritersLoseNothing) {
    const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "store";
    std::filesystem::create_directories(folder);
    CMessageManager store;
    store.SetMsgFolder(folder.wstring());
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&store, t] {
            for (int i = 0; i < kEach; ++i)
                EXPECT_TRUE(store.AddMsg("c", "", 1 + (i % 4), "from" + std::to_string(t), "t" + std::to_string(i)));
        });
    for (std::thread& w : writers) w.join();

    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile((folder / "MyMessage.xml").c_str()));
    int count = 0;
    for (const TiXmlElement* category = doc.RootElement()->FirstChildElement(); category;
         category = category->NextSiblingElement())
        for (const TiXmlElement* m = category->FirstChildElement("Message"); m; m = m->NextSiblingElement("Message"))
            ++count;
    EXPECT_EQ(count, kThreads * kEach);
}

}  // namespace
