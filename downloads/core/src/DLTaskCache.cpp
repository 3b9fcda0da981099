/*
 * Keeps the task table in memory as a map from id to shared record, guarded by one mutex. Each
 * method holds the mutex for its whole body, so no caller sees a half-done change. Because the map
 * is ordered, every list comes out in ascending id order. The records' own fields are not guarded
 * here, so state filters read the atomic mState.
 */
#include "DLTaskCache.h"

namespace fd {

int DLTaskCache::getAllTaskIds(std::vector<uint32_t>& ids)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Reserves room for the appended ids on top of what the caller's vector already holds.
    ids.reserve(ids.size() + m_entries.size());
    for (const auto& entry : m_entries)
        ids.push_back(entry.first);
    return 0;
}

int DLTaskCache::getTaskIdsByState(DownloadState state, std::vector<uint32_t>& ids)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // mState is atomic because the manager changes records outside this lock.
    for (const auto& entry : m_entries)
        if (entry.second->mState.load() == state)
            ids.push_back(entry.first);
    return 0;
}

int DLTaskCache::getTaskInfo(uint32_t taskId, boost::shared_ptr<DownloadTaskInfo>& task)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_entries.find(taskId);
    if (it == m_entries.end())
        return -1;
    task = it->second;
    return 0;
}

bool DLTaskCache::hasTask(uint32_t taskId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries.count(taskId) != 0;
}

int DLTaskCache::getTaskInfosByState(DownloadState state, std::list<boost::shared_ptr<DownloadTaskInfo>>& tasks)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& entry : m_entries)
        if (entry.second->mState.load() == state)
            tasks.push_back(entry.second);
    return 0;
}

int DLTaskCache::getAllTaskInfos(std::list<boost::shared_ptr<DownloadTaskInfo>>& tasks)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& entry : m_entries)
        tasks.push_back(entry.second);
    return 0;
}

int DLTaskCache::saveTask(uint32_t taskId, boost::shared_ptr<DownloadTaskInfo>& task, bool insert, bool remove)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (remove)
        return m_entries.erase(taskId) ? 1 : -1;
    if (!task || !insert)
        return -1;
    // operator[] replaces any record already stored under this id.
    m_entries[taskId] = task;
    return 1;
}

int DLTaskCache::removeTask(uint32_t taskId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries.erase(taskId) ? 0 : -1;
}

int DLTaskCache::clearTasks()
{
    // The records may be released outside the lock: their destructors close files.
    std::map<uint32_t, boost::shared_ptr<DownloadTaskInfo>> gone;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // After the swap the table is empty. The old entries are destroyed when gone leaves scope
        // at return, after the lock has been released.
        gone.swap(m_entries);
    }
    return 0;
}

}  // namespace fd
