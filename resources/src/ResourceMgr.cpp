#include "ResourceMgr.h"

#include "RcLog.h"
#include "comm/HashHelper.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"
#include "util/LogMask.h"
#include "util/PictureLimits.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace RcMgr {

namespace {

std::string narrow(const std::wstring& text)
{
    return Util::StringEncoding::toUtf8(text);
}

// A record nobody asked for in more than this is forgotten.
constexpr int64_t kIdleAgeSeconds = 60;
// An old record still held (its load under way) is looked at again after this.
constexpr int64_t kHeldRecheckSeconds = 5;
// The longest wait asked of the load thread (the tick is in 32-bit milliseconds).
constexpr int64_t kLongestIdleWaitSeconds = 3600;

bool fileExists(const std::wstring& path)
{
    struct stat st {};
    return !path.empty() && ::stat(narrow(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

CResourceMgr::CResourceMgr(const RcClock& clock) : m_clock(clock)
{
    RC_LOG_DEBUG << "RcMgr::CResourceMgr::CResourceMgr";
    m_downloadManager = fd::DownloadManagerFactory::getDownloadManager();
    if (m_downloadManager) {
        m_downloadManager->OnTaskCompletedNotify += Util::MakeDelegate(this, &CResourceMgr::onTaskCompleted);
        m_downloadManager->OnTaskErrorNotify += Util::MakeDelegate(this, &CResourceMgr::onTaskError);
    }
    const int64_t now = m_clock.seconds();
    m_cleaner = boost::make_shared<DiskCacheClearer>(now);
    m_cleanTime = now + 300;
    // The thread fires its delegates without a lock: bind them before it starts.
    m_loadThread = boost::make_shared<RcLoadThread>(m_clock.tickMs);
    m_loadThread->OnLoadJob += Util::MakeDelegate(this, &CResourceMgr::onLoad);
    m_loadThread->OnIdle += Util::MakeDelegate(this, &CResourceMgr::onIdle);
    m_loadThread->run();
}

CResourceMgr::~CResourceMgr()
{
    RC_LOG_DEBUG << "RcMgr::CResourceMgr::~CResourceMgr";
    // The load thread ends first (a job under way may still start a download);
    // then the download events are left, which waits for one under way (it may
    // still queue a job to the stopped thread, which is kept until then).
    if (m_loadThread)
        m_loadThread->shutdown();
    if (m_downloadManager) {
        m_downloadManager->OnTaskCompletedNotify -= Util::MakeDelegate(this, &CResourceMgr::onTaskCompleted);
        m_downloadManager->OnTaskErrorNotify -= Util::MakeDelegate(this, &CResourceMgr::onTaskError);
    }
    if (m_loadThread) {
        m_loadThread->OnLoadJob -= Util::MakeDelegate(this, &CResourceMgr::onLoad);
        m_loadThread->OnIdle -= Util::MakeDelegate(this, &CResourceMgr::onIdle);
        m_loadThread.reset();
    }
    m_downloadManager.reset();
    Clear();
    m_cleaner.reset();
}

void CResourceMgr::Clear()
{
    RC_LOG_DEBUG << "RcMgr::CResourceMgr::Clear";
    std::multimap<uint32_t, boost::shared_ptr<CachedRcInfo>> cache;
    std::multimap<uint32_t, DownloadEntry> downloads;
    {
        std::lock_guard<std::mutex> hold(m_tableLock);
        cache.swap(m_cache);
    }
    {
        std::lock_guard<std::mutex> hold(m_downloadLock);
        downloads.swap(m_downloads);
    }
}

void CResourceMgr::ShutdownLoadThread()
{
    if (m_loadThread)
        m_loadThread->shutdown();
}

// ---- folders -------------------------------------------------------------------

void CResourceMgr::SetCachePath(const wchar_t* root)
{
    std::wstring folder = root && *root ? std::wstring(root) : Util::FilePathUtil::GetPictureCachePath();
    if (!folder.empty() && folder.back() != L'/')
        folder += L'/';
    std::lock_guard<std::mutex> hold(m_rootLock);
    m_root = folder;
}

std::wstring CResourceMgr::GetCachePath() const
{
    std::lock_guard<std::mutex> hold(m_rootLock);
    return m_root;
}

std::wstring CResourceMgr::getFolderPath(int type) const
{
    const std::wstring root = GetCachePath();
    if (root.empty())
        return root;  // no cache root: nothing is stored or deleted anywhere
    switch (type) {
    case RC_TYPE_DEFAULT: return root;
    case RC_TYPE_IMAGE: return root + L"image/";
    case RC_TYPE_HTML:
    case RC_TYPE_HTML_B:
    case RC_TYPE_HTML_C: return root + L"html/";
    case RC_TYPE_SEED: return root + L"Temp/";
    case RC_TYPE_OTHER: return root + L"other/";
    default: return root + L"Temp/";
    }
}

RcFileName CResourceMgr::getFileName(const RcInfo& record) const
{
    const std::wstring folder = record.savePath.empty() ? getFolderPath(record.type) : record.savePath;
    return makeRcFileName(record.id, record.url, folder, record.type);
}

void CResourceMgr::ClearByType(int type)
{
    const std::wstring folder = getFolderPath(type);
    if (!folder.empty())
        m_cleaner->clearFolder(folder);
}

// ---- queries ---------------------------------------------------------------------

boost::shared_ptr<RcInfo> CResourceMgr::QueryResource(const wchar_t* url, int priority, bool download, int type,
                                                      const std::wstring& savePath)
{
    RC_LOG_TRACE << "RcMgr::CResourceMgr::QueryResource | url=[" << Util::LogMask::url(std::wstring_view(url ? url : L"")) << "] prio=" << priority
                 << " download=" << (download ? 1 : 0) << " type=" << type;
    if (!url || !*url)
        return {};
    const std::wstring address(url);
    const uint32_t id = HashHelper::UnsignedHashCode(url);
    const int64_t now = m_clock.seconds();

    std::lock_guard<std::mutex> hold(m_tableLock);
    boost::shared_ptr<CachedRcInfo> record;
    auto range = m_cache.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->url == address)
            record = it->second;
    if (!record) {
        record = boost::make_shared<CachedRcInfo>(id, type, address, savePath, now);
        // A file left by an earlier record is reused only when it is a picture
        // (validated again); any other kind is fetched anew.
        const RcFileName file = getFileName(*record);
        if (file.result == 1 && type != RC_TYPE_IMAGE)
            ::unlink(narrow(file.fullPath).c_str());
        m_cache.emplace(id, record);
        // The idle call that will forget it once nobody asked for it lately.
        if (m_loadThread)
            m_loadThread->requestIdle((kIdleAgeSeconds + 1) * 1000);
        load(priority, download, record);
        RC_LOG_TRACE << "query rc=" << id << " checking";
    } else {
        if (record->getState() == RC_STATE_NONE)
            load(record->tooLarge ? RC_PRIORITY_NO_DOWNLOAD : priority, download, record);
        record->lastQueryTime = now;
        RC_LOG_TRACE << "query rc=" << id << " t=" << record->type
                     << (record->getState() == RC_STATE_AVAILABLE ? " hit" : " loading");
    }
    return record;
}

boost::shared_ptr<RcInfo> CResourceMgr::FindResource(uint32_t id)
{
    std::lock_guard<std::mutex> hold(m_tableLock);
    auto it = m_cache.find(id);
    return it == m_cache.end() ? boost::shared_ptr<RcInfo>() : it->second;
}

bool CResourceMgr::RemoveResource(uint32_t id)
{
    boost::shared_ptr<CachedRcInfo> gone;  // released outside the lock
    std::lock_guard<std::mutex> hold(m_tableLock);
    auto it = m_cache.find(id);
    if (it == m_cache.end())
        return false;
    gone = it->second;
    m_cache.erase(it);
    return true;
}

void CResourceMgr::load(int priority, bool download, const boost::shared_ptr<CachedRcInfo>& record)
{
    const unsigned count = ++m_loadCount;
    RC_LOG_TRACE << "RcMgr::CResourceMgr::load | id=" << record->id << " download=" << (download ? 1 : 0)
                 << " url=" << record->url << ", loadcount=" << count;
    record->setState(RC_STATE_LOADING);
    auto job = boost::make_shared<RcLoader>();
    job->record = record;
    job->priority = priority;
    job->download = download;
    m_loadThread->addTask(priority == RC_PRIORITY_PRELOAD, job);
}

// ---- load thread ---------------------------------------------------------------

void CResourceMgr::onLoad(RcLoader* job, bool preload)
{
    const boost::shared_ptr<CachedRcInfo> record = job->record;
    const int state = record->getState();
    if (state != RC_STATE_LOADING) {
        RC_LOG_WARN << "RcMgr::CResourceMgr::onLoad | load ignore rc=" << record->id << " state=" << state;
    } else {
        const RcFileName file = getFileName(*record);
        bool fetch = false;
        if (file.result == -1) {
            record->setState(RC_STATE_NONE);
        } else if (file.result == 1) {
            if (!record->loadData(file.fullPath)) {
                if (job->download)
                    fetch = true;
                else
                    RC_LOG_WARN << "load failed rc=" << record->id << " [" << Util::LogMask::url(record->url) << "]";
            }
        } else {
            fetch = true;
        }
        if (fetch) {
            if (job->priority == RC_PRIORITY_NO_DOWNLOAD) {
                record->setState(RC_STATE_NONE);
            } else {
                RC_LOG_TRACE << "RcMgr::CResourceMgr::onLoad | start to downoad rc=" << record->id;
                // The entry goes in before the task starts, so that its end finds it.
                const uint32_t taskId = onDownload(job->priority, *record, file.fileName);
                if (taskId != 0) {
                    record->setState(RC_STATE_DOWNLOADING);
                    {
                        std::lock_guard<std::mutex> hold(m_downloadLock);
                        m_downloads.emplace(taskId, DownloadEntry{job->priority, record});
                    }
                    if (m_downloadManager->startTask(taskId, 1) != fd::DLE_OK &&
                        !m_downloadManager->getTaskInfo(taskId)) {
                        // The task (another record's download of this URL) ended
                        // before the entry was in: look at the file again.
                        if (dropDownload(taskId, record.get()))
                            load(job->priority, job->download, record);
                    }
                    return;  // announced when the download ends
                }
                record->setState(RC_STATE_NONE);
            }
        }
    }
    RC_LOG_TRACE << "RcMgr::CResourceMgr::onLoad | " << (preload ? "PreLoad id=" : " LoadRC id=") << record->id
                 << (record->getState() == RC_STATE_AVAILABLE ? " succeed" : " failed");
    if (!preload)
        notifyLoadFinished(record);
}

uint32_t CResourceMgr::onDownload(int priority, const CachedRcInfo& record, const std::wstring& fileName)
{
    if (!m_downloadManager || record.url.empty() || fileName.empty())
        return 0;
    const std::wstring folder = record.savePath.empty() ? getFolderPath(record.type) : record.savePath;
    if (folder.empty())
        return 0;
    const std::string url = narrow(record.url);
    const std::string folder8 = narrow(folder);
    const std::string name8 = narrow(fileName);
    RC_LOG_TRACE << "RcMgr::CResourceMgr::onDownload | url = " << Util::LogMask::url(url);

    // The task id is the URL's 32-bit hash; when another URL already owns it, the
    // download takes ids derived from the URL's 64-bit hash instead, so a task of
    // one URL never stands in for another.
    const uint64_t wide = urlHash64(record.url);
    uint32_t taskId = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0) {
            taskId = static_cast<uint32_t>(wide >> (8 * (attempt - 1))) ^ static_cast<uint32_t>(attempt);
            if (taskId == 0)
                continue;
        }
        const int result =
            m_downloadManager->createDownloadTask(0, url.c_str(), folder8.c_str(), name8.c_str(), nullptr, 0, &taskId);
        if (result == fd::DLE_OK)
            break;
        if (result != fd::DLE_ID_EXISTS || taskId == 0)
            return 0;
        const boost::shared_ptr<fd::DownloadTaskInfo> existing = m_downloadManager->getTaskInfo(taskId);
        if (existing && existing->mUrl == url)
            break;  // this URL's download is under way already: wait for it
        taskId = 0;
    }
    if (taskId == 0)
        return 0;
    m_downloadManager->setTaskPriority(taskId, priority);
    // A picture is refused while it downloads once it passes the bound.
    if (record.type == RC_TYPE_IMAGE)
        if (const boost::shared_ptr<fd::DownloadTaskInfo> task = m_downloadManager->getTaskInfo(taskId))
            task->mMaxSize = Util::PictureLimits::kMaxFileBytes;
    return taskId;
}

void CResourceMgr::onIdle()
{
    const int64_t now = m_clock.seconds();
    // Seconds until this call has something to do again; none: nothing will
    // until a new record comes (QueryResource asks then).
    std::optional<int64_t> next;
    auto nextIn = [&next](int64_t seconds) { next = std::min(next.value_or(seconds), std::max<int64_t>(seconds, 0)); };
    {
        const int64_t limit = now - kIdleAgeSeconds;
        std::vector<boost::shared_ptr<CachedRcInfo>> gone;  // released outside the lock
        std::lock_guard<std::mutex> hold(m_tableLock);
        int removed = 0;
        for (auto it = m_cache.begin(); it != m_cache.end();) {
            const int64_t lastQuery = it->second->lastQueryTime;
            // Held by nobody but the table: no caller, waiting query or job.
            if (lastQuery < limit && it->second.use_count() <= 1) {
                gone.push_back(it->second);
                it = m_cache.erase(it);
                if (++removed > 500) {
                    nextIn(0);  // the rest of the walk on the next call
                    break;
                }
            } else {
                // Young: due once it is old. Old but held (a load under way):
                // looked at again in a while.
                nextIn(lastQuery < limit ? kHeldRecheckSeconds : lastQuery - limit + 1);
                ++it;
            }
        }
    }
    int64_t due = m_cleanTime.load();
    if (due != 0 && now >= due && m_cleanTime.compare_exchange_strong(due, 0)) {
        ClearByType(RC_TYPE_OTHER);
        ClearByType(RC_TYPE_DEFAULT);
    }
    due = m_cleanTime.load();
    if (due != 0)
        nextIn(due - now);
    if (next && m_loadThread)
        m_loadThread->requestIdle(static_cast<uint32_t>(std::min<int64_t>(*next, kLongestIdleWaitSeconds) * 1000));
}

// ---- download events (driver thread) ---------------------------------------------

boost::shared_ptr<CachedRcInfo> CResourceMgr::takeDownload(uint32_t taskId, int& priority)
{
    std::lock_guard<std::mutex> hold(m_downloadLock);
    auto it = m_downloads.find(taskId);
    if (it == m_downloads.end())
        return {};
    boost::shared_ptr<CachedRcInfo> record = it->second.record;
    priority = it->second.priority;
    m_downloads.erase(it);
    return record;
}

bool CResourceMgr::dropDownload(uint32_t taskId, const CachedRcInfo* record)
{
    std::lock_guard<std::mutex> hold(m_downloadLock);
    auto range = m_downloads.equal_range(taskId);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.record.get() == record) {
            m_downloads.erase(it);
            return true;
        }
    }
    return false;
}

void CResourceMgr::onTaskCompleted(unsigned int taskId, boost::shared_ptr<fd::DownloadTaskInfo>& task)
{
    if (!task)
        return;
    int priority = 0;
    while (boost::shared_ptr<CachedRcInfo> record = takeDownload(taskId, priority)) {
        RC_LOG_TRACE << "RcMgr::CResourceMgr::onTaskCompleted| download seccessful, start load. url = " << Util::LogMask::url(task->mUrl)
                     << ", savepath = " << task->mSaveFileName;
        const std::wstring folder = record->savePath.empty() ? getFolderPath(record->type) : record->savePath;
        const std::wstring path = joinFolder(folder, Util::StringEncoding::fromUtf8(task->mSaveFileName));
        if (fileExists(path)) {
            // Validated once more; a downloaded file that fails is not fetched again.
            load(priority, false, record);
        } else {
            RC_LOG_WARN << "file not exist [" << Util::LogMask::url(task->mUrl) << "]";
            record->setState(RC_STATE_NONE);
            notifyLoadFinished(record);
        }
    }
}

void CResourceMgr::onTaskError(unsigned int taskId, boost::shared_ptr<fd::DownloadTaskInfo>& task)
{
    // deleteTask of an unknown task reports an empty record.
    if (!task)
        return;
    int priority = 0;
    bool first = true;
    const bool tooLarge = task->mMaxSize != 0 && task->mErrorCode == fd::DLE_GENERAL && task->mErrorSubCode == EFBIG;
    while (boost::shared_ptr<CachedRcInfo> record = takeDownload(taskId, priority)) {
        if (tooLarge)
            record->tooLarge = true;
        if (first) {
            if (tooLarge)
                RC_LOG_WARN << "picture larger than " << task->mMaxSize.load() << " bytes refused ["
                            << Util::LogMask::url(task->mUrl) << "]";
            else
                RC_LOG_WARN << "download error [" << Util::LogMask::url(task->mUrl) << "]";
            // A partial file is never handed out later.
            if (!task->mSaveFileName.empty()) {
                std::string path = task->mSavePath;
                if (!path.empty() && path.back() != '/')
                    path += '/';
                ::unlink((path + task->mSaveFileName).c_str());
            }
            first = false;
        }
        record->setState(RC_STATE_NONE);
        notifyLoadFinished(record);
    }
}

void CResourceMgr::notifyLoadFinished(const boost::shared_ptr<CachedRcInfo>& record)
{
    OnLoadFinished(record->id, record);
}

}  // namespace RcMgr
