#pragma once
// The process-wide download task manager: tasks kept in a task table, run over one
// HTTP engine, at most m_maxTasks transferring at once.
//
// Locks. The manager lock m_lock guards the active set, the monitored set, the
// maximum and every change of a record's state (so that a decision and the state
// change it makes are one step). The task table locks itself; the order is manager
// lock, then table lock. No event of the manager fires while m_lock is held: the
// operations and listeners collect their notifications and fire them afterwards,
// so listeners may call back into the manager from any thread.
//
// Threads. The operations run on their callers' threads; the engine listeners
// (DLTaskManagerListeners.cpp) on the engine's driver thread. m_runs belongs to the
// driver thread alone.
#include "IDownloadTaskManager.h"
#include "TaskSaveFile.h"
#include "fd/IDownloadTaskPersistent.h"
#include "util/Thread.h"

#include <boost/make_shared.hpp>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace fd {

// One task whose transfer the engine holds: from the Request that handed it over
// until the engine reports its stop, failure or completion.
struct ActiveTaskInfo {
    int32_t mPriority = 0;      // the task's priority when it was handed over
    uint32_t mCreateTime = 0;   // the task's mCreateTime
    uint64_t mUploadSize = 0;   // the upload file's size, 0 for a download
    bool mStopRequested = false;  // Cancel was asked (pause, delete or pre-emption)
    bool mRestart = false;        // started again while stopping: request anew once stopped
};

class DLTaskManagerImpl : public IDownloadTaskManager {
public:
    // What one task may hold in memory: an in-memory body (mData), and an
    // upload's reply or an error page (mResponse). A body over its cap fails the
    // task (DLE_GENERAL, sub-code EFBIG); an error page is cut at its cap.
    static constexpr uint64_t kMaxMemoryBody = 256ull << 20;
    static constexpr size_t kMaxReplyBytes = 32u << 20;
    // The receive buffer of every transfer: large bodies are read from the
    // socket in fewer, larger reads than libcurl's default 16 KiB.
    static constexpr long kReceiveBufferBytes = 512L * 1024;

    // Binds the listeners to the engine, starts it and sets the maximum to 10.
    DLTaskManagerImpl(const boost::shared_ptr<IDownloadTaskPersistent>& table,
                      const boost::shared_ptr<httpengine::IHttpEngine>& engine);
    // Stops the engine first, so that no listener runs afterwards. Not on the
    // engine's driver thread (from inside an event).
    ~DLTaskManagerImpl() override;

    int createDownloadTask(int priority, const char* url, const char* cookie, uintptr_t userValue, uint32_t* taskId,
                           const char* postArg, int method) override;
    int createDownloadTask(int priority, const char* url, const char* savePath, const char* saveFileName,
                           const char* cookie, uintptr_t userValue, uint32_t* taskId) override;
    int createUploadTask(int priority, const char* url, const std::map<std::string, std::string>& formFields,
                         const char* filePath, const char* field, const char* contentType, uintptr_t userValue,
                         uint32_t* taskId) override;
    int startTask(uint32_t taskId, int unused) override;
    int deleteTask(uint32_t taskId, int unused1, int unused2) override;
    int pauseTask(uint32_t taskId, int unused) override;
    void stopAllTask() override;
    int getConcurrentMaxTaskCount() override;
    void setConcurrentMaxTaskCount(int count) override;
    void setProxy(int type, const char* host, int port, const char* user, const char* password) override;
    std::vector<uint32_t> getAllTaskIds() override;
    boost::shared_ptr<DownloadTaskInfo> getTaskInfo(uint32_t taskId) override;
    void setTaskPriority(uint32_t taskId, int priority) override;
    void monitorTask(uint32_t taskId) override;
    int unmonitorTask(uint32_t taskId) override;
    int setTaskHeader(uint32_t taskId, const char* name, const char* value) override;

private:
    // An event decided under the manager lock, fired after it is released.
    struct Notice {
        TaskNotifyDelegate IDownloadTaskManager::*event;
        uint32_t id;
        boost::shared_ptr<DownloadTaskInfo> task;
    };
    using Notices = std::vector<Notice>;
    void fire(Notices& notices);

    // One transfer of a task, as the driver thread sees it.
    struct TaskRun {
        boost::shared_ptr<DownloadTaskInfo> task;
        TaskSaveFile file;
        bool toFile = false;          // the body goes to mSavePath/mSaveFileName
        int64_t announcedLength = -1; // Content-Length of the final response, -1: none
        bool encoded = false;         // a Content-Encoding other than identity was announced
        int httpStatus = 0;           // status of the final response so far
        uint64_t readOffset = 0;      // next byte of an upload's file
    };

    // Shared steps of the create operations, from the id on.
    int storeNewTask(const char* operation, const boost::shared_ptr<DownloadTaskInfo>& task, const char* url,
                     uint32_t* taskId);
    // Under m_lock.
    int validateStartTaskState(uint32_t id, const boost::shared_ptr<DownloadTaskInfo>& task);
    int startActiveTask(uint32_t id, const boost::shared_ptr<DownloadTaskInfo>& task, Notices& notices);
    int loadNewActiveTask(Notices& notices);
    std::vector<uint32_t> buildRetireList(int32_t priority, uint32_t createTime) const;
    int runningCount() const;
    // Asks the engine to stop the task's transfer for good (pause, delete or
    // pre-emption: no restart); the task shows state until the stop is
    // reported, and its record stays until then.
    void stopTransfer(uint32_t id, DownloadTaskInfo& task, ActiveTaskInfo& live, DownloadState state);

    // Sets DLE_GENERAL/EFBIG on a body or reply over its memory cap and returns
    // 0 for the write delegate, which fails the transfer. Driver thread.
    unsigned int failTooLarge(unsigned int id, DownloadTaskInfo& task, const char* what, uint64_t bytes,
                              uint64_t cap);

    // Engine listeners, driver thread.
    unsigned int onTaskReadAction(unsigned int id, void* buffer, unsigned int size, unsigned int count, int code,
                                  int subCode, void* userData);
    unsigned int onTaskWriteAction(unsigned int id, void* buffer, unsigned int size, unsigned int count, int code,
                                   int subCode, void* userData);
    unsigned int onTaskHeaderAction(unsigned int id, void* buffer, unsigned int size, unsigned int count, int code,
                                    int subCode, void* userData);
    void onDebugInfo(unsigned int id, httpengine::InfoTypeofDebugging kind, const char* text, unsigned int size);
    void onTaskStarted(unsigned int id, int code, int subCode, void* userData);
    void onTaskStopped(unsigned int id, int code, int subCode, void* userData);
    void onTaskError(unsigned int id, int code, int subCode, void* userData);
    void onTaskCompleted(unsigned int id, int code, int subCode, void* userData);
    void onTaskReleased(unsigned int id, int code, int subCode, void* userData);
    void onTaskProgress(unsigned int id, double total, double done, double speed);
    // The failure of a transfer: the record leaves the table, OnTaskErrorNotify.
    void failTask(uint32_t id, const boost::shared_ptr<DownloadTaskInfo>& task, int code, int subCode,
                  Notices& notices);
    TaskRun* findRun(uint32_t id);

    void bindEngine();
    void unbindEngine();

    boost::shared_ptr<IDownloadTaskPersistent> m_table;
    boost::shared_ptr<httpengine::IHttpEngine> m_engine;
    int m_maxTasks = 10;
    Util::Mutex m_lock;
    std::map<uint32_t, ActiveTaskInfo> m_active;
    std::set<uint32_t> m_monitored;
    std::map<uint32_t, std::unique_ptr<TaskRun>> m_runs;  // driver thread only
};

}  // namespace fd
