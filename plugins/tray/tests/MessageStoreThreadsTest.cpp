// The message store: writers on several threads lose no message and leave one
// well-formed file; the file keeps the newest messages of each category; a file
// the store cannot read is kept aside and a new one started; writes happen on the store's own
// thread, and a burst while one is under way becomes one more write.
#include "MessageManager.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include "SpecialFiles.h"
#include "util/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iterator>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path FreshFolder(const char* name) {
    const fs::path folder = fs::path(std::getenv("HOME")) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::string ReadFile(const fs::path& path) {
    std::string text;
    Util::WholeFile::Read(path.string(), 64u << 20, &text);
    return text;
}

// The titles of a category's messages in file order; "(no file)" when the file
// does not load.
std::vector<std::string> Titles(const fs::path& file, const char* category) {
    TiXmlDocument doc;
    if (!doc.LoadFile(file.c_str(), TIXML_ENCODING_UTF8) || !doc.RootElement()) return {"(no file)"};
    std::vector<std::string> out;
    const TiXmlElement* c = doc.RootElement()->FirstChildElement(category);
    for (const TiXmlElement* m = c ? c->FirstChildElement("Message") : nullptr; m; m = m->NextSiblingElement("Message")) {
        const TiXmlElement* title = m->FirstChildElement("Title");
        out.push_back(title && title->GetText() ? title->GetText() : "");
    }
    return out;
}

int CountMessages(const fs::path& file) {
    int count = 0;
    for (const char* category : {"System", "News", "Recommend", "Activity"}) count += Titles(file, category).size();
    return count;
}

TEST(MessageStoreThreads, ConcurrentWritersLoseNothing) {
    const fs::path folder = FreshFolder("store");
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
    store.Flush();
    EXPECT_EQ(CountMessages(folder / "MyMessage.xml"), kThreads * kEach);
}

TEST(MessageStoreThreads, TheDestructorWritesWhatIsQueued) {
    const fs::path folder = FreshFolder("store-end");
    {
        CMessageManager store;
        store.SetMsgFolder(folder.wstring());
        for (int i = 0; i < 30; ++i) ASSERT_TRUE(store.AddMsg("c", "", 1, "p", "n" + std::to_string(i)));
    }
    EXPECT_EQ(CountMessages(folder / "MyMessage.xml"), 30);
}

TEST(MessageStoreThreads, WritesLeaveTheCallersThreadAndABurstBecomesOneMoreWrite) {
    const fs::path folder = FreshFolder("store-burst");
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::thread::id> writerThreads;
    bool released = false;
    CMessageManager store([&](const std::string& path, const std::string& text) {
        std::unique_lock<std::mutex> guard(lock);
        writerThreads.push_back(std::this_thread::get_id());
        changed.notify_all();
        // Held until the test has queued its burst (bounded, so that a store
        // that wrote on the caller's thread fails instead of hanging).
        changed.wait_for(guard, std::chrono::seconds(60), [&] { return released; });
        return Util::WholeFile::WriteAtomically(path, text);
    });
    store.SetMsgFolder(folder.wstring());
    ASSERT_TRUE(store.AddMsg("c", "", 1, "p", "first"));
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return !writerThreads.empty(); }));
        EXPECT_NE(writerThreads.front(), std::this_thread::get_id());
    }
    // The first write is held: the burst waits in memory, none of it lost.
    constexpr int kBurst = 60;
    for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(store.AddMsg("c", "", 1 + (i % 4), "p", "b" + std::to_string(i)));
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
    }
    changed.notify_all();
    store.Flush();
    EXPECT_EQ(CountMessages(folder / "MyMessage.xml"), kBurst + 1);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(writerThreads.size(), 2u);
}

TEST(MessageStore, KeepsTheNewestOfEachCategoryInOrder) {
    const fs::path folder = FreshFolder("store-trim");
    const fs::path file = folder / "MyMessage.xml";
    constexpr int kMax = CMessageManager::kMaxPerCategory;
    // A file grown without bound: 3 * kMax news, newest first ("old0" newest).
    std::string text = "<Messages><System /><News>";
    for (int i = 0; i < 3 * kMax; ++i)
        text += "<Message type=\"news\"><Time>t</Time><From>p</From><Title>old" + std::to_string(i) +
                "</Title><Content>c</Content><URL /></Message>";
    text += "</News><Recommend /><Activity /></Messages>";
    std::ofstream(file, std::ios::binary) << text;

    CMessageManager store;
    store.SetMsgFolder(folder.wstring());
    ASSERT_TRUE(store.AddMsg("c", "", 1, "p", "new0"));
    ASSERT_TRUE(store.AddMsg("c", "", 3, "p", "event"));
    store.Flush();
    std::vector<std::string> expected = {"new0"};
    for (int i = 0; i < kMax - 1; ++i) expected.push_back("old" + std::to_string(i));
    EXPECT_EQ(Titles(file, "News"), expected);
    EXPECT_EQ(Titles(file, "Activity"), std::vector<std::string>{"event"});

    // Added one by one past the limit: the newest kMax stay, newest first.
    for (int i = 1; i <= kMax + 5; ++i) ASSERT_TRUE(store.AddMsg("c", "", 1, "p", "new" + std::to_string(i)));
    store.Flush();
    const std::vector<std::string> news = Titles(file, "News");
    ASSERT_EQ(news.size(), static_cast<size_t>(kMax));
    EXPECT_EQ(news.front(), "new" + std::to_string(kMax + 5));
    EXPECT_EQ(news.back(), "new6");
}

// Every unreadable state of the store: it is moved aside whole (a folder or a
// FIFO too, as the entry it is) and a new store holds the message, so later
// messages are kept. A fine store only gains the message.
TEST(MessageStore, AnUnreadableStoreIsKeptAsideAndANewOneStarted) {
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    // Well-formed, but far larger than any store of the newest messages.
    std::string huge = "<Messages><News><Message><Title>";
    huge += std::string(6u << 20, 'x');
    huge += "</Title></Message></News></Messages>";
    const std::string fine = "<Messages><System /><News><Message type=\"news\"><Title>old</Title></Message></News>"
                             "<Recommend /><Activity /></Messages>";
    struct Case {
        const char* what;
        std::string text;                // the file's bytes, for the file states
        int special = -1;                // a tvrtest::SpecialKind, else -1
        bool setAside = true;
        std::vector<std::string> news;   // the News titles afterwards
    };
    const Case cases[] = {
        {"fine", fine, -1, false, {"t", "old"}},
        {"truncated", fine.substr(0, fine.size() / 2), -1, true, {"t"}},
        {"garbage", std::string("\x00\x01\xFFnot xml at all", 18), -1, true, {"t"}},
        {"nested too deep", deep, -1, true, {"t"}},
        {"too large", huge, -1, true, {"t"}},
        {"empty", "", -1, true, {"t"}},
        {"another root", "<Settings><News/></Settings>", -1, true, {"t"}},
        {"a folder", "", static_cast<int>(tvrtest::SpecialKind::Folder), true, {"t"}},
        {"a FIFO", "", static_cast<int>(tvrtest::SpecialKind::Fifo), true, {"t"}},
        {"a socket", "", static_cast<int>(tvrtest::SpecialKind::Socket), true, {"t"}},
        {"a link to /dev/zero", "", static_cast<int>(tvrtest::SpecialKind::DeviceLink), true, {"t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = FreshFolder("store-states");
        const fs::path file = folder / "MyMessage.xml";
        int socket = -1;
        if (c.special >= 0)
            socket = tvrtest::MakeSpecial(file, static_cast<tvrtest::SpecialKind>(c.special));
        else
            std::ofstream(file, std::ios::binary) << c.text;
        CMessageManager store;
        store.SetMsgFolder(folder.wstring());
        bool added = false;
        ASSERT_TRUE(tvrtest::ReturnsWithin([&] { added = store.AddMsg("c", "", 1, "p", "t"); },
                                           c.special == static_cast<int>(tvrtest::SpecialKind::Fifo) ? file : fs::path()))
            << "the store waited on its file";
        EXPECT_TRUE(added);
        store.Flush();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << "no new store";
        EXPECT_EQ(Titles(file, "News"), c.news);
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".bad") aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), c.setAside ? 1u : 0u);
        if (c.setAside) {
            EXPECT_EQ(aside[0].filename().string().rfind("MyMessage.xml.", 0), 0u) << aside[0];
            if (c.special < 0)
                EXPECT_TRUE(ReadFile(aside[0]) == c.text) << "the unreadable store was changed";
        }
        // The next message goes to the new store, not aside.
        EXPECT_TRUE(store.AddMsg("c", "", 1, "p", "t2"));
        store.Flush();
        EXPECT_EQ(Titles(file, "News").front(), "t2");
        if (socket >= 0) ::close(socket);
    }
}

// A write killed midway leaves its temporary file beside the store; the next
// start removes it, and only it: not another process's that still runs, not
// another store's, nor a link or a FIFO of that name.
TEST(MessageStore, TheNextStartRemovesWhatAKilledWriteLeft) {
    const fs::path folder = FreshFolder("store-killed");
    const fs::path file = folder / "MyMessage.xml";
    {
        CMessageManager store;
        store.SetMsgFolder(folder.wstring());
        ASSERT_TRUE(store.AddMsg("c", "", 1, "p", "old"));
    }
    // A writer killed between its temporary file and the rename, as
    // WholeFile::WriteAtomically names it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        std::string temp = file.string() + ".tmp-" + std::to_string(::getpid()) + "-XXXXXX";
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        (void)!::write(fd, "<Messages><News>", 16);
        (void)!::write(ready[1], temp.c_str(), temp.size());
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char name[4096] = {};
    ASSERT_GT(::read(ready[0], name, sizeof name - 1), 0);
    ::close(ready[0]);
    ::kill(writer, SIGKILL);
    ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);
    const fs::path left = name;
    ASSERT_TRUE(fs::is_regular_file(left));

    const std::string ended = file.string() + ".tmp-" + std::to_string(writer);
    const fs::path outside = FreshFolder("store-killed-outside") / "target";
    std::ofstream(outside) << "the user's own file";
    const fs::path link = ended + "-link01";
    fs::create_symlink(outside, link);
    const fs::path fifo = ended + "-fifo01";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path otherStore = folder / ("Other.xml.tmp-" + std::to_string(writer) + "-abcdef");
    std::ofstream(otherStore) << "another store's";
    const fs::path running = file.string() + ".tmp-" + std::to_string(::getpid()) + "-abcdef";
    std::ofstream(running) << "a running process's";

    CMessageManager store;
    store.SetMsgFolder(folder.wstring());
    EXPECT_FALSE(fs::exists(fs::symlink_status(left))) << "the killed write's file stays";
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(outside), "the user's own file");
    EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_regular_file(otherStore));
    EXPECT_TRUE(fs::is_regular_file(running));
    ASSERT_TRUE(store.AddMsg("c", "", 1, "p", "new"));
    store.Flush();
    EXPECT_EQ(Titles(file, "News"), (std::vector<std::string>{"new", "old"}));
}

// A store written in GBK (declared so) is read as GBK and written back whole
// in UTF-8: its old messages survive, and no UTF-8 stands beside GBK bytes.
TEST(MessageStore, AStoreDeclaredInGbkIsWrittenBackWholeInUtf8) {
    const std::string gbkTitle = "\xCF\xB5\xCD\xB3\xCE\xAC\xBB\xA4";  // 系统维护 in GBK
    const std::string utf8Title = "\xE7\xB3\xBB\xE7\xBB\x9F\xE7\xBB\xB4\xE6\x8A\xA4";
    const fs::path folder = FreshFolder("store-gbk");
    const fs::path file = folder / "MyMessage.xml";
    std::ofstream(file, std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"GBK\" ?>\n<Messages><System><Message type=\"system\"><Title>" << gbkTitle
        << "</Title></Message></System><News /><Recommend /><Activity /></Messages>";
    CMessageManager store;
    store.SetMsgFolder(folder.wstring());
    ASSERT_TRUE(store.AddMsg("c", "", 0, "p", "\xE6\x96\xB0"));  // 新
    store.Flush();
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.find(gbkTitle), std::string::npos) << "GBK bytes were kept";
    EXPECT_EQ(text.find("GBK"), std::string::npos) << text;
    EXPECT_EQ(Titles(file, "System"), (std::vector<std::string>{"\xE6\x96\xB0", utf8Title}));
}

}  // namespace
