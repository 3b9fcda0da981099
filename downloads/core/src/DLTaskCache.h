#pragma once
// The in-memory task table of one task manager (nothing is written to disk).
#include "fd/IDownloadTaskPersistent.h"

#include <map>
#include <mutex>

namespace fd {

class DLTaskCache : public IDownloadTaskPersistent {
public:
    DLTaskCache() = default;
    ~DLTaskCache() override = default;

    int getAllTaskIds(std::vector<uint32_t>& ids) override;
    int getTaskIdsByState(DownloadState state, std::vector<uint32_t>& ids) override;
    int getTaskInfo(uint32_t taskId, boost::shared_ptr<DownloadTaskInfo>& task) override;
    bool hasTask(uint32_t taskId) override;
    int getTaskInfosByState(DownloadState state, std::list<boost::shared_ptr<DownloadTaskInfo>>& tasks) override;
    int getAllTaskInfos(std::list<boost::shared_ptr<DownloadTaskInfo>>& tasks) override;
    int saveTask(uint32_t taskId, boost::shared_ptr<DownloadTaskInfo>& task, bool insert, bool remove) override;
    int removeTask(uint32_t taskId) override;
    int clearTasks() override;

private:
    std::map<uint32_t, boost::shared_ptr<DownloadTaskInfo>> m_entries;  // ascending ids
    // Guards m_entries (not the records' fields) for the whole of each operation.
    std::mutex m_lock;
};

}  // namespace fd
