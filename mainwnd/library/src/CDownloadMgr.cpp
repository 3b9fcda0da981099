/*
 * Runs the download of a purchased game. OpenDownLoadGame asks the resource service for the game's
 * seed file over HTTPS. When the seed arrives, OnNotifyCall stores the seed path and download
 * folder in the game manager's record, and StartDownload sends an add command to the download
 * engine. Engine reports from any thread are posted to the user-interface thread, matched to a
 * game by seed path, and turned into tile progress, completion, failure or a second seed request.
 * At most three games count as downloading; the rest wait as queued, and StartNextDownload takes
 * one whenever a pause, delete, failure or completion frees a slot.
 */
#include "library/CDownloadMgr.h"

#include "ISettingWnd.h"
#include "LibraryLog.h"
#include "mainwnd/MainWndShared.h"
#include "library/CGameManager.h"
#include "mainwnd/MainFrameMessages.h"
#include "util/FilePath.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <sys/statvfs.h>

namespace {

using mainwnd::kDownloadService;
using mainwnd::kResourceService;
using mainwnd::LookUp;

// Action ids handed to the host's ReportAction: the first when a download starts, the second when
// one completes.
constexpr int ACT_DOWNLOAD_DND = 8001;
constexpr int ACT_DOWNLOAD_DON = 8002;
// Download folders and seed paths this many bytes long or longer are refused rather than cut.
constexpr size_t kCommandText = 260;

// Reads a fixed char field up to its first NUL, or up to its whole size when it has none, so an
// unterminated field is never read past its end.
std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Seed URLs are matched without regard to case: both the request key and the URL of each answer
// pass through here.
std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// "" becomes "/" and "/a" becomes "/a/". DownloadRoot only calls it with a root that starts with
// '/'.
std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// Gives back CreatePath's result. OpenDownLoadGame ignores it; OnNotifyCall treats false as having
// no download folder.
bool MakeFolders(const std::string& path) { return Util::FilePathUtil::CreatePath(Util::StringEncoding::fromUtf8(path)); }

}  // namespace

// Every resource query gets the same m_notify, so every seed answer reaches OnNotifyCall.
CDownloadMgr::CDownloadMgr(CGameManager& manager)
    : m_manager(manager), m_host(manager.Host()), m_notify(new RcMgr::RcNotifyDelegate)
{
    *m_notify += Util::MakeDelegate(this, &CDownloadMgr::OnNotifyCall);
}

CDownloadMgr::~CDownloadMgr()
{
    // No seed answer may reach a receiver that went.
    if (RcMgr::IRcMgr* resources = LookUp<RcMgr::IRcMgr>(m_host.AppCore(), kResourceService))
        resources->CancelQuery(m_notify);
}

// Uses the settings path only when it is absolute; otherwise it uses a Games folder under HOME.
// Gives back empty when HOME is unset or relative. Example: HOME=/home/a and no settings service
// gives "/home/a/Games/Tolvaren/".
std::string CDownloadMgr::DownloadRoot(IGameHost& host)
{
    std::string root;
    if (ISettingWnd* settings = LookUp<ISettingWnd>(host.AppCore(), TvrSettingWnd::kServiceName))
        root = Util::StringEncoding::toUtf8(settings->GetDownloadPath());
    // No settings service or no usable path: the installer's default serves.
    if (root.empty() || root[0] != '/') {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/')
            return std::string();
        root = std::string(home) + "/Games/Tolvaren";
    }
    return WithSlash(root);
}

// Builds <root>TvrDownload/<user folder>/GID<id>/. Example: root R and game 42 give
// "RTvrDownload/<user>/GID42/". Gives back empty with no user, no root, a non-positive id or a
// result that is too long.
std::string CDownloadMgr::DownloadFolder(IGameHost& host, int64_t gameId)
{
    const std::wstring user = host.UserName();
    const std::string root = DownloadRoot(host);
    if (user.empty() || root.empty() || gameId <= 0)
        return std::string();
    const std::string folder = root + "TvrDownload/" +
                               Util::StringEncoding::toUtf8(Util::FilePathUtil::UserFolderName(user)) + "/GID" +
                               std::to_string(gameId) + "/";
    return folder.size() < kCommandText ? folder : std::string();
}

// One seed folder per user under the application-data users path. Gives back empty when no user is
// logged in.
std::string CDownloadMgr::SeedFolder(IGameHost& host)
{
    const std::wstring user = host.UserName();
    if (user.empty())
        return std::string();
    return Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataUsersPath() +
                                        Util::FilePathUtil::UserFolderName(user) + L"/SeedFile/");
}

// A "SeedRoute" setting overrides the user-center route. With neither, the result is empty, and
// OpenDownLoadGame's HTTPS check then refuses it.
std::string CDownloadMgr::SeedRoute()
{
    std::string route = Util::Settings::Get("SeedRoute");
    if (route.empty()) {
        const std::string host = Util::Settings::GetHost("UserCenterHost");
        if (host.empty())
            return std::string();
        route = host + "/user/game/download.do";
    }
    return route;
}

// Gives back true only once a query is sent; the answer comes later in OnNotifyCall. An unknown
// game, an empty session or user, an address that is too long or a missing resource service gives
// false with no frame notice. Only a non-HTTPS route posts the link-failed notice, through
// SeedFailed.
bool CDownloadMgr::OpenDownLoadGame(int64_t gameId)
{
    PurchasedGameRecord record;
    if (!m_manager.GetPurchaseGame(gameId, record))
        return false;
    const std::wstring sid = m_host.SessionId();
    if (sid.empty()) {
        LIB_LOG(Util::Log::Err) << "CGameItemPurchase::OpenDownLoadGame | wstrSid is null.";
        return false;
    }
    if (m_host.UserName().empty()) {
        LIB_LOG(Util::Log::Err) << "CGameItemPurchase::OpenDownLoadGame | wstrUserName is null.";
        return false;
    }
    const std::string seedFolder = SeedFolder(m_host);
    // The result is not checked: the folder is only the destination handed to the resource
    // service.
    MakeFolders(seedFolder);
    // Seed files are code the client runs the download of: only over HTTPS.
    const std::string route = SeedRoute();
    if (route.rfind("https://", 0) != 0) {
        SeedFailed(gameId, "the seed route is not HTTPS");
        return false;
    }
    char address[260];
    const int n = std::snprintf(address, sizeof address, "%s?game_id=%lld&sid=%s", route.c_str(),
                                static_cast<long long>(gameId), Util::StringEncoding::toUtf8(sid).c_str());
    // snprintf returns the length it needed, so n >= 260 means the text was cut. Such an address
    // is refused rather than sent cut.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof address) {
        LIB_LOG(Util::Log::Err) << "CGameItemPurchase::OpenDownLoadGame | the seed address is too long.";
        return false;
    }
    const std::wstring url = Util::StringEncoding::fromUtf8(address);
    if (url.empty())
        return false;
    RcMgr::IRcMgr* resources = LookUp<RcMgr::IRcMgr>(m_host.AppCore(), kResourceService);
    if (!resources) {
        LIB_LOG(Util::Log::Err) << "CGameItemPurchase::OpenDownLoadGame | pIRcMgr is null.";
        return false;
    }
    // Recorded before the query is issued, so the entry exists whenever the answer comes. A second
    // request for the same URL only replaces the game id.
    m_seedRequests[Lower(url)] = gameId;
    resources->QueryResource(url.c_str(), Util::StringEncoding::fromUtf8(seedFolder), m_notify, nullptr, 1, true,
                             RcMgr::RC_TYPE_SEED);
    return true;
}

// The game id travels in wParam, as the frame messages of this library carry it.
void CDownloadMgr::SeedFailed(int64_t gameId, const char* why)
{
    LIB_LOG(Util::Log::Err) << "CGameItemPurchase::OnNotifyCall | download seed error. game " << gameId << ": " << why;
    m_host.PostFrame(MainFrameMsg::WM_MAINFRAME_DOWNLOAD_LINK_FAILED, static_cast<intptr_t>(gameId), 0);
}

// Answers for URLs with no pending entry are ignored. RC_STATE_NONE ends the request as failed.
// Any other state except AVAILABLE leaves the entry waiting for a later answer.
void CDownloadMgr::OnNotifyCall(boost::shared_ptr<RcMgr::RcInfo> info, void*)
{
    if (!info)
        return;
    auto it = m_seedRequests.find(Lower(info->url));
    if (it == m_seedRequests.end())
        return;
    const int64_t gameId = it->second;
    const int state = info->getState();
    if (state == RcMgr::RC_STATE_NONE) {
        m_seedRequests.erase(it);
        SeedFailed(gameId, "the seed could not be fetched");
        return;
    }
    if (state != RcMgr::RC_STATE_AVAILABLE)
        return;
    m_seedRequests.erase(it);
    PurchasedGameRecord record;
    // A seed that arrives after the user paused or deleted the game starts nothing.
    if (!m_manager.GetPurchaseGame(gameId, record) || record.status != GAME_STATUS_QUEUED)
        return;
    const std::string folder = DownloadFolder(m_host, gameId);
    const std::string seed = Util::StringEncoding::toUtf8(info->localPath);
    // Both the folder and the seed path must stay under kCommandText, and the folder must be
    // creatable. Otherwise the game gets the link-failed notice.
    if (folder.empty() || seed.empty() || seed.size() >= kCommandText || !MakeFolders(folder)) {
        SeedFailed(gameId, "no download folder");
        return;
    }
    // Start time, seed path and folder go into the record first, because StartDownload and SendAdd
    // read them back from it.
    m_manager.SetDownloadStartTime(gameId, m_host.Now());
    m_manager.SetSeedPath(gameId, seed);
    m_manager.SetDownloadFolder(gameId, folder);
    StartDownload(gameId);
}

// A delete command needs only the seed name; every other command also needs a folder. Gives back
// true even when no engine service exists and the command goes nowhere.
bool CDownloadMgr::AddDownloadCommand(const DownloadCommand& command)
{
    if (command.name[0] == '\0' || (command.op != DOWNLOAD_CMD_DELETE && command.path[0] == '\0')) {
        LIB_LOG(Util::Log::Err) << "CDownloadMgr::AddDownloadCommand | a command without name or folder is not sent.";
        return false;
    }
    if (ITvrDownloadMgr* downloads = LookUp<ITvrDownloadMgr>(m_host.AppCore(), kDownloadService))
        downloads->AddCommand(command);
    return true;
}

// Copies all but the last byte of each command field. The value-initialised command keeps that
// last byte zero as its terminator.
bool CDownloadMgr::SendAdd(int64_t gameId)
{
    PurchasedGameRecord record;
    if (!m_manager.GetPurchaseGame(gameId, record))
        return false;
    DownloadCommand command{};
    command.op = DOWNLOAD_CMD_ADD;
    std::memcpy(command.name, record.torrent, sizeof command.name - 1);
    std::memcpy(command.path, record.savepath, sizeof command.path - 1);
    return AddDownloadCommand(command);
}

// Free space is f_bavail blocks times f_frsize. A negative requirement always passes, and
// otherwise the free space must be strictly larger. An empty root gives false, which StartDownload
// reports as a full disk.
bool CDownloadMgr::HasEnoughDiskSpace(int64_t required)
{
    std::string path = DownloadRoot(m_host);
    if (path.empty())
        return false;
    // The nearest folder that exists: the download folders are made later.
    struct statvfs st{};
    // Walks up until statvfs succeeds. Example: "/h/G/T/" fails, drops its trailing '/' and
    // becomes "/h/G/". A path with no '/' left gives false.
    while (::statvfs(path.c_str(), &st) != 0) {
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return false;
        path = path.substr(0, slash + 1);
    }
    const unsigned long long free = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    return required < 0 || free > static_cast<unsigned long long>(required);
}

// An unknown game gives true with nothing done. The disk check comes before the slot check, so a
// game that would only be queued still gets the disk-full notice.
bool CDownloadMgr::StartDownload(int64_t gameId)
{
    PurchasedGameRecord record;
    if (!m_manager.GetPurchaseGame(gameId, record))
        return true;
    if (!HasEnoughDiskSpace(record.info.zipSize)) {
        m_host.PostFrame(MainFrameMsg::WM_MAINFRAME_DISK_FULL, static_cast<intptr_t>(gameId), 0);
        return false;
    }
    // With three downloads counted, the game waits as queued; StartNextDownload picks it up later.
    if (m_downloadCount >= 3) {
        m_manager.SetGameStatus(gameId, GAME_STATUS_QUEUED);
        return true;
    }
    if (!SendAdd(gameId)) {
        m_host.PostFrame(MainFrameMsg::WM_MAINFRAME_DOWNLOAD_LINK_FAILED, static_cast<intptr_t>(gameId), 0);
        return false;
    }
    ++m_downloadCount;
    m_manager.SetGameStatus(gameId, GAME_STATUS_DOWNLOADING);
    // The time is cut to 32 bits before it is turned into text.
    m_host.ReportAction(ACT_DOWNLOAD_DND, std::to_string(static_cast<long>(static_cast<int32_t>(m_host.Now()))),
                        Util::StringEncoding::toUtf8(record.info.gameName));
    return true;
}

// Unlike StartDownload, this makes no disk check. When SendAdd fails the status stays as it was
// and true is still returned.
bool CDownloadMgr::ResumeDownload(int64_t gameId)
{
    PurchasedGameRecord record;
    if (!m_manager.GetPurchaseGame(gameId, record))
        return true;
    // A game whose seed never came asks for it again.
    if (record.torrent[0] == '\0' || record.savepath[0] == '\0') {
        m_manager.SetGameStatus(gameId, GAME_STATUS_QUEUED);
        OpenDownLoadGame(gameId);
        return true;
    }
    if (m_downloadCount >= 3) {
        m_manager.SetGameStatus(gameId, GAME_STATUS_QUEUED);
        return true;
    }
    if (!SendAdd(gameId))
        return true;
    ++m_downloadCount;
    m_manager.SetGameStatus(gameId, GAME_STATUS_DOWNLOADING);
    return true;
}

// Pausing removes the engine task by name, without its files. The game's stall watch is dropped so
// a later resume starts a fresh one.
bool CDownloadMgr::StopDownload(int64_t gameId, bool startNext)
{
    PurchasedGameRecord record;
    if (!m_manager.GetPurchaseGame(gameId, record))
        return true;
    LeaveEngine(gameId, record, GAME_STATUS_PAUSED);
    m_stalls.erase(gameId);
    if (startNext)
        StartNextDownload();
    return true;
}

// Files are deleted only when the saved folder equals exactly the folder DownloadFolder builds for
// this user and game. Any other folder keeps its files and only drops the task.
bool CDownloadMgr::DeleteDownload(int64_t gameId, bool startNext)
{
    PurchasedGameRecord record;
    if (!m_manager.GetPurchaseGame(gameId, record))
        return true;
    DownloadCommand command{};
    std::memcpy(command.name, record.torrent, sizeof command.name - 1);
    // The engine deletes the folder it is given: only the game's own download folder.
    const std::string expected = DownloadFolder(m_host, gameId);
    const std::string savepath = Text(record.savepath, sizeof record.savepath);
    if (!expected.empty() && savepath == expected) {
        command.op = DOWNLOAD_CMD_DELETE_FILES;
        std::memcpy(command.path, expected.c_str(), expected.size() + 1);
    } else {
        if (!savepath.empty())
            LIB_LOG(Util::Log::Err) << "CDownloadMgr::DeleteDownload | game " << gameId
                                    << ": the folder is not its download folder; its files are kept.";
        command.op = DOWNLOAD_CMD_DELETE;
    }
    // With no seed name there is no engine task to address, and AddDownloadCommand would refuse
    // the command anyway.
    if (command.name[0])
        AddDownloadCommand(command);
    if (record.status == GAME_STATUS_DOWNLOADING && m_downloadCount > 0)
        --m_downloadCount;
    m_manager.SetGameStatus(gameId, GAME_STATUS_NOT_DOWNLOADED);
    m_stalls.erase(gameId);
    if (startNext)
        StartNextDownload();
    return true;
}

// Shared by pause, stall and failure. The slot is given back only if the game was counted as
// downloading, and the count never goes below zero.
void CDownloadMgr::LeaveEngine(int64_t gameId, const PurchasedGameRecord& record, int32_t next)
{
    DownloadCommand command{};
    command.op = DOWNLOAD_CMD_DELETE;
    std::memcpy(command.name, record.torrent, sizeof command.name - 1);
    AddDownloadCommand(command);
    if (record.status == GAME_STATUS_DOWNLOADING && m_downloadCount > 0)
        --m_downloadCount;
    m_manager.SetGameStatus(gameId, next);
}

// FindNextQueuedDownload gives back 0 when no queued game has both a seed and a folder.
void CDownloadMgr::StartNextDownload()
{
    if (const int64_t next = m_manager.FindNextQueuedDownload())
        StartDownload(next);
}

// May run on the engine's thread. The values are copied into posted work that runs only if
// m_life's owner still exists when the work checks it.
void CDownloadMgr::OnDownloadInfoUpdate(std::string name, int64_t total, int64_t done, double speed, int percent,
                                        bool, ENUM_DOWNLOAD_STATUS status)
{
    std::weak_ptr<char> life = m_life;
    CDownloadMgr* self = this;
    m_host.PostWork([life, self, name = std::move(name), total, done, speed, percent, status] {
        if (life.lock())
            self->HandleReport(name, total, done, speed, percent, status);
    });
}

void CDownloadMgr::HandleReport(const std::string& name, int64_t total, int64_t done, double speed, int percent,
                                ENUM_DOWNLOAD_STATUS status)
{
    // Reports are matched by seed path; an unknown seed is dropped.
    const int64_t gameId = m_manager.FindGameIdBySeed(name);
    if (gameId == 0)
        return;
    // Completion is checked before the downloading status; Complete checks that status itself.
    if (status == DOWNLOAD_STATUS_FINISHED || percent == 100) {
        Complete(gameId);
        return;
    }
    PurchasedGameRecord record;
    if (!m_manager.GetPurchaseGame(gameId, record) || record.status != GAME_STATUS_DOWNLOADING)
        return;
    if (status == DOWNLOAD_STATUS_FAILED) {
        Failed(gameId, record);
        return;
    }
    // While the engine checks its files, the game is never counted as stalled and the tile shows
    // the checking text.
    const bool checking = status == DOWNLOAD_STATUS_CHECKING_RESUME || status == DOWNLOAD_STATUS_CHECKING_FILES;
    const bool stalled = !checking && Stalled(gameId, done);
    const std::wstring speedText = stalled ? L"下载等待中..." : SpeedText(status, speed);
    const std::wstring sizeText = SizeText(total, done);
    for (GameListKind kind : {GAME_LIST_PURCHASED, GAME_LIST_RECENT_PURCHASED})
        if (IGameTile* tile = m_manager.FindPurchaseItem(kind, gameId))
            tile->ShowDownloadProgress(speedText, percent, sizeText);
    // Asks for the seed again only once per stall. A new watch, started when bytes arrive, clears
    // reasked.
    if (stalled && !m_stalls[gameId].reasked) {
        m_stalls[gameId].reasked = true;
        AskSeedAgain(gameId);
    }
}

// Example: if done stays at 500 from time T, the game is stalled once now - T >= kStallSeconds.
// Any growth in bytes restarts the clock.
bool CDownloadMgr::Stalled(int64_t gameId, int64_t done)
{
    // Counted from the last byte that arrived: the engine's speed is an
    // average that fades for a minute after it (a seeder gone, a disk that
    // filled), and would make the wait twice as long.
    Stall& stall = m_stalls[gameId];
    const int64_t now = m_host.Now();
    if (stall.done < 0 || done > stall.done) {
        stall = Stall{done, now, false};
        return false;
    }
    return now - stall.since >= kStallSeconds;
}

// An unknown game is left alone.
void CDownloadMgr::AskSeedAgain(int64_t gameId)
{
    PurchasedGameRecord record;
    if (!m_manager.GetPurchaseGame(gameId, record))
        return;
    LIB_LOG(Util::Log::Warning) << "CDownloadMgr::AskSeedAgain | game " << gameId
                                << " received nothing for a minute; asking for its seed again.";
    // The new seed's task takes up the files the old one leaves.
    LeaveEngine(gameId, record, GAME_STATUS_QUEUED);
    // Its failures reach the frame as any seed request's do.
    OpenDownLoadGame(gameId);
}

// The engine's system error for the task is looked up by seed name; it is 0 when no engine service
// exists.
void CDownloadMgr::Failed(int64_t gameId, const PurchasedGameRecord& record)
{
    ITvrDownloadMgr* engine = LookUp<ITvrDownloadMgr>(m_host.AppCore(), kDownloadService);
    const int error = engine ? engine->TaskError(Text(record.torrent, sizeof record.torrent)) : 0;
    LIB_LOG(Util::Log::Err) << "CDownloadMgr::Failed | game " << gameId << " failed to download | system error: "
                            << error << (error ? std::string(" | ") + std::strerror(error) : std::string());
    // The engine holds a failed task until it is deleted; the game's next start
    // takes its files up in the same folder. No longer downloading, the game
    // ignores the reports still on their way.
    LeaveEngine(gameId, record, GAME_STATUS_NOT_DOWNLOADED);
    m_stalls.erase(gameId);
    m_host.PostFrame(FailureNotice(error), static_cast<intptr_t>(gameId), 0);
    StartNextDownload();
}

// Turns the engine's system error into the frame notice for it. Full disk and exceeded quota share
// one notice, and any other error number means the folder cannot be written.
uint32_t CDownloadMgr::FailureNotice(int systemError)
{
    switch (systemError) {
    case 0:  // the engine could not take the seed up
        return MainFrameMsg::WM_MAINFRAME_DOWNLOAD_LINK_FAILED;
    case ENOSPC:
    case EDQUOT:
        return MainFrameMsg::WM_MAINFRAME_DISK_FULL;
    case ENOENT:  // its folder was removed under it: downloading again makes it again
        return MainFrameMsg::WM_MAINFRAME_DOWNLOAD_FILES_LOST;
    default:
        return MainFrameMsg::WM_MAINFRAME_DOWNLOAD_FOLDER_NOT_WRITABLE;
    }
}

// A finished report for a game that is not downloading is ignored.
void CDownloadMgr::Complete(int64_t gameId)
{
    PurchasedGameRecord record;
    if (!m_manager.GetPurchaseGame(gameId, record))
        return;
    // Only a running download completes (a late report of a paused one does not).
    if (record.status != GAME_STATUS_DOWNLOADING)
        return;
    // The flag is cleared after the re-add, and the status stays downloading, so the engine's next
    // finished report completes the game.
    if (record.inEngine) {
        // The engine dropped the finished task: adding it again has it check the data.
        SendAdd(gameId);
        m_manager.SetEngineFlag(gameId, false);
        return;
    }
    if (ISettingWnd* settings = LookUp<ISettingWnd>(m_host.AppCore(), TvrSettingWnd::kServiceName))
        if (settings->IsRemindFinish())
            m_host.PostFrame(MainFrameMsg::WM_MAINFRAME_TRAY_TIP, 0, static_cast<intptr_t>(gameId));
    m_host.ReportAction(ACT_DOWNLOAD_DON, std::to_string(static_cast<long>(static_cast<int32_t>(m_host.Now()))),
                        Util::StringEncoding::toUtf8(record.info.gameName));
    // Frees the slot before StartNextDownload, so the next queued game can take it.
    if (m_downloadCount > 0)
        --m_downloadCount;
    m_stalls.erase(gameId);
    m_manager.SetGameStatus(gameId, GAME_STATUS_DOWNLOADED);
    StartNextDownload();
}

// Example: 2048 shows as 2.00 MB/S. Division stops at the GB unit however large the speed is.
std::wstring CDownloadMgr::SpeedText(ENUM_DOWNLOAD_STATUS status, double speed)
{
    if (status == DOWNLOAD_STATUS_CHECKING_RESUME || status == DOWNLOAD_STATUS_CHECKING_FILES)
        return L"正在检索下载文件...";
    static const wchar_t* const units[] = {L"%.2f KB/S", L"%.2f MB/S", L"%.2f GB/S"};
    int unit = 0;
    while (speed > 1024 && unit < 2) {
        speed /= 1024;
        ++unit;
    }
    wchar_t buffer[260];
    std::swprintf(buffer, 260, units[unit], speed);
    return buffer;
}

// Both byte counts become KB, and the total picks the unit for both. Example: total 3 GiB is
// 3145728 KB, then 3072 MB, then 3.00 GB.
std::wstring CDownloadMgr::SizeText(int64_t total, int64_t done)
{
    static const wchar_t* const units[] = {L"%.2f KB / %.2f KB", L"%.2f MB / %.2f MB", L"%.2f GB / %.2f GB",
                                           L"%.2f TB / %.2f TB"};
    double t = static_cast<double>(total) / 1024, d = static_cast<double>(done) / 1024;
    int unit = 0;
    while (t > 1024 && unit < 3) {
        t /= 1024;
        d /= 1024;
        ++unit;
    }
    wchar_t buffer[260];
    std::swprintf(buffer, 260, units[unit], d, t);
    return buffer;
}
