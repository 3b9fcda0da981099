#pragma once
// The download core of libTvrDlCore.so: one process-wide task manager that runs
// download and upload tasks over an HTTP engine of its own, at most a configurable
// number at once (10 by default), pre-empting running tasks of lower priority and
// starting the next queued task whenever a running one ends.
//
// Get it with fd::DownloadManagerFactory::getDownloadManager(); it lives as long
// as some caller holds it.
//
// Threads: the operations may be called from any thread. The events fire on the
// thread that causes them: OnTaskCreateNotify, the notifications of deleteTask
// and of pauseTask for a task that was not transferring, and the failure
// notification of startTask on the caller's thread; every other one on the
// engine's driver thread. No event fires while the manager holds its own lock, so
// a listener may call any operation of the manager.
//
// Records are shared: the manager hands the same boost::shared_ptr to every
// listener, and its changes are seen by every holder at once. The numeric fields
// that change while a task lives are TaskField values (atomic), so they may be
// read from any thread; the texts and mData change only on the driver thread while
// the task transfers, and are read from the events or after the task ended.
#include "IHttpEngine.h"
#include "comm/Delegate.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace fd {

// A task's state; only the task manager changes it.
enum DownloadState : int32_t {
    DS_QUEUED = 0,     // waiting for a free running slot; every new task starts here
    DS_RUNNING = 1,    // handed to the HTTP engine, which reported it started
    DS_PAUSED = 2,     // stopped on request by pauseTask
    DS_COMPLETED = 3,  // finished; the record has left the task table
    DS_ERROR = 4,      // failed; the record has left the task table
    DS_DELETING = 5,   // deleteTask asked the engine to stop it; removed when the stop is reported
    DS_PAUSING = 6,    // pauseTask asked the engine to stop it; DS_PAUSED when the stop is reported
    DS_ENQUEUE = 7,    // pre-empted by a task of higher priority; DS_QUEUED when the stop is reported
};

// Results of the manager's operations and values of mErrorCode.
enum DownloadErrorCode : int32_t {
    DLE_OK = 0,
    DLE_GENERAL = -1,
    DLE_NOT_IMPLEMENTED = -2,
    DLE_CREATE_FAILED = -3,
    DLE_TASK_NOT_EXIST = -4,
    DLE_ILLEGAL_STATE = -5,
    DLE_TYPE_NOT_SUPPORTED = -6,
    DLE_UPDATE_FAILED = -7,
    DLE_ID_EXISTS = -8,
    DLE_SUSPENDED = -9,
    DLE_ALREADY_RUNNING = -10,
    DLE_ALREADY_COMPLETED = -11,
    DLE_DELETING = -12,
    DLE_BAD_PATH = -13,     // upload file missing; save folder or save file not usable
    DLE_BAD_REQUEST = -14,  // the engine's -14: HTTP status 400 or above (sub-code: the status)
    DLE_CURL = -15,         // the engine's -15: transport failure (sub-code: the libcurl code)
    DLE_DISK_FULL = -1001,  // writing the body failed for want of space (sub-code: the errno)
};

// The text of a code of 0 to -15; "unknown error" for any other code, -1001
// included. Static text; not freed by the caller.
const char* getErrorMessageByCode(int code);

// A record field that one thread writes while others read it: an atomic value that
// reads and assigns like the plain value and copies by value.
template <class T>
class TaskField {
public:
    TaskField(T value = T()) : m_value(value) {}
    TaskField(const TaskField& other) : m_value(other.load()) {}
    TaskField& operator=(const TaskField& other) {
        store(other.load());
        return *this;
    }
    TaskField& operator=(T value) {
        store(value);
        return *this;
    }
    operator T() const { return load(); }
    T load() const { return m_value.load(std::memory_order_acquire); }
    void store(T value) { m_value.store(value, std::memory_order_release); }
    TaskField& operator+=(T delta) requires std::is_integral_v<T> {
        m_value.fetch_add(delta, std::memory_order_acq_rel);
        return *this;
    }

private:
    std::atomic<T> m_value;
};

// The file that an upload task sends, opened for reading when the record is made
// and closed when the upload ends (or at the latest when the detail is released).
struct UploadTaskDetail {
    explicit UploadTaskDetail(const char* path);
    ~UploadTaskDetail();
    UploadTaskDetail(const UploadTaskDetail&) = delete;
    UploadTaskDetail& operator=(const UploadTaskDetail&) = delete;

    // Closes mFile once; later calls do nothing.
    void Close();

    std::string mPath;
    int mFile = -1;      // read-only descriptor, -1 when the file could not be opened
    uint64_t mSize = 0;  // the file's size, 0 when it could not be read
    // Made once, when the upload first starts; kept for the life of the record.
    boost::shared_ptr<httpengine::PostFormStreamData> mStreamData;
};

struct DownloadTaskInfo {
    // Sets the first four fields; the rest start empty or 0, mMethod at -1.
    DownloadTaskInfo(unsigned long createTime = 0, unsigned long finishTime = 0,
                     unsigned long progressInterval = 0, DownloadState state = DS_QUEUED);
    DownloadTaskInfo(const DownloadTaskInfo& other);
    DownloadTaskInfo& operator=(const DownloadTaskInfo& other);
    virtual ~DownloadTaskInfo();

    uint32_t mCreateTime;                // seconds since 1970 (low 32 bits)
    TaskField<uint32_t> mFinishTime;     // seconds since 1970; 0 until completed
    uint32_t mProgressInterval;          // seconds between progress reports; 0: none, and no stall limit
    TaskField<DownloadState> mState;
    int32_t mIsUpload = 0;               // 1 for an upload task
    TaskField<int32_t> mPriority{0};     // a higher value wins
    TaskField<uint64_t> mDownloadedSize{0};  // body bytes written to the file or to mData in this run
    // The most body bytes a download into a file may bring, 0: no limit. A body
    // announced or grown past it fails the task (DLE_GENERAL, sub-code EFBIG)
    // while it transfers; the caller deletes what was written.
    TaskField<uint64_t> mMaxSize{0};
    std::string mUrl;
    std::string mPostArg;                // request body text (may be empty)
    std::string mResponse;               // an upload's reply; the body of a failed HTTP status
    std::string mResponseHeaders;        // every response header line of this run
    std::string mSavePath;               // folder of the file that receives the body
    std::string mSaveFileName;           // name of that file
    std::string mCookie;                 // "Cookie" request header; empty: none
    int32_t mMethod = -1;                // httpengine::HttpMethod; -1: chosen when the task starts
    std::vector<char> mData;             // the body when there is neither save path nor name
    TaskField<int32_t> mErrorCode{0};    // 0 or a DownloadErrorCode
    TaskField<int32_t> mErrorSubCode{0}; // libcurl code, HTTP status or errno
    uintptr_t mUserValue = 0;            // the caller's value, the request's user data
};

struct UploadTaskInfo : public DownloadTaskInfo {
    // The base part gets the current time and DS_QUEUED; null texts become empty.
    UploadTaskInfo(const char* field, const char* contentType);
    UploadTaskInfo(const UploadTaskInfo& other);
    UploadTaskInfo& operator=(const UploadTaskInfo& other);
    ~UploadTaskInfo() override;

    std::string mField;          // form part name of the file
    std::string mContentType;    // content type of the file part
    boost::shared_ptr<UploadTaskDetail> mUploadDetail;  // shared by copies
    std::map<std::string, std::string> mFormFields;     // plain fields sent before the file
};

using TaskNotifyDelegate =
    Util::Delegate<void(unsigned int taskId, boost::shared_ptr<DownloadTaskInfo>& task), Util::PolicyMultiThreaded>;
using TaskProgressDelegate =
    Util::Delegate<void(unsigned int taskId, double total, double done, double speed), Util::PolicyMultiThreaded>;

// Task ids are 32-bit: the caller's own, or the URL's hash (h = h * 31 + c over
// its bytes as signed chars), which is also the id of the engine's request.
class IDownloadTaskManager {
public:
    IDownloadTaskManager();
    IDownloadTaskManager(const IDownloadTaskManager& other);
    IDownloadTaskManager& operator=(const IDownloadTaskManager& other);
    virtual ~IDownloadTaskManager();

    // In-memory download: the body lands in mData. method -1 means POST when
    // postArg is not empty, GET otherwise. *taskId 0 asks for the URL's hash; the
    // id is stored back. 0, -3 (empty URL, not stored) or -8 (id taken; *taskId
    // then holds it).
    virtual int createDownloadTask(int priority, const char* url, const char* cookie, uintptr_t userValue,
                                   uint32_t* taskId, const char* postArg, int method) = 0;
    // Download into savePath/saveFileName (created on the first body byte of each
    // run, truncated when a task is started again). Results as above.
    virtual int createDownloadTask(int priority, const char* url, const char* savePath, const char* saveFileName,
                                   const char* cookie, uintptr_t userValue, uint32_t* taskId) = 0;
    // Multipart upload of filePath under the part name field, after formFields.
    // -13 when the file does not exist, -3 when it cannot be opened, else as above.
    virtual int createUploadTask(int priority, const char* url, const std::map<std::string, std::string>& formFields,
                                 const char* filePath, const char* field, const char* contentType,
                                 uintptr_t userValue, uint32_t* taskId) = 0;
    // Hands the task to the engine when a slot is free or a running task of lower
    // priority (or equal priority and newer) can be pre-empted; otherwise leaves it
    // queued (0). -1 when the task is unknown or cannot start (OnTaskStartNotify fires).
    virtual int startTask(uint32_t taskId, int unused = 1) = 0;
    // A transferring task is stopped and removed when the stop is reported
    // (OnTaskDeleteNotify then); any other is removed now. -4 for an unknown task
    // (OnTaskErrorNotify with an empty record).
    virtual int deleteTask(uint32_t taskId, int unused1 = 0, int unused2 = 0) = 0;
    // A transferring task becomes DS_PAUSING and DS_PAUSED when the stop is
    // reported; any other becomes DS_PAUSED at once. OnTaskPauseNotify follows.
    virtual int pauseTask(uint32_t taskId, int unused = 0) = 0;
    // Only writes its log line.
    virtual void stopAllTask() = 0;
    virtual int getConcurrentMaxTaskCount() = 0;
    // Most running tasks; the engine admits twice as many transfers.
    virtual void setConcurrentMaxTaskCount(int count) = 0;
    // type 0 none, 1 HTTP, 2 and 3 SOCKS5; applies to requests issued afterwards.
    virtual void setProxy(int type, const char* host, int port, const char* user, const char* password) = 0;
    virtual std::vector<uint32_t> getAllTaskIds() = 0;
    // Empty when the table has no such task.
    virtual boost::shared_ptr<DownloadTaskInfo> getTaskInfo(uint32_t taskId) = 0;
    // Weighs from the next start on.
    virtual void setTaskPriority(uint32_t taskId, int priority) = 0;
    virtual void monitorTask(uint32_t taskId) = 0;
    // The number of ids removed (0 or 1).
    virtual int unmonitorTask(uint32_t taskId) = 0;
    // Adds a request header to the live transfer of the task (engine's result).
    virtual int setTaskHeader(uint32_t taskId, const char* name, const char* value) = 0;

    TaskNotifyDelegate OnTaskCreateNotify;
    TaskNotifyDelegate OnTaskStartNotify;
    TaskNotifyDelegate OnTaskDeleteNotify;
    TaskNotifyDelegate OnTaskPauseNotify;
    TaskNotifyDelegate OnTaskErrorNotify;
    TaskNotifyDelegate OnTaskCompletedNotify;
    TaskProgressDelegate OnTaskProgressNotify;
};

class DownloadManagerFactory {
public:
    DownloadManagerFactory() = default;
    DownloadManagerFactory(const DownloadManagerFactory&) = default;
    DownloadManagerFactory& operator=(const DownloadManagerFactory&) = default;
    virtual ~DownloadManagerFactory() = default;

    // The live manager, or a new one (with a new engine and task table) when the
    // last holder has let the previous one go. Any thread.
    static boost::shared_ptr<IDownloadTaskManager> getDownloadManager();

    static boost::weak_ptr<IDownloadTaskManager> mDownloadTaskMngr;
};

}  // namespace fd
