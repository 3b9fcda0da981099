/*
 * Test doubles for the game library, each keeping a shared log, a count or a callback that a test
 * reads back. RecordingHost queues posted work in a deque under one mutex and runs it only when
 * Pump or PumpUntil is called, so the thread that built the host decides when that work runs.
 * RecordingTiles passes every tile references to its own createSucceeds, views and onCreate, so a
 * test can change them after tiles exist and still count the views that are alive. FakeResources
 * keeps the callback of the last seed query so that answer can complete it later. Purchased and
 * Local build records for tests to add.
 */
#pragma once
// Stand-ins around the game library: a host whose user-interface thread is the
// test's own (posted work waits until the test pumps it), recording tiles, and
// the services the library looks up (data, downloads, settings, resources).
#include "FakeCore.h"
#include "IDataInteraction.h"
#include "IRcMgr.h"
#include "ISettingWnd.h"
#include "ITvrDownloadMgr.h"
#include "library/CGameManager.h"
#include "mainwnd/IGameHost.h"
#include "mainwnd/IGameTile.h"
#include "mainwnd/MainFrameMessages.h"
#include "util/StringEncoding.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace libtest {

// A thread-safe list of lines.
class CallLog {
public:
    // Every member locks m_lock, so lines added from other threads are appended whole and in the
    // order the lock was taken.
    void add(std::string line)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lines.push_back(std::move(line));
    }
    // Returns a copy taken under the lock, so a caller can walk it while other threads keep
    // adding.
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lines;
    }
    // Counts exact matches only, adding each comparison as 0 or 1; for lines {"a", "b", "a"},
    // count("a") gives 2.
    size_t count(const std::string& line) const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        size_t n = 0;
        for (const auto& l : m_lines)
            n += l == line;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lines.clear();
    }

private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// One frame message as PostFrame received it; text is filled only for the show-tip message.
struct FrameMessage {
    uint32_t message;
    intptr_t wParam, lParam;
    std::wstring text;  // the carried text of a tip
};

class RecordingHost : public IGameHost {
public:
    // A core set by the test in appCore takes precedence; with appCore left null the embedded
    // FakeCore answers.
    IAPP_interface::IAppCore* AppCore() override { return appCore ? appCore : &core; }
    // Compares against the id captured when the host was constructed, so the constructing thread
    // counts as the user-interface thread.
    bool OnUiThread() override { return std::this_thread::get_id() == m_ui; }
    // Only queues the work; nothing runs until Pump is called, and notify_all lets a PumpUntil
    // that is waiting see the new work at once.
    void PostWork(std::function<void()> work) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_work.push_back(std::move(work));
        m_changed.notify_all();
    }
    void PostFrame(uint32_t message, intptr_t wParam, intptr_t lParam) override
    {
        FrameMessage m{message, wParam, lParam, {}};
        // For a tip, wParam is taken as a new[] wide string: the text is copied into the record
        // and the buffer freed here, so the poster must not touch it afterwards.
        if (message == MainFrameMsg::WM_MAINFRAME_SHOW_TIP) {
            auto* text = reinterpret_cast<wchar_t*>(wParam);
            m.text = text;
            delete[] text;
        }
        std::lock_guard<std::mutex> hold(m_lock);
        m_frame.push_back(m);
        m_changed.notify_all();
    }
    void RefreshGameArea() override { ++refreshes; }
    std::wstring SessionId() override { return sid; }
    std::wstring UserName() override { return userName; }
    std::wstring UserId() override { return userId; }
    void ReportPlayTime(const std::wstring& user, int64_t gameId, int64_t start, int64_t duration) override
    {
        log.add("ReportPlayTime " + Util::StringEncoding::toUtf8(user) + " " + std::to_string(gameId) + " " +
                std::to_string(start) + " " + std::to_string(duration));
        std::lock_guard<std::mutex> hold(m_lock);
        m_changed.notify_all();
    }
    void AddRecentPurchase(const GameInfoRecord& game) override
    {
        log.add("AddRecentPurchase " + std::to_string(game.gameID));
        if (onRecentPurchase)
            onRecentPurchase(game);
    }
    void ReportAction(int id, const std::string& v1, const std::string& v2) override
    {
        // Only whether v1 is empty reaches the log ("-" if empty, "t" otherwise); v2 is logged as
        // given.
        log.add("ReportAction " + std::to_string(id) + " " + (v1.empty() ? "-" : "t") + " " + v2);
    }
    // Wall-clock seconds plus clockOffset, so a test moves time by setting the offset; an offset
    // of 3600 puts Now an hour ahead.
    int64_t Now() override { return static_cast<int64_t>(std::time(nullptr)) + clockOffset; }

    // Runs the posted work on this (the user-interface) thread.
    size_t Pump()
    {
        // Takes one item at a time under the lock and runs it unlocked, so work that posts more
        // work does not block, and that new work runs in the same call; returns how many items
        // ran, 0 on an empty queue.
        size_t ran = 0;
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (m_work.empty())
                    return ran;
                work = std::move(m_work.front());
                m_work.pop_front();
            }
            work();
            ++ran;
        }
    }
    // Pumps until done() holds (false after the time-out).
    template <class F>
    bool PumpUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        // The deadline is fixed once; each pass pumps, runs idle, then tests done, and the
        // time-out is checked only after done, so a condition met on the last pass still returns
        // true.
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            Pump();
            if (idle)
                idle();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::unique_lock<std::mutex> hold(m_lock);
            // Sleeps until work is queued or 20 ms pass, so done is polled again at least about
            // every 20 ms even when nothing is posted.
            m_changed.wait_for(hold, std::chrono::milliseconds(20), [&] { return !m_work.empty(); });
        }
    }
    // A copy of the recorded messages, taken under the lock.
    std::vector<FrameMessage> frame()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_frame;
    }
    void clearFrame()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_frame.clear();
    }

    FakeCore core;
    IAPP_interface::IAppCore* appCore = nullptr;  // another core than the stand-in
    std::function<void()> idle;                   // the host's idle step, run while pumping
    // What the main window's core does with a launched game (it adds it to the recent list).
    std::function<void(const GameInfoRecord&)> onRecentPurchase;
    std::wstring sid = L"sess-1";
    std::wstring userName = L"ann";
    std::wstring userId = L"u1";
    // Atomic so a test can change it while other threads call Now.
    std::atomic<int64_t> clockOffset{0};
    std::atomic<int> refreshes{0};
    CallLog log;

private:
    const std::thread::id m_ui = std::this_thread::get_id();
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_work;
    std::vector<FrameMessage> m_frame;
};

// Tiles that log what is asked of them: "<kind>:<key or id> <call>".
class RecordingTile : public IGameTile {
public:
    // Holds references to the factory's createSucceeds, views and onCreate, so the factory must
    // outlive its tiles, and a change to them reaches tiles already made.
    RecordingTile(CallLog& log, GameListKind kind, std::string key, int64_t id, const bool& creates, int& views,
                  const std::function<void()>& onCreate)
        : m_log(log), m_kind(kind), m_key(std::move(key)), m_id(id), m_creates(creates), m_views(views),
          m_onCreate(onCreate)
    {
    }
    // Lowers the count only for a tile that holds a view, keeping views equal to the live tiles
    // with a view.
    ~RecordingTile() override
    {
        if (m_made)
            --m_views;
    }
    GameListKind GetListKind() const override { return m_kind; }
    int64_t GetGameId() const override { return m_id; }
    std::string GetGameKey() const override { return m_key; }
    void SetGameKey(const std::string& key) override
    {
        add("SetGameKey " + key);
        m_key = key;
    }
    // Logs, runs onCreate before counting, then counts the view only on the first success: a
    // second call on a made tile adds nothing, and a made tile stays made even if createSucceeds
    // turns false; with createSucceeds false it returns false and views is unchanged.
    bool CreateItemUI() override
    {
        add("CreateItemUI");
        if (m_onCreate)
            m_onCreate();  // as the frame, before the tile holds its view
        if (!m_made && m_creates)
            ++m_views;
        m_made = m_made || m_creates;
        return m_creates;
    }
    // Lowers the count only if a view is held, so two calls in a row lower it once.
    void RemoveItemUI() override
    {
        add("RemoveItemUI");
        if (m_made)
            --m_views;
        m_made = false;
    }
    void UpdateItemUI() override { add("UpdateItemUI"); }
    // The tile's own address serves as its view handle, so tests compare views by pointer and
    // distinct tiles never share one; null without a view.
    const void* GetItemUI() const override { return m_made ? this : nullptr; }
    void SetItemVisible(bool visible) override
    {
        this->visible = visible;
        add(visible ? "visible" : "hidden");
    }
    void ShowDownloadProgress(const std::wstring& speed, int percent, const std::wstring& size) override
    {
        add("progress " + Util::StringEncoding::toUtf8(speed) + " " + std::to_string(percent) + "% " +
            Util::StringEncoding::toUtf8(size));
    }
    // Kind number, then the id, or the key when the id is 0 (local tiles); kind 2 with id 16 gives
    // "2:16".
    std::string name() const { return std::to_string(m_kind) + ":" + (m_id ? std::to_string(m_id) : m_key); }
    bool visible = true;

private:
    void add(const std::string& call) { m_log.add(name() + " " + call); }
    CallLog& m_log;
    GameListKind m_kind;
    std::string m_key;
    int64_t m_id;
    const bool& m_creates;  // the factory's createSucceeds, as it is at each call
    int& m_views;           // the factory's count of tiles with a view
    const std::function<void()>& m_onCreate;  // the factory's onCreate
    bool m_made = false;
};

class RecordingTiles : public IGameTileFactory {
public:
    // Local tiles carry the exe path as key and id 0; purchase tiles an empty key and the game id;
    // all share the factory's log.
    std::unique_ptr<IGameTile> MakeLocalTile(GameListKind kind, const std::string& exepath) override
    {
        return std::make_unique<RecordingTile>(log, kind, exepath, 0, createSucceeds, views, onCreate);
    }
    std::unique_ptr<IGameTile> MakePurchaseTile(GameListKind kind, int64_t gameId) override
    {
        return std::make_unique<RecordingTile>(log, kind, std::string(), gameId, createSucceeds, views, onCreate);
    }
    CallLog log;
    bool createSucceeds = true;
    int views = 0;                   // tiles that have a view now
    std::function<void()> onCreate;  // run inside each CreateItemUI
};

// The data service: logs the write-backs.
class RecordingData : public IDataInteraction {
public:
    // Only local updates, deletes and purchase updates are logged; lookups report nothing stored,
    // and QueryLocalGames succeeds without adding records.
    bool Open(const char*) override { return true; }
    void Close() override {}
    bool InsertLocalGame(const LocalGameRecord&) override { return true; }
    void UpdateLocalGame(const char* key, const LocalGameRecord&) override { log.add(std::string("UpdateLocalGame ") + key); }
    void DeleteLocalGame(const char* key) override { log.add(std::string("DeleteLocalGame ") + key); }
    bool ExistsLocalGame(const char*) override { return false; }
    bool QueryLocalGames(const char*, std::vector<LocalGameRecord>&) override { return true; }
    void InsertPurchaseGame(const int64_t&, const PurchasedGameHeader&) override {}
    bool ExistsPurchaseGame(const int64_t&) override { return false; }
    bool QueryPurchaseGame(const int64_t&, PurchasedGameHeader&) override { return false; }
    void UpdatePurchaseGame(const int64_t& id, const PurchasedGameRecord& r) override
    {
        log.add("UpdatePurchaseGame " + std::to_string(id) + " status=" + std::to_string(r.status));
    }
    void SaveClientKeys(const ClientKeysRecord&) override {}
    bool LoadClientKeys(ClientKeysRecord&) override { return false; }
    CallLog log;
};

class RecordingDownloads : public ITvrDownloadMgr {
public:
    bool Start(const int&) override { return true; }
    int Stop() override { return 0; }
    void AddCommand(const DownloadCommand& c) override
    {
        // Logs the op number and name, plus the path only when its first character is not zero; op
        // 1, name "g", empty path gives "1 g".
        log.add(std::to_string(c.op) + " " + c.name + (c.path[0] ? std::string(" ") + c.path : std::string()));
    }
    // Names with no entry in errors give 0.
    int TaskError(const std::string& name) override
    {
        auto it = errors.find(name);
        return it != errors.end() ? it->second : 0;
    }
    CallLog log;
    std::map<std::string, int> errors;  // task name -> TaskError
};

// Only downloadPath and remindFinish are set by tests; auto-download answers are fixed to false
// and GetUserSetting gives null.
class FakeSettings : public ISettingWnd {
public:
    bool ShowSetting(DuiLib::HWND) override { return true; }
    void CloseSetting() override {}
    UserSetting* GetUserSetting() override { return nullptr; }
    std::wstring GetDownloadPath() override { return downloadPath; }
    bool IsLoginAutoDownload() override { return false; }
    bool IsBuyAutoDownload() override { return false; }
    bool IsRemindFinish() override { return remindFinish; }
    void SetLoginUserInfo(const std::wstring&, const std::wstring&, bool, bool) override {}
    void SetTokenAndUserid(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                           const std::wstring&) override
    {
    }
    std::wstring downloadPath;
    bool remindFinish = false;
};

// The resource service: records seed queries; the test answers them.
class FakeResources : public RcMgr::IRcMgr {
public:
    void SetCachePath(const std::wstring&) override {}
    void NormalizeFolderPath(const wchar_t*) override {}
    boost::shared_ptr<RcMgr::RcInfo> GetResource(uint32_t, int) override { return {}; }
    boost::shared_ptr<RcMgr::RcInfo> QueryResource(const wchar_t*, int, boost::shared_ptr<RcMgr::RcNotifyDelegate>,
                                                   void*, int, bool) override
    {
        return {};
    }
    boost::shared_ptr<RcMgr::RcInfo> QueryResource(const wchar_t*, const std::wstring&, intptr_t, int, bool,
                                                   int) override
    {
        return {};
    }
    // The only overload that records anything: url, folder, type, priority and " download" when
    // asked; the callback replaces any earlier one, and the result is an empty pointer.
    boost::shared_ptr<RcMgr::RcInfo> QueryResource(const wchar_t* url, const std::wstring& folder,
                                                   boost::shared_ptr<RcMgr::RcNotifyDelegate> callback, void*,
                                                   int priority, bool download, int type) override
    {
        queries.push_back(Util::StringEncoding::toUtf8(url) + " -> " + Util::StringEncoding::toUtf8(folder) +
                          " type=" + std::to_string(type) + " priority=" + std::to_string(priority) +
                          (download ? " download" : ""));
        lastCallback = callback;
        return {};
    }
    boost::shared_ptr<RcMgr::RcInfo> QueryResource(const wchar_t*, intptr_t, intptr_t, int, bool, int) override
    {
        return {};
    }
    bool CancelQuery(boost::shared_ptr<RcMgr::RcNotifyDelegate>) override { return true; }
    bool RemoveResource(uint32_t) override { return false; }
    boost::shared_ptr<RcMgr::RcInfo> EmptyResourceQuery(int, int, int, int, int, int) override { return {}; }
    void Shutdown() override {}
    void SetProxy(int, const char*, int, const char*, const char*) override {}
    void ClearDiskCache(int) override {}
    void ProcessQueue() override {}

    // Builds seed info with the given url, local path and state and hands it to the callback of
    // the latest recorded query, so it must follow at least one such query.
    void answer(const std::string& url, int state, const std::string& localPath)
    {
        auto info = boost::shared_ptr<RcMgr::RcInfo>(
            new RcMgr::RcInfo(1, RcMgr::RC_TYPE_SEED, Util::StringEncoding::fromUtf8(url), L""));
        info->localPath = Util::StringEncoding::fromUtf8(localPath);
        info->setState(state);
        (*lastCallback)(info, nullptr);
    }
    std::vector<std::string> queries;
    boost::shared_ptr<RcMgr::RcNotifyDelegate> lastCallback;
};

// Records ready for a test.
inline PurchasedGameRecord Purchased(int64_t id, int32_t status, const char* name = "Game")
{
    // The name goes into both gameName and quickName, copied at most 255 and 128 wide characters.
    PurchasedGameRecord r;
    r.status = status;
    r.info.gameID = id;
    const std::wstring wide = Util::StringEncoding::fromUtf8(name);
    std::wcsncpy(r.info.gameName, wide.c_str(), 255);
    std::wcsncpy(r.info.quickName, wide.c_str(), 128);
    return r;
}

inline LocalGameRecord Local(const std::string& exepath, const char* name = "Local", int32_t status = GAME_STATUS_ACTIVE)
{
    LocalGameRecord r;
    r.status = status;
    // At most size - 1 characters are copied, so an overlong path or name is cut.
    std::strncpy(r.exepath, exepath.c_str(), sizeof r.exepath - 1);
    std::strncpy(r.name, name, sizeof r.name - 1);
    return r;
}

}  // namespace libtest
