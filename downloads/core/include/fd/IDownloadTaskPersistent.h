#pragma once
// The task table of the download task manager: which task records exist, by id.
// The records are the shared objects the manager and its listeners hold, so a
// change to a record's fields needs no storing; the table only tracks presence.
//
// Every operation is atomic with respect to the others (the implementation holds
// its lock from start to end and never calls out while holding it). Result lists
// are appended to; pass them empty.
#include "IDownloadTaskManager.h"

#include <list>
#include <vector>

namespace fd {

class IDownloadTaskPersistent {
public:
    IDownloadTaskPersistent() = default;
    IDownloadTaskPersistent(const IDownloadTaskPersistent&) = default;
    IDownloadTaskPersistent& operator=(const IDownloadTaskPersistent&) = default;
    virtual ~IDownloadTaskPersistent() = default;

    // 0; every id, ascending.
    virtual int getAllTaskIds(std::vector<uint32_t>& ids) = 0;
    // 0; the ids whose record is in that state, ascending.
    virtual int getTaskIdsByState(DownloadState state, std::vector<uint32_t>& ids) = 0;
    // 0 and the record; -1 when absent, task left as it was.
    virtual int getTaskInfo(uint32_t taskId, boost::shared_ptr<DownloadTaskInfo>& task) = 0;
    virtual bool hasTask(uint32_t taskId) = 0;
    // 0; the records in that state, ascending by id.
    virtual int getTaskInfosByState(DownloadState state, std::list<boost::shared_ptr<DownloadTaskInfo>>& tasks) = 0;
    // 0; every record, ascending by id.
    virtual int getAllTaskInfos(std::list<boost::shared_ptr<DownloadTaskInfo>>& tasks) = 0;
    // remove set: drops the entry (1, or -1 when absent), nothing else looked at.
    // Otherwise an empty task or a clear insert gives -1; insert stores (or
    // replaces) the entry and gives 1.
    virtual int saveTask(uint32_t taskId, boost::shared_ptr<DownloadTaskInfo>& task, bool insert, bool remove) = 0;
    // 0 when an entry was removed, -1 when there was none.
    virtual int removeTask(uint32_t taskId) = 0;
    // 0; every entry removed.
    virtual int clearTasks() = 0;
};

}  // namespace fd
