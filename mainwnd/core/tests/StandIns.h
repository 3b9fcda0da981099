#pragma once
// Recording stand-ins for the main-window core's unit tests: an application
// core (thread-safe registry), the request core's methods, the network,
// settings and login services, the frame, the game library, the configuration
// collector and a manual single-shot timer. Each records what it was asked, in
// one line per call, so a test compares whole sequences.
#include "FakeCore.h"
#include "ILoginWnd.h"
#include "INetwork.h"
#include "ISettingWnd.h"
#include "ITvrDownloadMgr.h"
#include "ITvrReqCore.h"
#include "mainwnd/MainWndParts.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace mwtest {

// Each wide character below 0x80 becomes that byte and any other becomes '?', one output character
// per input character; for example L"ü/游" gives "?/?". Strings that differ only in non-ASCII
// characters of the same length therefore narrow to the same text.
inline std::string Narrow(const std::wstring& w)
{
    std::string out;
    for (wchar_t c : w)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// A call log several threads may append to.
class CallLog {
public:
    // The line is appended under the lock, and waiters are woken only after the lock is released,
    // so waitFor re-checks its count against the new line without blocking on a held mutex.
    void add(const std::string& line)
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_lines.push_back(line);
        }
        m_changed.notify_all();
    }
    // Returns a copy taken under the lock, so the caller can walk it while other threads keep
    // appending.
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lines;
    }
    // A line matches when it starts with the prefix, because rfind(prefix, 0) only looks at
    // position 0. For example, "Show" counts both "Show 11" and "Show 00", and an empty prefix
    // counts every line.
    int count(const std::string& prefix) const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(),
                                              [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    // Prefix matching means has("GetNewBougthGames") is true for that call with any arguments and
    // any tag.
    bool has(const std::string& prefix) const { return count(prefix) > 0; }
    // Waits until count(prefix) reaches n (false after the timeout).
    bool waitFor(const std::string& prefix, int n, int timeoutMs = 10000)
    {
        // wait_for with a predicate re-checks the count after every notify and every spurious
        // wake-up. At the timeout it returns the predicate's last result, and when n is 0 or less
        // it returns true at once.
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
            return std::count_if(m_lines.begin(), m_lines.end(),
                                 [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }) >= n;
        });
    }
    // Clearing does not notify, so a thread already in waitFor goes on waiting for new lines.
    void clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lines.clear();
    }

private:
    // Mutable so that the const readers can still lock.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// The request core's methods: each call is logged as "<Method> <arguments> tag=<tag>"
// and answered with `result` (0 accepted, 17 refused as a duplicate...).
class RecordingReqMethods : public ITvrReqMethod, public ITvrReqCore {
public:
    // One object is both the core and its methods, so calls reached through either interface land
    // in the same log.
    ITvrReqMethod* GetReqMethod() override { return this; }
    void Reserved2() override {}
    bool HandleMessage(const IAPP_msgqueue::TMSGDATA*) override { return false; }

    int GetUserInfomation(const char* sid, const RequestUserData* d) override
    {
        return note("GetUserInfomation " + std::string(sid), d);
    }
    int TestHttp(const char*, const char*, const RequestUserData* d) override { return note("TestHttp", d); }
    int OpenStorePage(const RequestUserData* d) override { return note("OpenStorePage", d); }
    int PingSession(const char* sid, const RequestUserData* d) override { return note("PingSession " + std::string(sid), d); }
    int GetMyBougthGames(const char* user, int page, int size, const RequestUserData* d) override
    {
        return note("GetMyBougthGames " + std::string(user) + " page=" + std::to_string(page) + " size=" +
                        std::to_string(size),
                    d);
    }
    // The ids are joined with commas, so {42, 43} gives "ids=42,43". data1 is written as 0 when no
    // user data is passed.
    int GetNewBougthGames(const char* user, std::vector<int32_t> ids, const RequestUserData* d) override
    {
        std::string list;
        for (int32_t id : ids)
            list += (list.empty() ? "" : ",") + std::to_string(id);
        return note("GetNewBougthGames " + std::string(user) + " ids=" + list + " data1=" +
                        std::to_string(d ? d->data1 : 0),
                    d);
    }
    int CheckPurchaseGameByGameId(const char*, int64_t, const RequestUserData* d) override
    {
        return note("CheckPurchaseGameByGameId", d);
    }
    int GetRecentlyPlayGames(const char* user, int page, int size, int days, const RequestUserData* d) override
    {
        return note("GetRecentlyPlayGames " + std::string(user) + " page=" + std::to_string(page) + " size=" +
                        std::to_string(size) + " days=" + std::to_string(days),
                    d);
    }
    int GetMyRecommendGames(int page, int size, const RequestUserData* d) override
    {
        return note("GetMyRecommendGames page=" + std::to_string(page) + " size=" + std::to_string(size), d);
    }
    int UploadPCConfigure(const char* sid, const char* cpu, const char* gc, const char* mem, const char* dx,
                          const char* os, const char* sn, const RequestUserData* d) override
    {
        return note("UploadPCConfigure " + std::string(sid) + "|" + cpu + "|" + gc + "|" + mem + "|" + dx + "|" + os +
                        "|" + sn,
                    d);
    }
    int ReportMyGamePlayTime(const char* user, int64_t id, int64_t t, int64_t sum, const RequestUserData* d) override
    {
        return note("ReportMyGamePlayTime " + std::string(user) + " " + std::to_string(id) + " " +
                        std::to_string(t) + " " + std::to_string(sum),
                    d);
    }
    int GetPCConfigList(const RequestUserData* d) override { return note("GetPCConfigList", d); }
    int GetGameConfig(int64_t id, const RequestUserData* d) override
    {
        return note("GetGameConfig " + std::to_string(id), d);
    }
    int ActionReport(const char* name, const char* type, const char*, const char*, const char*, const char*,
                     const RequestUserData* d) override
    {
        return note("ActionReport " + std::string(name) + " " + type, d);
    }
    int CheckUpdate(const char*, const char* url, const RequestUserData* d) override
    {
        return note("CheckUpdate " + std::string(url), d);
    }
    int GetClientUUID(const char*, const char*, const RequestUserData* d) override { return note("GetClientUUID", d); }
    // The key is kept only in lastPublicKey, and the log records just whether sn is empty ("set"
    // or "empty"). sn must be non-null because its first character is read.
    int RegisterClientWithPublicKey(const char* sid, const char* sn, const char* key, const RequestUserData* d) override
    {
        lastPublicKey = key;
        return note("RegisterClientWithPublicKey " + std::string(sid) + " sn=" + (sn[0] ? "set" : "empty"), d);
    }
    int GetLoginSid(const RequestUserData* d) override { return note("GetLoginSid", d); }
    int RefreshVerifyCode(const char*, const RequestUserData* d) override { return note("RefreshVerifyCode", d); }

    CallLog log;
    // Atomic so that a test can change the answer, for example to 17 for a duplicate, while
    // another thread is making calls.
    std::atomic<int> result{0};
    std::string lastPublicKey;

private:
    // Every method funnels through here. The tag is "-" when there is no user data, and the
    // current result is read when the call is made.
    int note(const std::string& call, const RequestUserData* d)
    {
        log.add(call + " tag=" + (d ? std::string(d->tag) : std::string("-")));
        return result;
    }
};

class FakeNetwork : public IAPP_interface::INetwork {
public:
    int Startup() override { return 0; }
    int Shutdown() override { return 0; }
    int CallUpdate() override { return 0; }
    int Login(const char*, const char*, void*) override { return 0; }
    int LoginByCode(const char*, const char*, const char*, const char*, void*) override { return 0; }
    int LoginByToken(const char*, const char*, const char*, void*) override { return 0; }
    int CancelLogin() override { return 0; }
    // Only Logout, LoginIM, LogoutIM, Exit and GetUserid are logged; the login calls just return
    // 0.
    int Logout() override
    {
        log.add("Logout");
        return 0;
    }
    int LoginIM(const std::wstring& name, const std::wstring& id, void*) override
    {
        log.add("LoginIM " + Narrow(name) + " " + Narrow(id));
        return 0;
    }
    int LogoutIM() override
    {
        log.add("LogoutIM");
        return 0;
    }
    void Exit() override { log.add("Exit"); }
    // Only the user-interface thread may ask: the text belongs to this object.
    const char* GetUserid() override
    {
        // The returned pointer stays valid until sid is reassigned or this object is destroyed.
        log.add("GetUserid");
        return sid.c_str();
    }
    // Each non-null out pointer receives its token in order; a null pointer is skipped.
    void GetToken(std::string* a, std::string* b, std::string* c) override
    {
        if (a)
            *a = token[0];
        if (b)
            *b = token[1];
        if (c)
            *c = token[2];
    }
    std::string sid = "sess-77";
    std::string token[3] = {"t1", "t2", "t3"};
    CallLog log;
};

class FakeSettings : public ISettingWnd {
public:
    bool ShowSetting(DuiLib::HWND) override { return true; }
    void CloseSetting() override {}
    // Returns the member's address, so a test that writes setting.autoLogin before CreateMainWnd
    // changes what the code under test reads.
    UserSetting* GetUserSetting() override { return &setting; }
    std::wstring GetDownloadPath() override { return L""; }
    bool IsLoginAutoDownload() override { return loginAutoDownload; }
    bool IsBuyAutoDownload() override { return buyAutoDownload; }
    bool IsRemindFinish() override { return false; }
    void SetLoginUserInfo(const std::wstring&, const std::wstring&, bool, bool) override {}
    void SetTokenAndUserid(const std::wstring& id, const std::wstring& name, const std::wstring& a,
                           const std::wstring& b, const std::wstring& c) override
    {
        log.add("SetTokenAndUserid " + Narrow(id) + " " + Narrow(name) + " " + Narrow(a) + " " + Narrow(b) + " " +
                Narrow(c));
    }
    UserSetting setting;
    bool loginAutoDownload = false;
    bool buyAutoDownload = false;
    CallLog log;
};

class FakeLogin : public ILoginWnd {
public:
    bool ShowLogin(DuiLib::HWND) override
    {
        log.add("ShowLogin");
        return true;
    }
    void Logout() override {}
    void CloseLogin() override { log.add("CloseLogin"); }
    CallLog log;
};

class FakeDownloads : public ITvrDownloadMgr {
public:
    // Logs the engine number and reports success. Stop, in contrast, returns 1 unconditionally.
    bool Start(const int& engine) override
    {
        log.add("Start " + std::to_string(engine));
        return true;
    }
    int Stop() override
    {
        log.add("Stop");
        return 1;
    }
    void AddCommand(const DownloadCommand&) override {}
    // A name missing from errors gives 0.
    int TaskError(const std::string& name) override
    {
        auto it = errors.find(name);
        return it != errors.end() ? it->second : 0;
    }
    CallLog log;
    std::map<std::string, int> errors;  // task name -> TaskError (user-interface thread)
};

// The frame: every call logged; the frame's window exists once Create succeeded.
class RecordingFrame : public IMainFrame {
public:
    // The log is held by reference and the destructor writes to it, so the log must outlive the
    // frame.
    explicit RecordingFrame(CallLog& log, bool createSucceeds = true) : m_log(log), m_createSucceeds(createSucceeds) {}
    ~RecordingFrame() override { m_log.add("frame deleted"); }
    // Writes the size and adds " titled" only when the title is non-empty; for example, ("x", 800,
    // 572) gives "Create 800x572 titled". HasWindow becomes true only when creation is set to
    // succeed.
    bool Create(const std::wstring& title, int w, int h) override
    {
        m_log.add("Create " + std::to_string(w) + "x" + std::to_string(h) + (title.empty() ? "" : " titled"));
        m_window = m_createSucceeds;
        return m_createSucceeds;
    }
    bool HasWindow() const override { return m_window; }
    DuiLib::HWND Handle() const override { return nullptr; }
    void DestroyWindow() override
    {
        m_log.add("DestroyWindow");
        m_window = false;
    }
    // Two digits, show and then activate: Show(true, true) logs "Show 11" and Show(false, false)
    // logs "Show 00".
    void Show(bool show, bool activate) override
    {
        m_log.add(std::string("Show ") + (show ? "1" : "0") + (activate ? "1" : "0"));
    }
    void CenterWindow() override { m_log.add("CenterWindow"); }
    void BringToForeground() override { m_log.add("BringToForeground"); }
    bool IsEnabled() const override { return enabled; }
    bool IsMinimized() const override { return minimized; }
    void Restore() override { m_log.add("Restore"); }
    // The line is "Post <message> <lParam>", with " w=<wParam>" added after it, so PostMessage(7,
    // 3, 5) logs "Post 7 5 w=3".
    void PostMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override
    {
        std::string line = "Post " + std::to_string(message) + " " + std::to_string(lParam);
        // For this message wParam must be a new[]-allocated wide string: it is copied into tipText
        // and freed here, and its address never reaches the log.
        if (message == 0x83F4) {  // the tip's text buffer belongs to the frame
            auto* text = reinterpret_cast<wchar_t*>(wParam);
            tipText = text;
            delete[] text;
        } else {
            line += " w=" + std::to_string(wParam);
        }
        m_log.add(line);
    }
    void SetSignedIn(bool v) override { m_log.add(std::string("SetSignedIn ") + (v ? "1" : "0")); }
    void SetSessionAfterLogin() override { m_log.add("SetSessionAfterLogin"); }
    void SetLoginState(bool v) override { m_log.add(std::string("SetLoginState ") + (v ? "1" : "0")); }
    void AwaitLoginAnswer(bool v) override { m_log.add(std::string("AwaitLoginAnswer ") + (v ? "1" : "0")); }
    void DisableUserArea() override { m_log.add("DisableUserArea"); }
    void ShowLoginUser(const std::wstring& nick) override { m_log.add("ShowLoginUser " + Narrow(nick)); }
    void SetUserFace(const std::wstring&) override { m_log.add("SetUserFace"); }
    void SetUserLevel(int level) override { m_log.add("SetUserLevel " + std::to_string(level)); }
    void SelectTab(const std::wstring& tab) override { m_log.add("SelectTab " + Narrow(tab)); }
    void SelectChannel(const std::wstring& c) override { m_log.add("SelectChannel " + Narrow(c)); }
    void OnRedirect(const std::wstring& url) override { m_log.add("OnRedirect " + Narrow(url)); }
    // The price goes only into prices and is not logged. " pic" is added only when a picture is
    // given, so an empty name yields "SetRecommendGame 0  pic" with two spaces.
    void SetRecommendGame(int index, const std::wstring& name, const std::wstring& price,
                          const std::wstring& picture) override
    {
        prices.push_back(price);
        m_log.add("SetRecommendGame " + std::to_string(index) + " " + Narrow(name) + (picture.empty() ? "" : " pic"));
    }
    void ClearRecommendGames() override { m_log.add("ClearRecommendGames"); }
    void ShowNoBoughtMsg(int64_t id) override { m_log.add("ShowNoBoughtMsg " + std::to_string(id)); }
    // Only the picture path is logged; the key and name are dropped.
    void ShowCdKeyWnd(const std::wstring&, const std::wstring&, const std::wstring& pic) override
    {
        m_log.add("ShowCdKeyWnd " + Narrow(pic));
    }
    void OnUpdateInfo(const UpdateInfoRecord& info) override { m_log.add("OnUpdateInfo " + Narrow(info.update_type)); }
    void OnCheckVersionFailed() override { m_log.add("OnCheckVersionFailed"); }
    void ShowGameRequirements(const PCRequirementRecord& a, const PCRequirementRecord& b) override
    {
        m_log.add("ShowGameRequirements " + Narrow(a.cpu) + " " + Narrow(b.cpu));
    }
    void OnGameConfigFailed() override { m_log.add("OnGameConfigFailed"); }

    bool enabled = true;
    bool minimized = false;
    std::wstring tipText;
    std::vector<std::wstring> prices;

private:
    CallLog& m_log;
    bool m_createSucceeds;
    bool m_window = false;
};

// The game library: keeps the records it was given, logs every call.
class RecordingLibrary : public IGameLibrary {
public:
    void Init() override { log.add("Init"); }
    void ReleaseWorkers() override { log.add("ReleaseWorkers"); }
    void BindDownloadProgress(ITvrDownloadMgr&) override { log.add("BindDownloadProgress"); }
    void UnbindDownloadProgress(ITvrDownloadMgr&) override { log.add("UnbindDownloadProgress"); }
    // Returns true whether or not the path was new. emplace keeps the first record stored under a
    // path, while lists gets every call, including repeats.
    bool AddLocalGame(GameListKind kind, const LocalGameRecord& r) override
    {
        log.add("AddLocalGame " + std::to_string(kind) + " " + r.exepath);
        lists[kind].push_back(r.exepath);
        return local.emplace(r.exepath, r).second || true;
    }
    // Returns true only the first time a (kind, id) tile is added. The purchased record is
    // overwritten by every call.
    bool AddPurchaseGame(GameListKind kind, const PurchasedGameRecord& r) override
    {
        log.add("AddPurchaseGame " + std::to_string(kind) + " " + std::to_string(r.info.gameID) + " status=" +
                std::to_string(r.status));
        const bool added = tiles.insert({kind, r.info.gameID}).second;
        purchased[r.info.gameID] = r;
        return added;
    }
    bool UpdatePurchaseGame(const PurchasedGameRecord& r) override
    {
        log.add("UpdatePurchaseGame " + std::to_string(r.info.gameID) + " status=" + std::to_string(r.status));
        purchased[r.info.gameID] = r;
        return true;
    }
    // Looks the record up by its exe path. On a miss, out is left as it was.
    bool GetLocalGame(const std::string& key, LocalGameRecord& out) override
    {
        auto it = local.find(key);
        if (it == local.end())
            return false;
        out = it->second;
        return true;
    }
    // The old key is erased before the insert, so replacing a record under its own path still
    // leaves exactly one entry; lists is not changed.
    void ReplaceLocalGame(const LocalGameRecord& r, const std::string& oldKey) override
    {
        log.add("ReplaceLocalGame " + oldKey + " -> " + r.exepath);
        local.erase(oldKey);
        local[r.exepath] = r;
    }
    void SetLocalName(const std::string& key, const std::string& v) override { log.add("SetLocalName " + key + " " + v); }
    void SetLocalImage(const std::string& key, const std::string& v) override { log.add("SetLocalImage " + key + " " + v); }
    void SetLocalParams(const std::string& key, const std::string& v) override
    {
        log.add("SetLocalParams " + key + " " + v);
    }
    void ClearLocalList(GameListKind kind) override { log.add("ClearLocalList " + std::to_string(kind)); }
    void ClearPurchaseList(GameListKind kind) override { log.add("ClearPurchaseList " + std::to_string(kind)); }
    // Answers only from tiles, which only AddPurchaseGame fills.
    bool HasPurchaseItem(GameListKind kind, int64_t id) override { return tiles.count({kind, id}) > 0; }
    bool LaunchPurchaseGame(GameListKind kind, int64_t id) override
    {
        log.add("LaunchPurchaseGame " + std::to_string(kind) + " " + std::to_string(id));
        return true;
    }
    bool LaunchLocalGame(const std::string& key) override
    {
        log.add("LaunchLocalGame " + key);
        return true;
    }

    CallLog log;
    std::map<std::string, LocalGameRecord> local;
    std::map<int64_t, PurchasedGameRecord> purchased;
    // Pairs of list kind and game id, so the same game can have a tile in several lists.
    std::set<std::pair<int, int64_t>> tiles;
    std::map<int, std::vector<std::string>> lists;
};

class FixedConfigure : public ILocalConfigure {
public:
    // Returns a copy of info; GetDiskDrive reads the diskFree value from that same record.
    LocalPCInfo GetPCInfo() override { return info; }
    uint64_t GetDiskDrive() override { return info.diskFree; }
    LocalPCInfo info;
};

// Single-shot timers the test fires by hand.
class ManualTimers {
public:
    // The delay is stored but never used: steps run only when fireAll is called, in the order they
    // were scheduled.
    void schedule(int ms, std::function<void()> step) { pending.emplace_back(ms, std::move(step)); }
    void fireAll()
    {
        // Moving the steps out first means a step that schedules another one during firing puts it
        // on the fresh list for the next fireAll, so a single fireAll cannot loop forever.
        auto steps = std::move(pending);
        // A moved-from vector is valid but its contents are unspecified, so it is cleared
        // explicitly before any step can append.
        pending.clear();
        for (auto& [ms, step] : steps)
            step();
    }
    std::vector<std::pair<int, std::function<void()>>> pending;
};

}  // namespace mwtest

#include "IRcMgr.h"

namespace mwtest {

// The resource manager: records each picture query; the test answers it.
class FakeResources : public RcMgr::IRcMgr {
public:
    void SetCachePath(const std::wstring&) override {}
    void NormalizeFolderPath(const wchar_t*) override {}
    boost::shared_ptr<RcMgr::RcInfo> GetResource(uint32_t, int) override { return {}; }
    // Logs "<url> type=<t> priority=<p>", adding " notify" when asked to notify. The callback
    // replaces lastCallback, so answer() reaches only the latest query. An empty record is
    // returned, so results arrive only through answer().
    boost::shared_ptr<RcMgr::RcInfo> QueryResource(const wchar_t* url, int type,
                                                   boost::shared_ptr<RcMgr::RcNotifyDelegate> callback, void*,
                                                   int priority, bool notify) override
    {
        queries.push_back(Narrow(url) + " type=" + std::to_string(type) + " priority=" + std::to_string(priority) +
                          (notify ? " notify" : ""));
        lastCallback = callback;
        return {};
    }
    boost::shared_ptr<RcMgr::RcInfo> QueryResource(const wchar_t*, const std::wstring&, intptr_t, int, bool,
                                                   int) override
    {
        return {};
    }
    boost::shared_ptr<RcMgr::RcInfo> QueryResource(const wchar_t*, const std::wstring&,
                                                   boost::shared_ptr<RcMgr::RcNotifyDelegate>, void*, int, bool,
                                                   int) override
    {
        return {};
    }
    boost::shared_ptr<RcMgr::RcInfo> QueryResource(const wchar_t*, intptr_t, intptr_t, int, bool, int) override
    {
        return {};
    }
    // Counts a cancel only when it names the exact callback object of the latest query.
    bool CancelQuery(boost::shared_ptr<RcMgr::RcNotifyDelegate> callback) override
    {
        cancelled += callback == lastCallback ? 1 : 0;
        return true;
    }
    bool RemoveResource(uint32_t) override { return false; }
    boost::shared_ptr<RcMgr::RcInfo> EmptyResourceQuery(int, int, int, int, int, int) override { return {}; }
    void Shutdown() override {}
    void SetProxy(int, const char*, int, const char*, const char*) override {}
    void ClearDiskCache(int) override {}
    void ProcessQueue() override {}

    // Answers the last query's callback with a record of that URL in that state.
    void answer(const std::wstring& url, int state, const std::wstring& localPath = L"/cache/picture.png")
    {
        // Needs at least one earlier query, since lastCallback is called through. The record has
        // id 1, image type and the URL as the test passes it, so a URL that differs from the query
        // only in case is kept unchanged. The local path defaults to "/cache/picture.png".
        auto info = boost::shared_ptr<RcMgr::RcInfo>(new RcMgr::RcInfo(1, RcMgr::RC_TYPE_IMAGE, url, L""));
        info->localPath = localPath;
        info->setState(state);
        (*lastCallback)(info, nullptr);
    }

    std::vector<std::string> queries;
    boost::shared_ptr<RcMgr::RcNotifyDelegate> lastCallback;
    // Counts only the cancels that matched lastCallback.
    int cancelled = 0;
};

}  // namespace mwtest
