// The task manager's operations and its scheduling: slots, pre-emption and the
// loading of queued tasks. The engine listeners are in DLTaskManagerListeners.cpp.
#include "DLTaskManagerImpl.h"

#include "DLTaskLog.h"
#include "comm/HashHelper.h"
#include "util/LogMask.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

namespace fd {

namespace {

// Wall-clock seconds truncated to 32 bits. They become a task's create time, which buildRetireList
// compares.
uint32_t nowSeconds()
{
    return static_cast<uint32_t>(std::time(nullptr));
}

// Turns a null C string into "", so it can be logged or assigned to a std::string.
const char* text(const char* s)
{
    return s ? s : "";
}

}  // namespace

// Listeners are bound before Start, so the engine has no events before a handler is attached.
// setConcurrentMaxTaskCount(10) sets the slot count and also tells the engine 20 sessions. With no
// engine, tasks can still be created, but every start fails with DLE_GENERAL.
DLTaskManagerImpl::DLTaskManagerImpl(const boost::shared_ptr<IDownloadTaskPersistent>& table,
                                     const boost::shared_ptr<httpengine::IHttpEngine>& engine)
    : m_table(table), m_engine(engine)
{
    if (m_engine) {
        bindEngine();
        m_engine->Start();
    }
    setConcurrentMaxTaskCount(10);
}

DLTaskManagerImpl::~DLTaskManagerImpl()
{
    // Stop comes before unbinding, so the OnWillRelease events raised during Stop still reach this
    // object.
    if (m_engine) {
        // Every live transfer gets its OnWillRelease before Stop returns; no
        // listener runs afterwards.
        m_engine->Stop();
        unbindEngine();
    }
    m_runs.clear();
    m_table.reset();
    m_engine.reset();
}

// Routes each of the ten engine events to a member. unbindEngine must remove exactly the same
// delegates, so the two lists have to change together.
void DLTaskManagerImpl::bindEngine()
{
    m_engine->OnReadData += Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskReadAction);
    m_engine->OnWriteData += Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskWriteAction);
    m_engine->OnHeaderData += Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskHeaderAction);
    m_engine->OnDebugInfo += Util::MakeDelegate(this, &DLTaskManagerImpl::onDebugInfo);
    m_engine->OnStarted += Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskStarted);
    m_engine->OnStopped += Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskStopped);
    m_engine->OnErrored += Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskError);
    m_engine->OnProgress += Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskProgress);
    m_engine->OnCompleted += Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskCompleted);
    m_engine->OnWillRelease += Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskReleased);
}

void DLTaskManagerImpl::unbindEngine()
{
    m_engine->OnReadData -= Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskReadAction);
    m_engine->OnWriteData -= Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskWriteAction);
    m_engine->OnHeaderData -= Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskHeaderAction);
    m_engine->OnDebugInfo -= Util::MakeDelegate(this, &DLTaskManagerImpl::onDebugInfo);
    m_engine->OnStarted -= Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskStarted);
    m_engine->OnStopped -= Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskStopped);
    m_engine->OnErrored -= Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskError);
    m_engine->OnProgress -= Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskProgress);
    m_engine->OnCompleted -= Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskCompleted);
    m_engine->OnWillRelease -= Util::MakeDelegate(this, &DLTaskManagerImpl::onTaskReleased);
}

// Notices are collected while m_lock is held and raised here after it is released. A listener that
// calls back into the manager therefore never runs under the lock. Clearing the list means no
// notice is raised twice.
void DLTaskManagerImpl::fire(Notices& notices)
{
    for (Notice& notice : notices)
        (this->*notice.event)(notice.id, notice.task);
    notices.clear();
}

// ---- creation --------------------------------------------------------------

int DLTaskManagerImpl::storeNewTask(const char* operation, const boost::shared_ptr<DownloadTaskInfo>& task,
                                    const char* url, uint32_t* taskId)
{
    // A nonzero id from the caller wins; otherwise the id is the URL's hash. So two tasks created
    // from the same URL without ids collide: the second gets DLE_ID_EXISTS, and *taskId is set to
    // the first task's id.
    uint32_t id = taskId && *taskId ? *taskId : HashHelper::UnsignedHashCode(url);
    if (!m_table)
        return DLE_CREATE_FAILED;
    if (m_table->hasTask(id)) {
        if (taskId)
            *taskId = id;
        DL_LOG_ERR << "fd::DLTaskManagerImpl::" << operation << " | create task failed | task id: " << id
                   << " | error code: " << DLE_ID_EXISTS << " | error message: " << getErrorMessageByCode(DLE_ID_EXISTS);
        return DLE_ID_EXISTS;
    }
    boost::shared_ptr<DownloadTaskInfo> record = task;
    int result = DLE_OK;
    // saveTask with insert set and remove clear stores the record and gives 1; any other result
    // counts as a failed creation.
    if (m_table->saveTask(id, record, true, false) == 1) {
        if (taskId)
            *taskId = id;
        DL_LOG_DEBUG << "fd::DLTaskManagerImpl::" << operation << " | create task success | taskId: " << id;
    } else {
        result = DLE_CREATE_FAILED;
        DL_LOG_ERR << "fd::DLTaskManagerImpl::" << operation << " | create task failed | error code: " << result
                   << " | error message: " << getErrorMessageByCode(result);
    }
    // Raised on success and on failure alike, with the record that was meant to be stored.
    OnTaskCreateNotify(id, record);
    return result;
}

int DLTaskManagerImpl::createDownloadTask(int priority, const char* url, const char* cookie, uintptr_t userValue,
                                          uint32_t* taskId, const char* postArg, int method)
{
    // The cookie is a credential: it is not logged.
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::createDownloadTask | priority: " << priority << " | url: " << Util::LogMask::url(text(url))
                 << " | method: " << method;
    if (!url || !*url)
        return DLE_CREATE_FAILED;
    // The task is only recorded in the DS_QUEUED state; it starts when startTask is called.
    auto task = boost::make_shared<DownloadTaskInfo>(nowSeconds(), 0, 1, DS_QUEUED);
    task->mUrl = url;
    task->mUserValue = userValue;
    task->mCookie = text(cookie);
    task->mPostArg = text(postArg);
    // -1 means "choose": with a post argument it becomes POST; otherwise it stays -1, and
    // startActiveTask picks GET.
    task->mMethod = (method == -1 && !task->mPostArg.empty()) ? httpengine::HM_POST : method;
    return storeNewTask("createDownloadTask", task, url, taskId);
}

int DLTaskManagerImpl::createDownloadTask(int priority, const char* url, const char* savePath,
                                          const char* saveFileName, const char* cookie, uintptr_t userValue,
                                          uint32_t* taskId)
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::createDownloadTask | priority: " << priority << " | url: " << Util::LogMask::url(text(url))
                 << " | save path: " << text(savePath) << " | save file name: " << text(saveFileName);
    if (!url || !*url)
        return DLE_CREATE_FAILED;
    auto task = boost::make_shared<DownloadTaskInfo>(nowSeconds(), 0, 1, DS_QUEUED);
    task->mUrl = url;
    task->mUserValue = userValue;
    task->mSavePath = text(savePath);
    task->mSaveFileName = text(saveFileName);
    task->mCookie = text(cookie);
    return storeNewTask("createDownloadTask", task, url, taskId);
}

int DLTaskManagerImpl::createUploadTask(int priority, const char* url,
                                        const std::map<std::string, std::string>& formFields, const char* filePath,
                                        const char* field, const char* contentType, uintptr_t userValue,
                                        uint32_t* taskId)
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::createUploadTask | priority: " << priority << " | url: " << Util::LogMask::url(text(url))
                 << " | save file name: " << text(filePath) << " | field: " << text(field)
                 << " | contentType: " << text(contentType);
    struct stat st {};
    // The file is checked before the URL, so a missing file gives DLE_BAD_PATH even when the URL
    // is empty as well.
    if (!filePath || !*filePath || ::stat(filePath, &st) != 0)
        return DLE_BAD_PATH;
    if (!url || !*url)
        return DLE_CREATE_FAILED;
    auto task = boost::make_shared<UploadTaskInfo>(field, contentType);
    task->mProgressInterval = 1;
    task->mUrl = url;
    task->mUserValue = userValue;
    task->mUploadDetail = boost::make_shared<UploadTaskDetail>(filePath);
    // A negative descriptor means the upload file could not be opened.
    if (task->mUploadDetail->mFile < 0)
        return DLE_CREATE_FAILED;
    const std::string path(filePath);
    // Splits the path at its last slash: "/a/b.txt" gives mSavePath "/a/" and mSaveFileName
    // "b.txt". A path without a slash leaves mSavePath untouched.
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) {
        task->mSavePath = path.substr(0, slash + 1);
        task->mSaveFileName = path.substr(slash + 1);
    } else {
        task->mSaveFileName = path;
    }
    task->mFormFields = formFields;
    // mIsUpload makes startActiveTask choose the form POST when no method was set.
    task->mIsUpload = 1;
    return storeNewTask("createUploadTask", task, url, taskId);
}

// ---- scheduling ------------------------------------------------------------

int DLTaskManagerImpl::runningCount() const
{
    // A transfer whose stop was requested no longer holds a slot, even though it stays in m_active
    // until its stop is reported.
    int count = 0;
    for (const auto& entry : m_active)
        if (!entry.second.mStopRequested)
            ++count;
    return count;
}

// Picks the running transfers to stop so that a task with this priority and create time can start.
// Only transfers of lower priority, or of equal priority created later, may be picked.
std::vector<uint32_t> DLTaskManagerImpl::buildRetireList(int32_t priority, uint32_t createTime) const
{
    // Transfers already being stopped free their slot anyway; they are neither
    // counted nor picked again (a paused task must not become a pre-empted one).
    struct Candidate {
        uint32_t id;
        int32_t priority;
        uint32_t createTime;
    };
    std::vector<Candidate> candidates;
    for (const auto& entry : m_active)
        if (!entry.second.mStopRequested)
            candidates.push_back({entry.first, entry.second.mPriority, entry.second.mCreateTime});
    // One more than the overflow: for example 3 counted transfers with m_maxTasks 3 gives 1. A
    // value of 0 or less picks nothing.
    int needed = static_cast<int>(candidates.size()) - m_maxTasks + 1;
    // Lowest priority first; within a priority the newest first, then the lowest id.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.priority != b.priority)
            return a.priority < b.priority;
        if (a.createTime != b.createTime)
            return a.createTime > b.createTime;
        return a.id < b.id;
    });
    std::vector<uint32_t> retire;
    for (const Candidate& c : candidates) {
        if (needed <= 0)
            break;
        // Example: the new task has priority 5 and was created at 100. Running are A (priority 3,
        // time 90), B (5, 120) and C (7, 50), needed is 1. After sorting the order is A, B, C; A
        // qualifies since 3 < 5, so the list is [A]. Were A absent, B would qualify as the newer
        // task of equal priority.
        if (c.priority < priority || (c.priority == priority && c.createTime > createTime)) {
            retire.push_back(c.id);
            --needed;
        }
    }
    return retire;
}

// Besides checking, this moves error, pausing, pre-empted and paused tasks back to DS_QUEUED.
// Running, completed and deleting tasks give an error code and are left unchanged.
int DLTaskManagerImpl::validateStartTaskState(uint32_t id, const boost::shared_ptr<DownloadTaskInfo>& task)
{
    int code = DLE_OK;
    switch (task->mState.load()) {
    case DS_RUNNING: code = DLE_ALREADY_RUNNING; break;
    case DS_COMPLETED: code = DLE_ALREADY_COMPLETED; break;
    case DS_DELETING: code = DLE_DELETING; break;
    case DS_ERROR:
    case DS_PAUSING:
    case DS_ENQUEUE:
    case DS_PAUSED:
        // A paused task that starts again runs like a new one: DS_RUNNING once the
        // engine reports it, with its form parts if it is an upload.
        task->mState = DS_QUEUED;
        break;
    case DS_QUEUED: break;
    }
    if (code != DLE_OK)
        DL_LOG_ERR << "fd::DLTaskManagerImpl::validateStartTaskState | " << getErrorMessageByCode(code)
                   << " | task id: " << id;
    return code;
}

// Requests the transfer under the task's id. Any failure, whatever its code, queues
// OnTaskStartNotify, returns DLE_GENERAL and adds nothing to m_active. On success the task keeps
// the state validation gave it.
int DLTaskManagerImpl::startActiveTask(uint32_t id, const boost::shared_ptr<DownloadTaskInfo>& task, Notices& notices)
{
    int code = validateStartTaskState(id, task);
    if (code == DLE_OK && m_engine) {
        int method = task->mMethod;
        // Resolves a method still left at -1: form POST for uploads, GET otherwise.
        if (method == -1)
            method = task->mIsUpload ? httpengine::HM_POST_FORM : httpengine::HM_GET;
        unsigned int requestId = id;
        code = m_engine->Request(&requestId, task->mUrl.c_str(), task->mPostArg.c_str(),
                                 static_cast<httpengine::HttpMethod>(method), task->mCookie.c_str(),
                                 reinterpret_cast<void*>(task->mUserValue));
    } else if (code == DLE_OK) {
        code = DLE_GENERAL;
    }
    if (code != DLE_OK) {
        DL_LOG_ERR << "error code: " << code << " | error message: " << getErrorMessageByCode(code);
        notices.push_back({&IDownloadTaskManager::OnTaskStartNotify, id, task});
        return DLE_GENERAL;
    }
    // Priority and create time are copied here, so a later setTaskPriority does not change how
    // this running transfer is ranked for pre-emption.
    ActiveTaskInfo active;
    active.mPriority = task->mPriority;
    active.mCreateTime = task->mCreateTime;
    if (task->mIsUpload) {
        // The cast checks that the record really is an UploadTaskInfo before reading the upload
        // size; mIsUpload alone is not relied on.
        if (auto* upload = dynamic_cast<UploadTaskInfo*>(task.get()); upload && upload->mUploadDetail)
            active.mUploadSize = upload->mUploadDetail->mSize;
    }
    // emplace leaves an existing entry as it is; the callers here check m_active before starting.
    m_active.emplace(id, active);
    return DLE_OK;
}

// Starts at most one task: the queued task with the lowest id that has no transfer yet. Gives 0
// when no slot is free or nothing is queued, -1 without a table, and otherwise the result of
// startActiveTask. It takes no lock itself, though it reads and changes m_active.
int DLTaskManagerImpl::loadNewActiveTask(Notices& notices)
{
    if (m_maxTasks - runningCount() <= 0)
        return 0;
    if (!m_table)
        return -1;
    std::vector<uint32_t> queued;
    m_table->getTaskIdsByState(DS_QUEUED, queued);
    for (uint32_t id : queued) {
        // Skips queued tasks that still have a transfer, such as one waiting for its stop before a
        // restart.
        if (m_active.count(id))
            continue;
        boost::shared_ptr<DownloadTaskInfo> task;
        if (m_table->getTaskInfo(id, task) != 0)
            continue;
        int result = startActiveTask(id, task, notices);
        DL_LOG_DEBUG << "fd::DLTaskManagerImpl::loadNewActiveTask | start active task | id: " << id
                     << " | result: " << result;
        return result;
    }
    return 0;
}

// The record is looked up before the lock is taken. Under the lock one of three cases applies: the
// task already has a transfer, a slot is free, or other transfers are pre-empted to make room.
// Notices are raised after the lock is released.
int DLTaskManagerImpl::startTask(uint32_t taskId, int)
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::startTask | taskId: " << taskId;
    boost::shared_ptr<DownloadTaskInfo> task;
    if (!m_table || m_table->getTaskInfo(taskId, task) != 0)
        return DLE_GENERAL;

    Notices notices;
    int result = DLE_OK;
    {
        Util::Lock hold(m_lock);
        auto live = m_active.find(taskId);
        if (live != m_active.end()) {
            // The engine still holds a transfer of this task: never a second one on
            // the same file. A transfer being stopped is requested anew once its
            // stop is reported; one that is starting simply goes on.
            const DownloadState state = task->mState;
            if (state == DS_RUNNING || state == DS_DELETING || state == DS_COMPLETED) {
                // Called only so the reason is logged; the notice tells listeners the start
                // failed.
                validateStartTaskState(taskId, task);
                notices.push_back({&IDownloadTaskManager::OnTaskStartNotify, taskId, task});
                result = DLE_GENERAL;
            } else if (live->second.mStopRequested) {
                task->mState = DS_QUEUED;
                live->second.mRestart = true;
                DL_LOG_DEBUG << "fd::DLTaskManagerImpl::startTask | restart when stopped | taskId: " << taskId;
            }
        } else {
            // When the engine is missing there is no pre-emption; startActiveTask then reports the
            // failure.
            bool mayStart = runningCount() < m_maxTasks;
            if (!mayStart && m_engine) {
                std::vector<uint32_t> retire = buildRetireList(task->mPriority, task->mCreateTime);
                for (auto it = retire.rbegin(); it != retire.rend(); ++it) {
                    boost::shared_ptr<DownloadTaskInfo> victim;
                    // Victims already DS_ENQUEUE are skipped. The state marks a pre-empted task,
                    // and validateStartTaskState turns it back into DS_QUEUED when the task is
                    // started again.
                    if (m_table->getTaskInfo(*it, victim) != 0 || victim->mState.load() == DS_ENQUEUE)
                        continue;
                    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::startTask | set task state to DS_ENQUEUE | task id: "
                                 << *it << " | old task state: " << static_cast<int>(victim->mState.load());
                    // The id came from m_active through buildRetireList, so operator[] finds the
                    // existing entry and creates none.
                    stopTransfer(*it, *victim, m_active[*it], DS_ENQUEUE);
                    mayStart = true;
                }
            }
            if (mayStart) {
                DL_LOG_DEBUG << "fd::DLTaskManagerImpl::startTask | start active task | taskId: " << taskId;
                result = startActiveTask(taskId, task, notices);
            } else {
                DL_LOG_DEBUG << "fd::DLTaskManagerImpl::startTask | no retire list, task stayed at queued state"
                             << " | taskId: " << taskId;
                // Left queued, so loadNewActiveTask can pick it up when a slot frees.
                task->mState = DS_QUEUED;
            }
        }
    }
    fire(notices);
    return result;
}

// ---- stopping ----------------------------------------------------------------

void DLTaskManagerImpl::stopTransfer(uint32_t id, DownloadTaskInfo& task, ActiveTaskInfo& live, DownloadState state)
{
    // The state changes before Cancel. mRestart is cleared so an earlier restart request does not
    // outlive a new stop. The m_active entry stays until the engine reports the stop. m_engine
    // must not be null; every caller shown here checks it first.
    task.mState = state;
    live.mStopRequested = true;
    live.mRestart = false;
    m_engine->Cancel(id);
}

int DLTaskManagerImpl::deleteTask(uint32_t taskId, int, int)
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::deleteTask | taskId: " << taskId;
    if (!m_table || !m_engine)
        return DLE_GENERAL;
    Notices notices;
    int result = DLE_OK;
    {
        Util::Lock hold(m_lock);
        boost::shared_ptr<DownloadTaskInfo> task;
        // An unknown id gives DLE_TASK_NOT_EXIST and an error notice without a record.
        if (m_table->getTaskInfo(taskId, task) != 0) {
            DL_LOG_ERR << "fd::DLTaskManagerImpl::deleteTask | fire OnTaskDeleteNotify | taskId: " << taskId
                       << " | error code: " << DLE_GENERAL
                       << " | error message: " << getErrorMessageByCode(DLE_GENERAL);
            notices.push_back({&IDownloadTaskManager::OnTaskErrorNotify, taskId, {}});
            result = DLE_TASK_NOT_EXIST;
        } else if (auto live = m_active.find(taskId); live != m_active.end()) {
            // Its transfer is in the engine (running, starting or being stopped):
            // the record goes when the stop is reported, so the transfer never
            // outlives its record.
            if (task->mState.load() != DS_DELETING)
                stopTransfer(taskId, *task, live->second, DS_DELETING);
        } else {
            DL_LOG_DEBUG << "fd::DLTaskManagerImpl::deleteTask | fire OnTaskDeleteNotify | taskId: " << taskId;
            // The notice holds its own reference to the record, so listeners still get it after
            // the record is removed from the table.
            notices.push_back({&IDownloadTaskManager::OnTaskDeleteNotify, taskId, task});
            result = m_table->removeTask(taskId) == 0 ? DLE_OK : DLE_GENERAL;
            m_monitored.erase(taskId);
        }
    }
    fire(notices);
    return result;
}

// A running or starting transfer is cancelled and becomes DS_PAUSING; the notice waits for the
// engine's report. A task with no transfer is paused at once and notified now. A task already
// paused gives DLE_OK and no notice.
int DLTaskManagerImpl::pauseTask(uint32_t taskId, int)
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::pauseTask | taskId: " << taskId;
    if (!m_table || !m_engine)
        return DLE_GENERAL;
    Notices notices;
    int result = DLE_OK;
    {
        Util::Lock hold(m_lock);
        boost::shared_ptr<DownloadTaskInfo> task;
        if (m_table->getTaskInfo(taskId, task) != 0) {
            DL_LOG_ERR << "fd::DLTaskManagerImpl::pauseTaskfailed to load task info | taskId: " << taskId;
            result = DLE_GENERAL;
        } else if (task->mState.load() == DS_DELETING) {
            // A delete under way is not turned back into a pause.
            result = DLE_GENERAL;
        } else if (auto live = m_active.find(taskId); live != m_active.end()) {
            stopTransfer(taskId, *task, live->second, DS_PAUSING);
        } else if (task->mState.load() != DS_PAUSED) {
            // Nothing to stop: the task is paused now.
            task->mState = DS_PAUSED;
            notices.push_back({&IDownloadTaskManager::OnTaskPauseNotify, taskId, task});
        }
    }
    fire(notices);
    return result;
}

void DLTaskManagerImpl::stopAllTask()
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::stopAllTask";
}

// ---- settings and queries --------------------------------------------------

int DLTaskManagerImpl::getConcurrentMaxTaskCount()
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::getConcurrentMaxTaskCount";
    Util::Lock hold(m_lock);
    return m_maxTasks;
}

void DLTaskManagerImpl::setConcurrentMaxTaskCount(int count)
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::setConcurrentMaxTaskCount | max task: " << count;
    {
        Util::Lock hold(m_lock);
        m_maxTasks = count;
    }
    if (m_engine) {
        // Transfers being stopped still count in the engine until reported.
        int32_t sessions = count * 2;
        m_engine->SetOption(httpengine::EO_MAX_SESSIONS, &sessions, sizeof(sessions), 1);
    }
}

void DLTaskManagerImpl::setProxy(int type, const char* host, int port, const char* user, const char* password)
{
    httpengine::ProxySettings proxy;
    // A type outside 0 to 3 leaves the ProxySettings default in place.
    if (type >= 0 && type <= 3)
        proxy.type = type;
    proxy.host = text(host);
    proxy.port = port;
    proxy.user = text(user);
    proxy.password = text(password);
    if (m_engine)
        m_engine->SetOption(httpengine::EO_PROXY, &proxy, sizeof(proxy), 0);
}

std::vector<uint32_t> DLTaskManagerImpl::getAllTaskIds()
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::getAllTaskIds";
    std::vector<uint32_t> ids;
    if (m_table)
        m_table->getAllTaskIds(ids);
    return ids;
}

boost::shared_ptr<DownloadTaskInfo> DLTaskManagerImpl::getTaskInfo(uint32_t taskId)
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::getTaskInfo | taskId: " << taskId;
    boost::shared_ptr<DownloadTaskInfo> task;
    if (m_table)
        m_table->getTaskInfo(taskId, task);
    return task;
}

// Only the record changes, so the new priority counts only for transfers started later and for new
// tasks ranked against running ones.
void DLTaskManagerImpl::setTaskPriority(uint32_t taskId, int priority)
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::setTaskPriority | taskId: " << taskId;
    boost::shared_ptr<DownloadTaskInfo> task;
    if (!m_table || m_table->getTaskInfo(taskId, task) != 0)
        return;
    Util::Lock hold(m_lock);
    if (task->mPriority.load() != priority)
        task->mPriority = priority;
}

void DLTaskManagerImpl::monitorTask(uint32_t taskId)
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::monitorTask | id: " << taskId;
    Util::Lock hold(m_lock);
    // A set: monitoring a task twice keeps a single entry, and unmonitorTask returns 1 if the id
    // was present, 0 if not.
    m_monitored.insert(taskId);
}

int DLTaskManagerImpl::unmonitorTask(uint32_t taskId)
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::unmonitorTask | id: " << taskId;
    Util::Lock hold(m_lock);
    return static_cast<int>(m_monitored.erase(taskId));
}

int DLTaskManagerImpl::setTaskHeader(uint32_t taskId, const char* name, const char* value)
{
    if (!m_engine)
        return -1;
    // The task id is used as the engine request id, matching the id startActiveTask passes to
    // Request.
    return m_engine->SetRequestOption(taskId, httpengine::RO_HEADERS, name, value, static_cast<const char*>(nullptr));
}

}  // namespace fd
