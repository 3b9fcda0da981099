#pragma once
// What the main-window service asks of the main frame window. The frame belongs
// to its own library; the service owns the object made for it and deletes it
// right after it destroyed the frame's window (message 103, shut-down).
//
// Thread contract: user-interface thread only.
#include "GameRecords.h"
#include "TvrReplyRecords.h"
#include "duilib/UIDefs.h"

#include <cstdint>
#include <string>

class IMainFrame {
public:
    virtual ~IMainFrame() = default;

    // The window: made once by the service, hidden until Show; false when it
    // could not be.
    virtual bool Create(const std::wstring& title, int width, int height) = 0;
    virtual bool HasWindow() const = 0;
    virtual DuiLib::HWND Handle() const = 0;
    // Destroys the window (never the object: the service deletes it next).
    virtual void DestroyWindow() = 0;
    virtual void Show(bool show, bool activate) = 0;
    virtual void CenterWindow() = 0;
    virtual void BringToForeground() = 0;
    virtual bool IsEnabled() const = 0;  // false while a modal dialog of the frame is open
    virtual bool IsMinimized() const = 0;
    virtual void Restore() = 0;
    // Queues a request message for the frame (never handled during this call).
    virtual void PostMessage(uint32_t message, intptr_t wParam, intptr_t lParam) = 0;

    // Signed-in display.
    virtual void SetSignedIn(bool signedIn) = 0;
    virtual void SetSessionAfterLogin() = 0;
    virtual void SetLoginState(bool signedIn) = 0;
    // While an automatic login is under way (true) the user area shows neither
    // the signed-out nor a signed-in user; false ends the wait: the signed-out
    // user area comes back unless the login succeeded meanwhile.
    virtual void AwaitLoginAnswer(bool waiting) = 0;
    virtual void DisableUserArea() = 0;
    virtual void ShowLoginUser(const std::wstring& nick) = 0;
    virtual void SetUserFace(const std::wstring& picturePath) = 0;
    virtual void SetUserLevel(int level) = 0;

    // Tabs and pages.
    virtual void SelectTab(const std::wstring& tab) = 0;
    virtual void SelectChannel(const std::wstring& channel) = 0;
    virtual void OnRedirect(const std::wstring& url) = 0;

    // Store and library views.
    virtual void SetRecommendGame(int index, const std::wstring& name, const std::wstring& price,
                                  const std::wstring& picture) = 0;
    virtual void ClearRecommendGames() = 0;
    virtual void ShowNoBoughtMsg(int64_t gameId) = 0;
    virtual void ShowCdKeyWnd(const std::wstring& cdKeys, const std::wstring& gameName,
                              const std::wstring& picture) = 0;

    // Update window and configuration check.
    virtual void OnUpdateInfo(const UpdateInfoRecord& info) = 0;
    virtual void OnCheckVersionFailed() = 0;
    virtual void ShowGameRequirements(const PCRequirementRecord& recommended, const PCRequirementRecord& standard) = 0;
    virtual void OnGameConfigFailed() = 0;
};
