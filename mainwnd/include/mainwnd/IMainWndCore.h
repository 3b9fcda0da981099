#pragma once
// The main-window service as the main frame and the game library's host reach
// it: the "core_TvrMainWnd" service (ITvrMainWnd) and the members of the
// service object that the frame's clicks and commands and the library's host
// call. The plug-in's service object (CMainWndCore) implements it; the plug-in
// owns that object, so it is never deleted through this interface.
//
// Threads: user-interface thread, except GetUserId, GetUserName, IsLogin,
// ReportPlayTime and GetRecommendGameId, which any thread may call (the service
// guards what they read with its locks), and AppCore, set once at construction.
#include "GameRecords.h"
#include "ITvrMainWnd.h"
#include "TvrReplyRecords.h"
#include "mainwnd/IGameLibrary.h"
#include "mainwnd/ILocalConfigure.h"
#include "mainwnd/IMainFrame.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace IAPP_interface {
class IAppCore;
}

class IMainWndCore : public ITvrMainWnd {
public:
    // What the service was made with and owns (null when it has none).
    virtual IAPP_interface::IAppCore* AppCore() const = 0;
    virtual IMainFrame* MainFrame() const = 0;
    virtual std::shared_ptr<IGameLibrary> GameManager() const = 0;
    // null before the service's start and after the collector was released.
    virtual std::shared_ptr<ILocalConfigure> LocalConfigure() const = 0;

    // Session.
    virtual bool IsLogin() const = 0;
    virtual bool IsNetLost() const = 0;
    virtual bool IsNetworkConnected() = 0;
    // The network service's session id (empty when there is none).
    virtual void GetSid(std::wstring& sid) = 0;
    // true when a user is signed in (then url, when not empty, opens in the
    // store view); otherwise the frame is asked to show the login window.
    virtual bool OnCheckLogin(const std::wstring& url) = 0;
    virtual void ShowLogin() = 0;
    virtual void ShowSetting() = 0;
    virtual void ShowGameCdKeys(const std::wstring& cdKeys, const std::wstring& gameName,
                                const std::wstring& logoUrl) = 0;
    // A command line's game switches ("-PG <game id>", "-LG <executable path>").
    virtual void OnLauncherGame(const std::wstring& text) = 0;

    // Requests.
    virtual void RequestMyInfo() = 0;
    virtual void OnGetMyPurchaseGames() = 0;
    virtual void OnGetRecentlyPlayGames() = 0;
    virtual void OnGetNewPurchaseGames(std::vector<int64_t> gameIds) = 0;
    virtual void CheckVersion() = 0;
    // The game id of a recommendation slot; 0 when there is none.
    virtual int64_t GetRecommendGameId(int index) = 0;
    virtual void ReportPlayTime(int64_t gameId, int64_t gameTime, int64_t gameTimeSum) = 0;

    // Machine configuration.
    virtual void OnDetectionConfigure(int64_t gameId) = 0;
    virtual void ScoreLocalConfig(const LocalPCInfo& info, int& gcScore, int& directxScore, int& cpuScore) = 0;

    // User game data.
    virtual void AddPurchaseGame(GameListKind kind, const GameInfoRecord& game, bool isNewPurchase) = 0;
    virtual bool AddLocalGame(GameListKind kind, const LocalGameRecord& record) = 0;
    virtual bool ModifyLocalGame(const std::string& oldKey, const LocalGameRecord& record) = 0;

protected:
    ~IMainWndCore() = default;
};

namespace mainwnd {
// The main-window service the frame and the game library work for; null once
// it is gone. Called from any thread, so it hands out its own reference.
using MainWndService = std::function<boost::shared_ptr<IMainWndCore>()>;
}  // namespace mainwnd
