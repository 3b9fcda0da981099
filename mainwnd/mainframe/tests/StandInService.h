#pragma once
// The main-window service and the game library as the frame reaches them,
// without the core or the game library: a recording IMainWndCore and a
// recording game manager (IGameLibrary and IFrameGameManager on one object),
// and a recording host for the tiles' frame.
#include "FakeCore.h"
#include "StandIns.h"
#include "mainwnd/FrameGameLink.h"
#include "mainwnd/IGameHost.h"
#include "mainwnd/IMainWndCore.h"
#include "mainwnd/MainFrameMessages.h"
#include "util/StringEncoding.h"

#include <memory>
#include <string>
#include <thread>

namespace frametest {

// The service: logs every call the frame makes as "<Member> <arguments>".
class StandInService final : public IMainWndCore {
public:
    // ITvrMainWnd
    bool CreateMainWnd(const std::wstring&) override { return note("CreateMainWnd"), true; }
    void HideMainWnd() override { note("HideMainWnd"); }
    void ExitApp() override { note("ExitApp"); }
    // Writes the fixed id only while login is set. Otherwise *id keeps whatever the caller had,
    // and a null pointer is ignored.
    void GetUserId(std::wstring* id) override { if (login && id) *id = L"10001"; }
    void GetUserName(std::wstring* name) override { if (login && name) *name = L"alice"; }
    void OnTrayCommand(const std::wstring& c) override { note("OnTrayCommand", c); }
    void OnRedirect(const std::wstring& url) override { note("OnRedirect", url); }
    void ShowTusiTip(const std::wstring& text) override { note("ShowTusiTip", text); }

    // The getters are not logged; they answer from the public fields.
    IAPP_interface::IAppCore* AppCore() const override { return app; }
    IMainFrame* MainFrame() const override { return frame; }
    std::shared_ptr<IGameLibrary> GameManager() const override { return games; }
    std::shared_ptr<ILocalConfigure> LocalConfigure() const override { return nullptr; }
    bool IsLogin() const override { return login; }
    bool IsNetLost() const override { return netLost; }
    bool IsNetworkConnected() override { return online; }
    // Unlike the user getters, GetSid always overwrites sid, with an empty string when signed out.
    void GetSid(std::wstring& sid) override { sid = login ? L"sid-1" : L""; }
    // Logs the URL and then answers with the current login flag, so a test sees both the call and
    // the frame's reaction.
    bool OnCheckLogin(const std::wstring& url) override { return note("OnCheckLogin", url), login; }
    void ShowLogin() override { note("ShowLogin"); }
    void ShowSetting() override { note("ShowSetting"); }
    void ShowGameCdKeys(const std::wstring& keys, const std::wstring& name, const std::wstring&) override {
        note("ShowGameCdKeys", keys + L" " + name);
    }
    void OnLauncherGame(const std::wstring& text) override { note("OnLauncherGame", text); }
    void RequestMyInfo() override { note("RequestMyInfo"); }
    void OnGetMyPurchaseGames() override { note("OnGetMyPurchaseGames"); }
    void OnGetRecentlyPlayGames() override { note("OnGetRecentlyPlayGames"); }
    // Logs only how many ids arrived, e.g. "OnGetNewPurchaseGames 3" for three ids.
    void OnGetNewPurchaseGames(std::vector<int64_t> ids) override { note("OnGetNewPurchaseGames", std::to_wstring(ids.size())); }
    void CheckVersion() override { note("CheckVersion"); }
    // Logs the index asked for and always answers 0.
    int64_t GetRecommendGameId(int index) override { return note("GetRecommendGameId", std::to_wstring(index)), 0; }
    void ReportPlayTime(int64_t gameId, int64_t, int64_t) override { note("ReportPlayTime", std::to_wstring(gameId)); }
    void OnDetectionConfigure(int64_t gameId) override { note("OnDetectionConfigure", std::to_wstring(gameId)); }
    void ScoreLocalConfig(const LocalPCInfo&, int&, int&, int&) override { note("ScoreLocalConfig"); }
    // Only the game's id is logged; the list kind and the flag are dropped.
    void AddPurchaseGame(GameListKind, const GameInfoRecord& g, bool) override {
        note("AddPurchaseGame", std::to_wstring(g.gameID));
    }
    bool AddLocalGame(GameListKind, const LocalGameRecord&) override { return note("AddLocalGame"), true; }
    bool ModifyLocalGame(const std::string&, const LocalGameRecord&) override { return note("ModifyLocalGame"), true; }

    mwtest::CallLog log;
    IAPP_interface::IAppCore* app = nullptr;
    IMainFrame* frame = nullptr;  // the test's; the real service owns its frame
    std::shared_ptr<IGameLibrary> games;
    bool login = false;
    bool netLost = false;
    bool online = true;

private:
    // An empty argument logs the bare name, e.g. "ShowLogin". Otherwise the argument follows one
    // space, converted to UTF-8.
    void note(const std::string& member, const std::wstring& argument = L"") {
        log.add(argument.empty() ? member : member + " " + Util::StringEncoding::unicodeToUtf8(argument.c_str()));
    }
};

// The game manager: the service's game library and the frame's view of it.
class StandInGames final : public mwtest::RecordingLibrary, public IFrameGameManager {
public:
    // Every query answers empty (no tile, empty lists, no record), so frame code takes its
    // not-found paths.
    IFrameGameTile* FindItemByControl(DuiLib::CControlUI*) override { return nullptr; }
    int GetListSize(GameListKind) override { return 0; }
    int CountUninstalledGames() override { return 0; }
    // Only these four bulk actions reach the library's log. FilterPurchaseItems records which
    // filter was chosen.
    void CreateWaitingTiles() override { log.add("CreateWaitingTiles"); }
    void FilterPurchaseItems(bool all) override { log.add(all ? "FilterPurchaseItems all" : "FilterPurchaseItems uninstalled"); }
    void DownloadAll() override { log.add("DownloadAll"); }
    void PauseAll() override { log.add("PauseAll"); }
    bool GetPurchaseGame(int64_t, PurchasedGameRecord&) override { return false; }
    bool GetLocalGameRecord(const std::string&, LocalGameRecord&) override { return false; }
    // Status, path and download calls are accepted and dropped without a log entry.
    void SetGameStatus(int64_t, int) override {}
    void SetLocalStatus(const std::string&, int) override {}
    void SetDownloadStartTime(int64_t, int64_t) override {}
    void SetSeedPath(int64_t, const std::string&) override {}
    void SetDownloadFolder(int64_t, const std::string&) override {}
    void SetInstallFolder(int64_t, const std::string&) override {}
    void LaunchGame(IFrameGameTile*) override {}
    void StartDownload(int64_t) override {}
    void PauseDownload(int64_t) override {}
    void ResumeDownload(int64_t) override {}
    void DeleteDownload(int64_t) override {}
};

// The library's host as the tiles' frame uses it: frame requests are recorded
// (a tip's text is copied and freed, as the frame would).
class StandInHost final : public IGameHost {
public:
    IAPP_interface::IAppCore* AppCore() override { return nullptr; }
    // True only on the thread that constructed this host, so the host must be built on the thread
    // that plays the user-interface thread.
    bool OnUiThread() override { return std::this_thread::get_id() == m_ui; }
    // Runs the work at once on the caller's thread, so anything a tile posts is done before
    // PostWork returns.
    void PostWork(std::function<void()> work) override { work(); }
    void PostFrame(uint32_t message, intptr_t wParam, intptr_t) override {
        if (message == MainFrameMsg::WM_MAINFRAME_SHOW_TIP) {
            // For a tip, wParam holds a wide string made with new[]. It is logged as UTF-8 and
            // freed here, so the sender must not touch it again.
            auto* text = reinterpret_cast<wchar_t*>(wParam);
            log.add("PostFrame tip " + Util::StringEncoding::unicodeToUtf8(text));
            delete[] text;
            return;
        }
        // Other messages log their number and wParam in decimal, e.g. "PostFrame 5 7"; lParam is
        // never used.
        log.add("PostFrame " + std::to_string(message) + " " + std::to_string(wParam));
    }
    void RefreshGameArea() override { log.add("RefreshGameArea"); }
    // Session, user name and id are always empty here, unlike StandInService, which gives values
    // while signed in.
    std::wstring SessionId() override { return L""; }
    std::wstring UserName() override { return L""; }
    std::wstring UserId() override { return L""; }
    void ReportPlayTime(const std::wstring&, int64_t, int64_t, int64_t) override {}
    void AddRecentPurchase(const GameInfoRecord&) override {}
    void ReportAction(int, const std::string&, const std::string&) override {}
    // A fixed clock value, so any time the tiles derive from Now is the same on every run.
    int64_t Now() override { return 1800000000; }

    mwtest::CallLog log;

private:
    std::thread::id m_ui = std::this_thread::get_id();
};

}  // namespace frametest
