#pragma once
// The cache controller behind the resource manager service: one record per URL,
// local files in typed cache folders, validation on the load thread, downloads
// through the shared download task manager, and OnLoadFinished at the end of every
// load, good or bad.
//
// Threads and locks:
// - QueryResource, FindResource, RemoveResource, SetCachePath and ClearByType run
//   on their caller's thread (the user-interface thread).
// - onLoad and onIdle run on the load thread; onTaskCompleted and onTaskError on
//   the download manager's driver thread.
// - The table lock guards the cache table and the records' lastQueryTime;
//   QueryResource holds it while it queues a load (the load thread's own lock
//   comes after it). The download lock guards the download table and is never held
//   while calling out. The root lock guards the cache root. A record's state
//   changes only through its own state lock.
// - OnLoadFinished fires on the load thread or the driver thread, with none of
//   these locks held.
#include "CachedRcInfo.h"
#include "DiskCacheClearer.h"
#include "IDownloadTaskManager.h"
#include "RcClock.h"
#include "RcFileName.h"
#include "RcLoadThread.h"

#include <boost/make_shared.hpp>

#include <atomic>
#include <map>
#include <mutex>

namespace RcMgr {

class CResourceMgr {
public:
    // Takes the shared download task manager, starts the load thread and sets the
    // automatic disk clean for 300 seconds after now.
    explicit CResourceMgr(const RcClock& clock = RcClock::system());
    // Leaves the download manager (waiting for an event under way), stops the load
    // thread (queued jobs are dropped) and empties the tables. Downloads under way
    // go on in the download core unseen.
    virtual ~CResourceMgr();

    // The record of the URL, made and queued for loading when the URL is new (or
    // its last load failed). Empty for an empty URL.
    boost::shared_ptr<RcInfo> QueryResource(const wchar_t* url, int priority, bool download, int type,
                                            const std::wstring& savePath);
    boost::shared_ptr<RcInfo> FindResource(uint32_t id);
    // Forgets the record (the first with this id); its file stays.
    bool RemoveResource(uint32_t id);
    // Empty root: the user's picture-cache folder. A '/' is appended when missing.
    void SetCachePath(const wchar_t* root);
    std::wstring GetCachePath() const;
    // Deletes the old files of the type's cache folder, on the caller's thread.
    void ClearByType(int type);
    // Stops the load thread for good; later loads are queued but never run.
    void ShutdownLoadThread();
    boost::shared_ptr<fd::IDownloadTaskManager> GetDownloadManager() const { return m_downloadManager; }

    // The type's cache folder (empty while there is no cache root).
    std::wstring getFolderPath(int type) const;
    // The record's file: its save folder, or its type's cache folder.
    RcFileName getFileName(const RcInfo& record) const;

    // Load thread, when it has nothing else to do: forgets records nobody asked
    // for in the last 60 seconds and, once, 300 seconds after the start, deletes
    // old files of "other/" and of the cache root. Then asks the load thread for
    // the next call when a record can expire or the clean is due (none while the
    // table is empty and the clean has run: a new record asks for one).
    void onIdle();

    Util::Delegate<void(unsigned int id, boost::shared_ptr<RcInfo> record), Util::PolicyMultiThreaded> OnLoadFinished;

private:
    void load(int priority, bool download, const boost::shared_ptr<CachedRcInfo>& record);
    void onLoad(RcLoader* job, bool preload);
    uint32_t onDownload(int priority, const CachedRcInfo& record, const std::wstring& fileName);
    void onTaskCompleted(unsigned int taskId, boost::shared_ptr<fd::DownloadTaskInfo>& task);
    void onTaskError(unsigned int taskId, boost::shared_ptr<fd::DownloadTaskInfo>& task);
    void notifyLoadFinished(const boost::shared_ptr<CachedRcInfo>& record);
    // The download table entry of a finished task, taken out; empty when none.
    boost::shared_ptr<CachedRcInfo> takeDownload(uint32_t taskId, int& priority);
    // Takes out the entry of this record; false when the task's end took it already.
    bool dropDownload(uint32_t taskId, const CachedRcInfo* record);
    void Clear();

    struct DownloadEntry {
        int priority = 0;
        boost::shared_ptr<CachedRcInfo> record;
    };

    // Records by id; two URLs with one id are told apart by their URL.
    std::multimap<uint32_t, boost::shared_ptr<CachedRcInfo>> m_cache;
    // Downloads by task id; records of one URL share its task.
    std::multimap<uint32_t, DownloadEntry> m_downloads;
    std::wstring m_root;
    boost::shared_ptr<fd::IDownloadTaskManager> m_downloadManager;
    std::mutex m_tableLock;
    std::mutex m_downloadLock;
    mutable std::mutex m_rootLock;
    boost::shared_ptr<DiskCacheClearer> m_cleaner;
    boost::shared_ptr<RcLoadThread> m_loadThread;
    std::atomic<int64_t> m_cleanTime{0};  // 0 once the automatic clean ran
    std::atomic<unsigned> m_loadCount{0};
    RcClock m_clock;
};

}  // namespace RcMgr
