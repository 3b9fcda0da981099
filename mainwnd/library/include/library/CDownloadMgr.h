#pragma once
// CDownloadMgr: the main window's side of purchased-game downloads. It fetches
// a game's seed file through the resource service, sends the download manager
// its commands, keeps at most three downloads running and queues the rest,
// checks the disk, and turns the engine's progress reports into tile texts and
// status changes. A download the engine reports failed leaves the engine with
// its files kept, goes back to status 1 and has the frame tell the user why
// (FailureNotice), once. A running download that received nothing for a minute (no
// peer served it) shows the waiting text on its tiles and has its seed asked
// for again, once until it moves: the seed it holds may announce to a tracker
// that is gone.
//
// Threads: everything runs on the user-interface thread except
// OnDownloadInfoUpdate (the engine's worker), which copies the report and posts
// it there; reports are handled in the order they were fired.
#include "ITvrDownloadMgr.h"
#include "IRcMgr.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CGameManager;
class IGameHost;
struct PurchasedGameRecord;

class CDownloadMgr {
public:
    explicit CDownloadMgr(CGameManager& manager);
    ~CDownloadMgr();
    CDownloadMgr(const CDownloadMgr&) = delete;
    CDownloadMgr& operator=(const CDownloadMgr&) = delete;

    // The seed request (the game is in status 4); false when it could not be made.
    bool OpenDownLoadGame(int64_t gameId);
    // The resource service's answer.
    void OnNotifyCall(boost::shared_ptr<RcMgr::RcInfo> info, void* userData);

    bool StartDownload(int64_t gameId);
    bool ResumeDownload(int64_t gameId);
    bool StopDownload(int64_t gameId, bool startNext);
    bool DeleteDownload(int64_t gameId, bool startNext);
    void StartNextDownload();
    // false (nothing sent) for a command without name, or without folder when it needs one.
    bool AddDownloadCommand(const DownloadCommand& command);
    bool HasEnoughDiskSpace(int64_t required);
    // The engine's worker thread.
    void OnDownloadInfoUpdate(std::string name, int64_t total, int64_t done, double speed, int percent, bool flag,
                              ENUM_DOWNLOAD_STATUS status);
    unsigned RunningCount() const { return m_downloadCount; }

    // Folders (UTF-8, absolute, ending with '/'): the download root (the
    // settings' download path, else ~/Games/Tolvaren), a game's download folder
    // <root>/TvrDownload/<user folder>/GID<id>/ and the user's seed folder.
    // Empty when there is no signed-in user or the path does not fit a command.
    static std::string DownloadRoot(IGameHost& host);
    static std::string DownloadFolder(IGameHost& host, int64_t gameId);
    static std::string SeedFolder(IGameHost& host);
    // The seed route (setting "SeedRoute", else "UserCenterHost" +
    // "/user/game/download.do" over HTTPS).
    static std::string SeedRoute();

    // The frame's notice for a failed download, by the engine's error for it
    // (ITvrDownloadMgr::TaskError): a full disk, files that went from their
    // folder (ENOENT), a folder that cannot be written (any other error), or
    // 0: the download could not be set up.
    static uint32_t FailureNotice(int systemError);

    // Tile texts.
    static std::wstring SpeedText(ENUM_DOWNLOAD_STATUS status, double speed);
    static std::wstring SizeText(int64_t total, int64_t done);

private:
    void HandleReport(const std::string& name, int64_t total, int64_t done, double speed, int percent,
                      ENUM_DOWNLOAD_STATUS status);
    void Complete(int64_t gameId);
    void Failed(int64_t gameId, const PurchasedGameRecord& record);
    // Takes the game's task out of the engine (its files stay), frees its slot
    // when it was downloading and gives the game its next status.
    void LeaveEngine(int64_t gameId, const PurchasedGameRecord& record, int32_t next);
    // True when the download's bytes have not grown for kStallSeconds; the
    // first time, its seed is asked for again.
    bool Stalled(int64_t gameId, int64_t done);
    void AskSeedAgain(int64_t gameId);
    void SeedFailed(int64_t gameId, const char* why);
    bool SendAdd(int64_t gameId);

    CGameManager& m_manager;
    IGameHost& m_host;
    unsigned m_downloadCount = 0;  // running downloads (user-interface thread)
    boost::shared_ptr<RcMgr::RcNotifyDelegate> m_notify;
    std::map<std::wstring, int64_t> m_seedRequests;  // lower-case seed address -> game id
    struct Stall {
        int64_t done = -1;     // bytes at the last progress
        int64_t since = 0;     // host time of the last progress
        bool reasked = false;  // the seed was asked for again since then
    };
    static constexpr int64_t kStallSeconds = 60;
    std::map<int64_t, Stall> m_stalls;  // running downloads by game id (user-interface thread)
    std::shared_ptr<char> m_life = std::make_shared<char>();
};
