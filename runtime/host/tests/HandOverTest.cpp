// The running client's side of the single-instance hand-over, in process: the
// channel thread waits for the user-interface thread, which finds the main
// frame, restores it and hands it the command line.
#include "HandOverReceiver.h"
#include "fixtures/KitFrame.h"
#include "process/InstanceChannelClient.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using Result = Platform::InstanceChannelClient::Result;

namespace {

// A kit window of the given class that keeps what it is handed.
struct Frame {
    explicit Frame(const wchar_t* windowClass)
        : window(std::make_unique<KitFrame>(
              windowClass,
              [this](const std::wstring& text, uintptr_t data) {
                  EXPECT_EQ(data, 0u);
                  texts.push_back(text);
              },
              [this] { ++shown; })) {
        EXPECT_TRUE(window->Make());
    }
    ~Frame() {
        window.reset();
        // The kit frees its platform window on the next pass of the loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    DuiLib::HWND Hwnd() const { return window->GetHWND(); }
    bool Visible() const { return DuiLib::IsWindowVisible(Hwnd()); }

    std::vector<std::wstring> texts;
    int shown = 0;
    std::unique_ptr<KitFrame> window;
};

// Sends from another thread while this thread runs its event loop.
Result SendWhileLooping(const std::string& name, const std::string& line) {
    std::atomic<int> result{-1};
    QEventLoop loop;
    std::thread sender([&] {
        result = static_cast<int>(Platform::InstanceChannelClient::Send(name, line, 30000));
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    sender.join();
    return static_cast<Result>(result.load());
}

int g_argc = 1;
char g_arg0[] = "handover_tests";
char* g_argv[] = {g_arg0, nullptr};

TEST(HandOver, ReachesTheMainFrame) {
    QApplication app(g_argc, g_argv);
    CHandOverReceiver receiver("handover-a");
    ASSERT_TRUE(receiver.Start());

    EXPECT_EQ(SendWhileLooping("handover-a", "-PG 1"), Result::NotTaken);  // no frame yet

    Frame other(L"TvrLoginWnd");
    Frame frame(TvrHandOver::kMainFrameClass);
    ASSERT_FALSE(frame.Visible());

    EXPECT_EQ(SendWhileLooping("handover-a", "-LG \xe6\xb8\xb8\xe6\x88\x8f"), Result::Delivered);
    EXPECT_TRUE(frame.Visible());
    EXPECT_EQ(frame.shown, 1);
    ASSERT_EQ(frame.texts.size(), 1u);
    EXPECT_EQ(frame.texts[0], L"-LG \u6e38\u620f");
    EXPECT_TRUE(other.texts.empty());

    DuiLib::ShowWindow(frame.Hwnd(), DuiLib::SW_HIDE);
    EXPECT_EQ(SendWhileLooping("handover-a", ""), Result::Delivered);
    EXPECT_TRUE(frame.Visible());  // restored
    EXPECT_EQ(frame.shown, 2);
    EXPECT_EQ(frame.texts.size(), 1u);  // and nothing handed over
    receiver.Stop();
}

TEST(HandOver, StoppingReleasesAWaitingPeer) {
    QApplication app(g_argc, g_argv);
    CHandOverReceiver receiver("handover-b");
    ASSERT_TRUE(receiver.Start());
    Frame frame(TvrHandOver::kMainFrameClass);

    // The user-interface thread never gets to the request: it stops the channel.
    std::atomic<int> result{-1};
    std::thread sender([&] { result = static_cast<int>(Platform::InstanceChannelClient::Send("handover-b", "x", 30000)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    receiver.Stop();
    sender.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(static_cast<Result>(result.load()), Result::Delivered);
    EXPECT_TRUE(frame.texts.empty());
    // Events still queued for the stopped receiver are gone with it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame.texts.empty());
}

}  // namespace
