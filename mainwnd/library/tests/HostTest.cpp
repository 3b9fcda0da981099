// The plug-in's host of the game library: work posted from other threads runs
// on the user-interface thread through the kit, in order; a tip text for a
// frame that is not there is freed; no session means empty answers.
#include "CMainWndGameHost.h"
#include "mainwnd/MainFrameMessages.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(MainWndGameHostTest, PostedWorkRunsOnTheUserInterfaceThreadInOrder)
{
    int argc = 1;
    char name[] = "host_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    auto host = std::make_unique<CMainWndGameHost>();
    EXPECT_TRUE(host->OnUiThread());

    std::vector<int> order;  // user-interface thread only
    std::vector<bool> onUi;
    std::thread worker([&] {
        EXPECT_FALSE(host->OnUiThread());
        for (int i = 0; i < 50; ++i)
            host->PostWork([&, i] {
                order.push_back(i);
                onUi.push_back(host->OnUiThread());
            });
        // No frame: the text is the host's to free (ASan finds a leak otherwise).
        auto* text = new wchar_t[256]{L'x'};
        host->PostFrame(MainFrameMsg::WM_MAINFRAME_SHOW_TIP, reinterpret_cast<intptr_t>(text), 0);
        host->PostFrame(MainFrameMsg::WM_MAINFRAME_DISK_FULL, 7, 0);
    });
    worker.join();
    QElapsedTimer timer;
    timer.start();
    while (order.size() < 50 && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_TRUE(onUi[i]);
    }
    QApplication::processEvents();
    EXPECT_EQ(host->SessionId(), L"");
    EXPECT_EQ(host->UserName(), L"");
    host->ReportPlayTime(L"u1", 1, 2, 3);  // nobody signed in: nothing
    host.reset();
}
