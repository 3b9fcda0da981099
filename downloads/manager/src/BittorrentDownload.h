#pragma once
// The BitTorrent engine (DOWNLOAD_ENGINE_BT): one session of the client's
// BitTorrent library, made for the first task and ended when the worker has no
// task left (an idle session still wakes its network thread a few times a
// second), driven by command records on a
// worker thread of its own, with each task's progress reported once a second
// and a finished task reported as soon as the session says so.
#include "DownloadReporter.h"
#include "DownloadWorker.h"
#include "TaskFolder.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace libtorrent {
class TorrentSession;
}

class CBittorrentDownload : public CDownloadWorker {
public:
    explicit CBittorrentDownload(CDownloadReporter& reporter);
    ~CBittorrentDownload() override;

    // Makes the session (nothing when one exists): data and resume data under
    // "download_cache/" in the users folder, listening on the "BtListenPort"
    // setting (6881 by default), on "BtListenAddress" (every interface by
    // default), with DHT, local discovery and port mapping unless the setting
    // "BtPeerDiscovery" is 0. The worker makes it on its thread for an add
    // command that finds none, and ends it once it has no task and no command
    // left; otherwise call it only while no worker runs.
    void CreateSession();
    // No worker running.
    void DestroySession();
    // Not while a worker runs (the worker may be making the session).
    bool HasSession() const { return m_session != nullptr; }

    // False when a worker runs (nothing changes). Otherwise empties the task
    // table and the queue and starts the worker; true when it started.
    bool Start();
    // 0 when no worker ran. Otherwise stops it, removes every task from the
    // session (files and resume data kept) and empties table and queue.
    int Stop();

    // The report status of a session state.
    static ENUM_DOWNLOAD_STATUS MapState(int sessionState);
    // The download task records' error code (fd::DLE_*) of a torrent that
    // failed with the system's error number systemError (0: none).
    static int FailureCode(int systemError);

    // The folders of the download cache.
    static std::wstring CacheFolder();
    static std::wstring TorrentFolder();

protected:
    void Run() override;

private:
    // One command from the queue, carried out under the queue's lock.
    void DealTaskInfo();
    void Execute(const DownloadCommand& command);
    // Reports every task, dropping those that finished.
    void UpdateDownloadInfo();
    // Lets the session handle its news; reports at once the tasks it says finished.
    void HandleSessionEvents();
    // Reports the task (FAILED while the session holds it in error); drops it
    // when it finished. The next entry of the table.
    std::map<std::string, int>::iterator ReportTask(std::map<std::string, int>::iterator task);

    CDownloadReporter& m_reporter;
    std::unique_ptr<libtorrent::TorrentSession> m_session;
    // Tasks in the session, by seed path; the value is the add operation (0).
    std::map<std::string, int> m_tasks;
    // Tasks the session said finished since they were last reported (worker
    // thread: the session's event callback runs inside its calls).
    std::set<std::string> m_finished;
    // Tasks in error whose failure was logged (once per failure; worker thread).
    std::set<std::string> m_failed;
    // Folders of every task added since the plug-in started, dropped or not.
    CTaskFolders m_folders;
};
