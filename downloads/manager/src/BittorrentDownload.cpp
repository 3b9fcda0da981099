#include "BittorrentDownload.h"

#include "IDownloadTaskManager.h"
#include "torrent/TorrentSession.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <vector>

namespace {

constexpr const char* kLogCategory = "DOWNLOADMGR";
constexpr int kDefaultListenPort = 6881;
// Every task is reported once per pass, a pass at most this often.
constexpr std::chrono::milliseconds kPass{1000};

// The session's own texts go to this module's log; they run on the worker
// thread (or on the user-interface thread during Stop) and must never block it.
void SessionLog(int level, const char* text) {
    TVR_LOG(static_cast<Util::Log::Level>(level), kLogCategory) << "TorrentSession | " << (text ? text : "");
}

}  // namespace

CBittorrentDownload::CBittorrentDownload(CDownloadReporter& reporter) : m_reporter(reporter) {}

CBittorrentDownload::~CBittorrentDownload() {
    StopThread();
    DestroySession();
}

std::wstring CBittorrentDownload::CacheFolder() {
    return Util::FilePathUtil::GetAppDataUsersPath() + L"download_cache/";
}

std::wstring CBittorrentDownload::TorrentFolder() {
    return CacheFolder() + L".torrent/";
}

void CBittorrentDownload::CreateSession() {
    if (m_session)
        return;
    Util::FilePathUtil::CreatePath(TorrentFolder());
    std::vector<std::string> args{"-s", Util::StringEncoding::unicodeToMbcs(CacheFolder().c_str()), "-m",
                                  Util::StringEncoding::unicodeToMbcs(TorrentFolder().c_str())};
    if (Util::Settings::GetInt("BtPeerDiscovery", 1) != 0) {
        args.push_back("-H");
        args.push_back("-X");
    }
    const std::string address = Util::Settings::Get("BtListenAddress");
    if (!address.empty()) {
        args.push_back("-i");
        args.push_back(address);
    }
    int port = Util::Settings::GetInt("BtListenPort", kDefaultListenPort);
    if (port < 0 || port > 65535) {
        TVR_LOG_WARN(kLogCategory) << "CBittorrentDownload::CreateSession | BtListenPort " << port
                                   << " is no port; using " << kDefaultListenPort;
        port = kDefaultListenPort;
    }
    try {
        // The event callback runs on the thread that calls the session: the worker's.
        auto onEvent = [this](libtorrent::eTorrentEvent event, const std::string& name) {
            if (event == libtorrent::TORRENT_EVENT_FINISHED)
                m_finished.insert(name);
        };
        m_session = std::make_unique<libtorrent::TorrentSession>(args, &SessionLog, onEvent, port);
        m_session->set_print_debug(false);
        m_session->set_wake([this] { Wake(); });
    } catch (const std::exception& e) {
        TVR_LOG_ERR(kLogCategory) << "CBittorrentDownload::CreateSession | no session: " << e.what();
        m_session.reset();
    }
}

void CBittorrentDownload::DestroySession() {
    m_session.reset();
}

bool CBittorrentDownload::Start() {
    if (HasThread())
        return false;
    m_tasks.clear();
    m_failed.clear();
    m_queue.Clear();
    return StartThread();
}

int CBittorrentDownload::Stop() {
    if (!StopThread())
        return 0;
    if (m_session) {
        for (const auto& task : m_tasks)
            m_session->del(task.first, false, false);
    }
    m_tasks.clear();
    m_finished.clear();
    m_failed.clear();
    m_queue.Clear();
    return 1;
}

ENUM_DOWNLOAD_STATUS CBittorrentDownload::MapState(int sessionState) {
    switch (sessionState) {
    case libtorrent::TorrentStatus::CheckingFiles:
        return DOWNLOAD_STATUS_CHECKING_FILES;
    case libtorrent::TorrentStatus::Downloading:
        return DOWNLOAD_STATUS_DOWNLOADING;
    case libtorrent::TorrentStatus::Finished:
        return DOWNLOAD_STATUS_FINISHED;
    case libtorrent::TorrentStatus::CheckingResume:
        return DOWNLOAD_STATUS_CHECKING_RESUME;
    default:
        return DOWNLOAD_STATUS_UNKNOWN;
    }
}

int CBittorrentDownload::FailureCode(int systemError) {
    switch (systemError) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return fd::DLE_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOTDIR:
    case EISDIR:
    case ENOENT:
    case EEXIST:
    case ENAMETOOLONG:
    case ELOOP:
        return fd::DLE_BAD_PATH;  // the download folder or a file in it cannot be made or written
    default:
        return fd::DLE_GENERAL;
    }
}

// A pass (one command, a report of every task) runs at most once per kPass.
// Between passes the worker sleeps until the next one is due, and sleeps
// without a time limit, and without a session, when it has no task and no
// command; a command or the session's news wake it. News between passes are handled at once, so a
// finished download is reported when the session says so.
void CBittorrentDownload::Run() {
    auto nextPass = Clock::now();
    while (!IsStopping()) {
        try {
            if (Clock::now() >= nextPass) {
                DealTaskInfo();
                UpdateDownloadInfo();
                nextPass = Clock::now() + kPass;
            } else {
                HandleSessionEvents();
            }
        } catch (const std::exception& e) {
            TVR_LOG_ERR(kLogCategory) << "CBittorrentDownload::Run | " << e.what();
        }
        const bool idle = m_tasks.empty() && m_queue.Size() == 0;
        // A session ticks on its own network thread even when it holds no
        // torrent: with the last task gone it goes, and the next add makes a new
        // one (the resume data of the removed torrents stays in the torrent folder).
        if (idle)
            DestroySession();
        WaitForWake(idle ? std::nullopt : std::optional<Clock::time_point>(nextPass));
        // A command that finds the worker idle is carried out at once.
        if (idle && m_queue.Size() > 0)
            nextPass = Clock::now();
    }
}

void CBittorrentDownload::HandleSessionEvents() {
    if (!m_session)
        return;
    m_session->update();
    const std::set<std::string> finished = std::move(m_finished);
    m_finished.clear();
    for (const std::string& name : finished) {
        auto task = m_tasks.find(name);
        if (task != m_tasks.end())
            ReportTask(task);
    }
}

void CBittorrentDownload::DealTaskInfo() {
    m_queue.TakeFront([this](const DownloadCommand& command) { Execute(command); });
}

void CBittorrentDownload::Execute(const DownloadCommand& command) {
    const std::string name = CommandText(command.name);
    const std::string path = CommandText(command.path);
    // The system code page is UTF-8 here: the session gets the names as they
    // came, so the add, the queries and the removals all name one torrent.
    const std::string nameUtf8 = Util::StringEncoding::mbcsToUtf8(name.c_str());
    const std::string pathUtf8 = Util::StringEncoding::mbcsToUtf8(path.c_str());
    switch (command.op) {
    case DOWNLOAD_CMD_ADD:
        if (m_tasks.count(name))
            break;
        CreateSession();
        if (m_session && m_session->add(nameUtf8, pathUtf8)) {
            m_tasks[name] = DOWNLOAD_CMD_ADD;
            m_folders.Remember(name, pathUtf8);
        } else {
            TVR_LOG_ERR(kLogCategory) << "CBittorrentDownload::DealTaskInfo" << " | CBittorrentDownload"
                                      << " | add error " << name;
            // Reported once and not kept, so that a later add of the seed tries again.
            m_reporter.Report(name, 0, 0, 0.0, 0, false, DOWNLOAD_STATUS_FAILED);
        }
        break;
    case DOWNLOAD_CMD_DELETE:
    case DOWNLOAD_CMD_DELETE_FILES: {
        const bool withFiles = command.op == DOWNLOAD_CMD_DELETE_FILES;
        if (m_tasks.count(name)) {
            if (!m_session || !m_session->del(nameUtf8, false, withFiles))
                TVR_LOG_ERR(kLogCategory) << "CBittorrentDownload::DealTaskInfo" << " | CBittorrentDownload"
                                          << " | del error " << name;
            m_tasks.erase(name);
            m_failed.erase(name);
        }
        if (withFiles && !path.empty()) {
            std::string why;
            if (m_folders.RemoveTaskFolder(name, pathUtf8, &why))
                TVR_LOG_INFO(kLogCategory) << "CBittorrentDownload::DealTaskInfo | deleted " << pathUtf8;
            else
                TVR_LOG_WARN(kLogCategory) << "CBittorrentDownload::DealTaskInfo | folder " << pathUtf8
                                           << " of " << name << " not deleted: " << why;
        }
        break;
    }
    default:
        break;
    }
}

void CBittorrentDownload::UpdateDownloadInfo() {
    if (!m_session)
        return;
    m_session->update();
    m_finished.clear();  // every task is reported now
    for (auto it = m_tasks.begin(); it != m_tasks.end();)
        it = ReportTask(it);
}

std::map<std::string, int>::iterator CBittorrentDownload::ReportTask(std::map<std::string, int>::iterator task) {
    libtorrent::TorrentStatus status;
    if (!m_session->get_status(task->first, status))
        return std::next(task);
    // A torrent in error (its files cannot be written, the disk is full...) has
    // stopped, whatever state it was in; it stays in the session, reported
    // failed, until a delete command or Stop.
    const bool failed = !status.error.empty();
    const ENUM_DOWNLOAD_STATUS mapped = failed ? DOWNLOAD_STATUS_FAILED : MapState(status.state);
    if (!failed) {
        m_failed.erase(task->first);
    } else if (m_failed.insert(task->first).second) {
        TVR_LOG_ERR(kLogCategory) << "CBittorrentDownload::ReportTask | " << task->first << " failed"
                                  << " | error code: " << FailureCode(status.error_number)
                                  << " | system error: " << status.error_number << " | " << status.error;
    }
    const int percent = static_cast<int>(status.progress * 100);
    const double speed = status.download_rate / 1024.0;
    m_reporter.Report(task->first, status.total, status.done, speed, percent, status.paused, mapped,
                      failed ? status.error_number : 0);
    // Only a completed download ends the task; a check that reaches 100 %
    // of its work is no completion.
    if (mapped != DOWNLOAD_STATUS_FINISHED)
        return std::next(task);
    if (!m_session->del(task->first, false, false))
        TVR_LOG_ERR(kLogCategory) << "CBittorrentDownload::UpdateDownloadInfo" << " | CBittorrentDownload"
                                  << " | del error ";
    m_failed.erase(task->first);
    return m_tasks.erase(task);
}
