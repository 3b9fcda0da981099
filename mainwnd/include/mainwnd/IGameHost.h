#pragma once
// What the game library asks of the main window around it: the services of the
// application core, the user-interface thread, the main frame's request
// messages and the signed-in user's session. The plug-in's own host reaches the
// main-window service; tests use a recording host.
#include "IAppCore.h"
#include "TvrReplyRecords.h"

#include <cstdint>
#include <functional>
#include <string>

class IGameHost {
public:
    virtual ~IGameHost() = default;

    // The application core for service look-ups (may be null). Any thread.
    virtual IAPP_interface::IAppCore* AppCore() = 0;
    // true on the user-interface thread.
    virtual bool OnUiThread() = 0;
    // Runs work on the user-interface thread after all work posted before it.
    // Any thread; work that can no longer run is dropped.
    virtual void PostWork(std::function<void()> work) = 0;
    // Queues a request message for the main frame (MainFrameMessages.h and the
    // library's own). A text it carries (new wchar_t[]) is the frame's to free;
    // without a frame the host frees it. Any thread; posted in order with PostWork.
    virtual void PostFrame(uint32_t message, intptr_t wParam, intptr_t lParam) = 0;
    // The frame's game area redraw. User-interface thread.
    virtual void RefreshGameArea() = 0;

    // The signed-in user (empty when none). User-interface thread.
    virtual std::wstring SessionId() = 0;
    virtual std::wstring UserName() = 0;
    virtual std::wstring UserId() = 0;
    // Play-time report of a purchased game for that user (skipped when another
    // user or nobody is signed in). Any thread.
    virtual void ReportPlayTime(const std::wstring& userId, int64_t gameId, int64_t startTime, int64_t duration) = 0;
    // A launched purchased game joins the recently played list through the
    // main window's purchased-game entry. User-interface thread.
    virtual void AddRecentPurchase(const GameInfoRecord& game) = 0;
    // An action report (8001 download started, 8002 finished). Any thread.
    virtual void ReportAction(int actionId, const std::string& value1, const std::string& value2) = 0;
    // Seconds since 1970 (UTC). Any thread.
    virtual int64_t Now() = 0;
};
