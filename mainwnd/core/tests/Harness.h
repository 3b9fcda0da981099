#pragma once
// The main-window plug-in object on stand-ins: a fake application core holding
// the recording services, the real game data service on the test's own files,
// a recording frame, game library and collector, manual single-shot timers, and
// injected reachability, clock and heartbeat period.
#include "CDataManager.h"
#include "CMainWndCore.h"
#include "CTvrMainWnd.h"
#include "EventIds.h"
#include "IDataInteraction.h"
#include "ITrayIcon.h"
#include "StandIns.h"

#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <cstring>
#include <filesystem>
#include <cwchar>
#include <memory>

namespace mwtest {

// The nickname is always "Ally", which the frame shows after sign-in.
inline UserInfoRecord User(const wchar_t* name = L"alice", const wchar_t* id = L"10001")
{
    UserInfoRecord user{};
    std::wcsncpy(user.user_id, id, 64);
    std::wcsncpy(user.user_name, name, 64);
    std::wcsncpy(user.user_nick, L"Ally", 64);
    return user;
}

// Copies at most sizeof tag − 1 bytes, so the zero-initialised last byte always ends the tag;
// data1 travels with the request and comes back in the reply.
inline RequestUserData Tag(const char* tag, intptr_t data1 = 0)
{
    RequestUserData data{};
    std::strncpy(data.tag, tag, sizeof data.tag - 1);
    data.data1 = data1;
    return data;
}

// The name is "Game <id>"; vPre is passed straight into the record.
inline GameInfoRecord Game(int64_t id, bool vPre = false)
{
    GameInfoRecord game{};
    game.gameID = id;
    std::swprintf(game.gameName, 256, L"Game %lld", static_cast<long long>(id));
    game.vPre = vPre;
    return game;
}

struct Harness {
    // The default period of 3600000 ms is one hour, so in ordinary tests the heartbeat never
    // pings; only the session's own ping is seen.
    explicit Harness(bool withFrameOnStart = true, unsigned heartbeatMs = 3600000)
    {
        // Every harness starts with no stored game data.
        std::filesystem::remove_all(
            Util::StringEncoding::unicodeToMbcs(Util::FilePathUtil::GetAppDataUsersPath().c_str()));
        // Each frame the service builds becomes the current frame; the service deletes it, so this
        // pointer is only valid until then.
        parts.makeFrame = [this]() -> IMainFrame* {
            auto* made = new RecordingFrame(frameLog, frameCreates);
            frame = made;
            return made;
        };
        // The same library object is returned every time, so its log survives every sign-in of the
        // plug-in.
        parts.makeGameLibrary = [this] { return library; };
        parts.makeLocalConfigure = [this] { return configure; };
        // Read at every call, so a test can change online at any point.
        parts.isNetworkAlive = [this] { return online; };
        parts.now = [this] { return now; };
        // Steps wait in the queue until the test fires them.
        parts.singleShot = [this](int ms, std::function<void()> step) { timers.schedule(ms, std::move(step)); };
        parts.heartbeatPeriodMs = heartbeatMs;
        configure->info.cpu = L"Test CPU 3000";
        configure->info.gc = L"Test GPU";
        // Exactly 8 GiB, which the upload shows as "8GB".
        configure->info.memory = uint64_t{8} << 30;
        configure->info.directx = L"DirectX 12";
        configure->info.os = L"Debian GNU/Linux 12";
        // 100 GiB plus 5 bytes still uploads as "100GB", so the remainder below a whole GiB is
        // dropped.
        configure->info.diskFree = (uint64_t{100} << 30) + 5;

        core.RegisterInterface(L"tvr_reqcore", static_cast<ITvrReqCore*>(&methods));
        core.RegisterInterface(L"core_network", static_cast<IAPP_interface::INetwork*>(&network));
        core.RegisterInterface(TvrSettingWnd::kServiceName, static_cast<ISettingWnd*>(&settings));
        core.RegisterInterface(TvrLoginWnd::kServiceName, static_cast<ILoginWnd*>(&login));
        core.RegisterInterface(L"call_tvrDownloadMgr", static_cast<ITvrDownloadMgr*>(&downloads));
        core.RegisterInterface(TvrDataManager::kServiceName, static_cast<IDataInteraction*>(&data));
        // The parts must be complete here because the plug-in is built with them.
        plugin = std::make_unique<CTvrMainWnd>(parts);
        plugin->Init(&core);
        // An empty command line; tests that need arguments pass false and call CreateMainWnd
        // themselves.
        if (withFrameOnStart)
            mainWnd()->CreateMainWnd(L"");
    }
    // The plug-in goes first, while the frame log, timers and fake services it holds still exist.
    ~Harness() { plugin.reset(); }

    CMainWndCore* mainWnd() { return plugin->MainWndCore().get(); }
    void event(uint32_t hcode, intptr_t p0, intptr_t p1 = 0, intptr_t p2 = 0, intptr_t p3 = 0)
    {
        plugin->OnEvent(hcode, p0, p1, p2, p3);
    }
    // The payload, count and request go in as the event's second, third and fourth parameters.
    void success(int32_t cmd, const void* payload, int count, const RequestUserData* request = nullptr)
    {
        event(E_EVENT_HCODE_TVR_CMD_SUCCESS, cmd, reinterpret_cast<intptr_t>(payload), count,
              reinterpret_cast<intptr_t>(request));
    }
    // The network plug-in's own-user request answered: a session starts.
    void signIn(const wchar_t* name = L"alice")
    {
        const UserInfoRecord user = User(name);
        const RequestUserData tag = Tag("get_myselfinfo");
        // The session's own ping is sent here; a new heartbeat's first one
        // comes a period later, on its own thread.
        success(E_TVRCMD_PARAMO_MY_INFO, &user, 1, &tag);
    }
    // The header's count is 0; an empty id list is sent as a null list with a count of 0.
    void pageReply(int32_t pageCmd, int32_t listCmd, int64_t total, int64_t page, const std::vector<int64_t>& ids)
    {
        ListPageRecord header{0, total, page};
        success(pageCmd, &header, 0);
        std::vector<GameInfoRecord> games;
        for (int64_t id : ids)
            games.push_back(Game(id));
        success(listCmd, games.empty() ? nullptr : games.data(), static_cast<int>(games.size()));
    }

    CallLog frameLog;
    bool frameCreates = true;
    bool online = true;
    // A fixed clock value, read through parts.now.
    int64_t now = 1800000000;
    RecordingFrame* frame = nullptr;  // owned by the service
    std::shared_ptr<RecordingLibrary> library = std::make_shared<RecordingLibrary>();
    std::shared_ptr<FixedConfigure> configure = std::make_shared<FixedConfigure>();
    ManualTimers timers;
    MainWndParts parts;

    FakeCore core;
    RecordingReqMethods methods;
    FakeNetwork network;
    FakeSettings settings;
    FakeLogin login;
    FakeDownloads downloads;
    // The real data service, working on the files wiped at construction.
    TvrDataManager::CDataManager data;
    std::unique_ptr<CTvrMainWnd> plugin;
};

}  // namespace mwtest
