// The task manager's engine listeners. All of them run on the engine's driver
// thread, one at a time. They give each started transfer its headers, limits and
// form parts, take the body into the save file, into mData or into mResponse,
// feed an upload's file to the engine, and settle a task when its transfer stops,
// fails or completes, after which the next queued task is loaded.
#include "DLTaskManagerImpl.h"

#include "DLTaskLog.h"
#include "util/HttpHeaderLine.h"
#include "util/StringEncoding.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace fd {

namespace {

// Sorts an errno from opening, writing or closing the save file: ENOSPC, EDQUOT and EFBIG count as
// a full disk (DLE_DISK_FULL), and any other value becomes DLE_BAD_PATH on open or DLE_GENERAL on
// write and close.
bool isDiskFull(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

}  // namespace

// The pointer is owned by m_runs and stays valid until onTaskReleased erases the entry. Only the
// driver thread touches m_runs, so no lock is taken. The result is null for an id whose start
// found no record or whose run was already released.
DLTaskManagerImpl::TaskRun* DLTaskManagerImpl::findRun(uint32_t id)
{
    auto it = m_runs.find(id);
    return it == m_runs.end() ? nullptr : it->second.get();
}

// Engine debug text is discarded.
void DLTaskManagerImpl::onDebugInfo(unsigned int, httpengine::InfoTypeofDebugging, const char*, unsigned int) {}

// Prepares a new transfer: request headers and limits, a fresh TaskRun, reset results, the state
// change, and for an upload its form parts. If the table has no record, no run is made, so the
// write and header listeners take and drop the id's data, and OnTaskStartNotify still fires with a
// null task.
void DLTaskManagerImpl::onTaskStarted(unsigned int id, int code, int subCode, void*)
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::onTaskStarted | request id: " << id << " | error code: " << code
                 << " | error sub code: " << subCode;
    boost::shared_ptr<DownloadTaskInfo> task;
    // The header list is variadic and ends with a null const char*; the cast keeps that terminator
    // a pointer.
    if (m_table && m_table->getTaskInfo(id, task) == 0) {
        // Bodies as they are: files and pictures are compressed already, and an
        // identity body's Content-Length is the size to check it against. A
        // server that compresses all the same is decoded by the engine.
        if (task->mCookie.empty())
            m_engine->SetRequestOption(id, httpengine::RO_HEADERS, "User-Agent", "Mozilla/5.0", "Accept-Encoding",
                                       "identity", static_cast<const char*>(nullptr));
        else
            m_engine->SetRequestOption(id, httpengine::RO_HEADERS, "User-Agent", "Mozilla/5.0", "Accept-Encoding",
                                       "identity", "Cookie", task->mCookie.c_str(),
                                       static_cast<const char*>(nullptr));
        m_engine->SetRequestOption(id, httpengine::RO_BUFFER_SIZE, kReceiveBufferBytes);
        // An interval of 0 leaves the engine's own progress reporting as it is, and then no
        // low-speed time is set either.
        if (task->mProgressInterval != 0) {
            m_engine->SetRequestOption(id, httpengine::RO_PROGRESS_INTERVAL, static_cast<int>(task->mProgressInterval));
            m_engine->SetRequestOption(id, httpengine::RO_LOW_SPEED_TIME, 60);
        }

        // A new run: what it delivers replaces whatever an earlier run of the task
        // left (the save file is truncated on its first byte).
        auto run = std::make_unique<TaskRun>();
        run->task = task;
        // Uploads never write a file; their reply goes to mResponse. A download with neither a
        // path nor a name keeps its body in mData.
        run->toFile = !task->mIsUpload && (!task->mSavePath.empty() || !task->mSaveFileName.empty());
        // Replaces any earlier run of the same id, so its readOffset and announced length start
        // over. A restarted upload is read again from byte 0.
        m_runs[id] = std::move(run);
        task->mDownloadedSize = 0;
        task->mData.clear();
        task->mResponse.clear();
        task->mResponseHeaders.clear();

        DownloadState state;
        {
            // The state is read and set under m_lock, so a pause or delete from another thread
            // cannot fall between the check and the change. DS_DELETING, DS_PAUSING and DS_ENQUEUE
            // keep their state so that onTaskStopped can settle them. A DS_PAUSED task keeps its
            // error codes and gets no form parts.
            Util::Lock hold(m_lock);
            state = task->mState;
            if (state != DS_PAUSED) {
                task->mErrorCode = code;
                task->mErrorSubCode = subCode;
                if (state != DS_DELETING && state != DS_PAUSING && state != DS_ENQUEUE) {
                    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::onTaskStarted | Update task state from: "
                                 << static_cast<int>(state) << " | To: " << static_cast<int>(DS_RUNNING)
                                 << " | requestId: " << id;
                    task->mState = DS_RUNNING;
                }
            }
        }
        if (state != DS_PAUSED && task->mIsUpload) {
            auto* upload = dynamic_cast<UploadTaskInfo*>(task.get());
            if (!upload || !upload->mUploadDetail) {
                DL_LOG_ERR << "fd::DLTaskManagerImpl::onTaskStarted | Task data struct error!";
            } else {
                // Each form field becomes its own part, with the name and contents copied into the
                // engine. FO_END ends each option list.
                for (const auto& field : upload->mFormFields)
                    m_engine->SetRequestOption(id, httpengine::RO_FORM, int(httpengine::FO_COPYNAME),
                                               field.first.c_str(), int(httpengine::FO_COPYCONTENTS),
                                               field.second.c_str(), int(httpengine::FO_END));
                UploadTaskDetail& detail = *upload->mUploadDetail;
                // The stream data is made once and kept on the upload's detail, so later runs of
                // the task reuse it. Its id is set only when it is made.
                if (!detail.mStreamData) {
                    detail.mStreamData = boost::make_shared<httpengine::PostFormStreamData>();
                    detail.mStreamData->id = id;
                    detail.mStreamData->engine = m_engine.get();
                    detail.mStreamData->userData = nullptr;
                }
                const std::string fileName = Util::StringEncoding::mbcsToUtf8(upload->mSaveFileName.c_str());
                // FO_CONTENTSLENGTH tells the engine how many bytes the stream part holds.
                // onTaskReadAction supplies them from the upload's file.
                const long length = static_cast<long>(detail.mSize);
                if (upload->mContentType.empty())
                    m_engine->SetRequestOption(id, httpengine::RO_FORM, int(httpengine::FO_COPYNAME),
                                               upload->mField.c_str(), int(httpengine::FO_FILENAME), fileName.c_str(),
                                               int(httpengine::FO_STREAM), detail.mStreamData.get(),
                                               int(httpengine::FO_CONTENTSLENGTH), length, int(httpengine::FO_END));
                else
                    m_engine->SetRequestOption(id, httpengine::RO_FORM, int(httpengine::FO_COPYNAME),
                                               upload->mField.c_str(), int(httpengine::FO_FILENAME), fileName.c_str(),
                                               int(httpengine::FO_STREAM), detail.mStreamData.get(),
                                               int(httpengine::FO_CONTENTSLENGTH), length,
                                               int(httpengine::FO_CONTENTTYPE), upload->mContentType.c_str(),
                                               int(httpengine::FO_END));
            }
        }
    }
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::onTaskStarted | fire OnTaskStartNotify | requestId: " << id;
    // Fired without m_lock held, so listeners may call back into the manager.
    OnTaskStartNotify(id, task);
}

// Returning n takes the chunk; returning 0 fails the transfer. Each chunk goes one of three ways:
// to mResponse (an upload reply or an error page), to the save file, or to mData.
unsigned int DLTaskManagerImpl::onTaskWriteAction(unsigned int id, void* buffer, unsigned int size,
                                                  unsigned int count, int code, int subCode, void*)
{
    DL_LOG_TRACE << "fd::DLTaskManagerImpl::onTaskWriteAction | request id: " << id << "| errorCode : " << code
                 << "| errorSubCode : " << subCode << "| data size : " << size << "| data counts :" << count;
    const unsigned int n = size * count;
    TaskRun* run = findRun(id);
    // A chunk with no run, or with no buffer, is reported as taken, so the transfer is not failed
    // over it.
    if (!run || !buffer)
        return n;  // the task is gone: taken and dropped
    DownloadTaskInfo& task = *run->task;
    const char* data = static_cast<const char*>(buffer);
    if (task.mIsUpload || code != 0 || run->httpStatus >= 400) {
        // An upload's reply, or an error page: never the content of the save file.
        const size_t room = kMaxReplyBytes - std::min(task.mResponse.size(), kMaxReplyBytes);
        if (n > room) {
            // Only a successful upload reply fails for its size. An error page keeps its first
            // kMaxReplyBytes, and the whole chunk is reported as taken so the transfer goes on.
            if (task.mIsUpload && code == 0 && run->httpStatus < 400)
                return failTooLarge(id, task, "the reply", task.mResponse.size() + n, kMaxReplyBytes);
            task.mResponse.append(data, room);  // an error page is only cut short
            return n;
        }
        task.mResponse.append(data, n);
        return n;
    }
    if (run->toFile) {
        // A caller's limit: refused on the announced length before any byte is
        // written, else once the body grows past it.
        if (const uint64_t limit = task.mMaxSize; limit != 0) {
            const uint64_t announced =
                run->announcedLength > 0 && !run->encoded ? static_cast<uint64_t>(run->announcedLength) : 0;
            if (announced > limit || task.mDownloadedSize + n > limit) {
                task.mErrorCode = DLE_GENERAL;
                task.mErrorSubCode = EFBIG;
                // The caller asked for the limit and reports the refusal itself.
                DL_LOG_DEBUG << "fd::DLTaskManagerImpl::onTaskWriteAction | task " << id << " is over its limit of "
                             << limit << " bytes";
                // The error codes are already set, and failTask keeps a non-zero mErrorCode over
                // the engine's report of the abort.
                return 0;  // fails the transfer
            }
        }
        // The file is opened on the first byte, so a transfer refused before any body arrives
        // never truncates an existing file. onTaskCompleted opens it for an empty body.
        if (!run->file.isOpen()) {
            if (int failure = run->file.open(task.mSavePath, task.mSaveFileName)) {
                task.mErrorCode = isDiskFull(failure) ? DLE_DISK_FULL : DLE_BAD_PATH;
                task.mErrorSubCode = failure;
                DL_LOG_ERR << "fd::DLTaskManagerImpl::onTaskWriteAction | cannot open the save file | task id: " << id
                           << " | file: " << task.mSaveFileName << " | errno: " << failure;
                return 0;  // fails the transfer
            }
        }
        if (int failure = run->file.write(data, n)) {
            task.mErrorCode = isDiskFull(failure) ? DLE_DISK_FULL : DLE_GENERAL;
            task.mErrorSubCode = failure;
            DL_LOG_ERR << "fd::DLTaskManagerImpl::onTaskWriteAction | write failed | task id: " << id
                       << " | file: " << task.mSaveFileName << " | errno: " << failure;
            return 0;
        }
        // Counts only bytes written. onTaskCompleted compares this count with the announced
        // length.
        task.mDownloadedSize += n;
        return n;
    }
    // In memory: one buffer of the announced length when there is one (no copy
    // and no page touched twice as it grows); otherwise the vector's geometric
    // growth. Both bounded by the cap.
    if (task.mData.empty() && run->announcedLength > 0 && !run->encoded) {
        if (static_cast<uint64_t>(run->announcedLength) > kMaxMemoryBody)
            return failTooLarge(id, task, "the announced body", static_cast<uint64_t>(run->announcedLength),
                                kMaxMemoryBody);
        task.mData.reserve(static_cast<size_t>(run->announcedLength));
    }
    // Covers a body with no length, or with a length that was too small. Example: 255 MiB held
    // plus a 2 MiB chunk is over kMaxMemoryBody and fails.
    if (task.mData.size() + n > kMaxMemoryBody)
        return failTooLarge(id, task, "the body", task.mData.size() + n, kMaxMemoryBody);
    // mDownloadedSize counts in-memory bytes too, so the completion length check also covers
    // bodies kept in mData.
    task.mData.insert(task.mData.end(), data, data + n);
    task.mDownloadedSize += n;
    return n;
}

// Always clears mData and frees its memory, even when the reply in mResponse is what went over its
// cap. The non-zero mErrorCode it sets survives failTask.
unsigned int DLTaskManagerImpl::failTooLarge(unsigned int id, DownloadTaskInfo& task, const char* what,
                                             uint64_t bytes, uint64_t cap)
{
    task.mErrorCode = DLE_GENERAL;
    task.mErrorSubCode = EFBIG;
    DL_LOG_ERR << "fd::DLTaskManagerImpl::onTaskWriteAction | " << what << " of task " << id << " (" << bytes
               << " bytes) is over the " << cap << " bytes a task may hold in memory";
    task.mData.clear();
    task.mData.shrink_to_fit();
    return 0;  // fails the transfer
}

// Each call carries one raw header line. Every line is kept in mResponseHeaders, including those
// of redirects and interim responses. Only the last response's status, length and encoding stay on
// the run.
unsigned int DLTaskManagerImpl::onTaskHeaderAction(unsigned int id, void* buffer, unsigned int size,
                                                   unsigned int count, int, int, void*)
{
    const unsigned int n = size * count;
    TaskRun* run = findRun(id);
    if (!run || !buffer)
        return n;
    const char* line = static_cast<const char*>(buffer);
    run->task->mResponseHeaders.append(line, n);
    std::string value;
    // A status line resets the length and encoding of the earlier response. Example: "HTTP/1.1 404
    // Not Found": memchr finds the first space and atoi reads 404. A line with no space gives
    // status 0.
    if (n >= 5 && std::strncmp(line, "HTTP/", 5) == 0) {
        // A new response (after a redirect or an interim 100): its own headers count.
        run->announcedLength = -1;
        run->encoded = false;
        const char* space = static_cast<const char*>(std::memchr(line, ' ', n));
        run->httpStatus = space ? std::atoi(space + 1) : 0;
    } else if (Util::HttpHeaderValue(line, n, "Content-Length:", value)) {
        char* end = nullptr;
        errno = 0;
        unsigned long long length = std::strtoull(value.c_str(), &end, 10);
        if (errno == 0 && end && *end == '\0' && !value.empty())
            run->announcedLength = static_cast<int64_t>(length);
    } else if (Util::HttpHeaderValue(line, n, "Content-Encoding:", value)) {
        // Any non-empty encoding except identity counts, compared without regard to case. "gzip"
        // sets encoded; "Identity" clears it.
        run->encoded = !value.empty() && strcasecmp(value.c_str(), "identity") != 0;
    }
    return n;
}

// Feeds the upload's file to the engine's stream part. Returns 0 bytes for an id with no run or
// for a non-upload task, and aborts on a broken record or a failed read.
unsigned int DLTaskManagerImpl::onTaskReadAction(unsigned int id, void* buffer, unsigned int size,
                                                 unsigned int count, int, int, void*)
{
    TaskRun* run = findRun(id);
    if (!run || !run->task->mIsUpload)
        return 0;
    auto* upload = dynamic_cast<UploadTaskInfo*>(run->task.get());
    if (!upload || !upload->mUploadDetail) {
        DL_LOG_ERR << "fd::DLTaskManagerImpl::onTaskReadAction"
                   << "| uploadTaskInfo == NULL || uploadTaskInfo->mUploadDetail == NULL";
        return CURL_READFUNC_ABORT;
    }
    const int fd = upload->mUploadDetail->mFile;
    const size_t want = static_cast<size_t>(size) * count;
    ssize_t got;
    do {
        // pread at the run's own offset, so the descriptor's file position is not used. It is
        // retried after EINTR. A negative descriptor counts as a failed read.
        got = fd >= 0 ? ::pread(fd, buffer, want, static_cast<off_t>(run->readOffset)) : -1;
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        // Ending the part early would send a shortened file as if it were whole.
        DL_LOG_ERR << "fd::DLTaskManagerImpl::onTaskReadAction | read failed | task id: " << id;
        return CURL_READFUNC_ABORT;
    }
    // A short read only moves the offset forward. At end of file pread returns 0, and that is
    // passed on as 0 bytes.
    run->readOffset += static_cast<uint64_t>(got);
    return static_cast<unsigned int>(got);
}

// Reports with no total, or with nothing done yet, are dropped. mUploadSize is read under m_lock
// because m_active is shared with the operation threads.
void DLTaskManagerImpl::onTaskProgress(unsigned int id, double total, double done, double speed)
{
    DL_LOG_TRACE << "fd::DLTaskManagerImpl::onTaskProgress | request id: " << id << "| total: " << total
                 << "| complated :" << done << "| speed :" << speed;
    if (total <= 0 || done <= 0)
        return;
    uint64_t uploadSize = 0;
    {
        Util::Lock hold(m_lock);
        auto it = m_active.find(id);
        if (it != m_active.end())
            uploadSize = it->second.mUploadSize;
    }
    // Example: a 1000-byte file with an engine total of 1200 gives 200 bytes of framing. A done of
    // 700 reports 500, a done of 150 is clamped to 0, and a done of 1200 reports 1000.
    if (uploadSize != 0 && total > static_cast<double>(uploadSize)) {
        // The engine counts the form framing with the file; report the file alone.
        const double framing = total - static_cast<double>(uploadSize);
        total = static_cast<double>(uploadSize);
        done = std::clamp(done - framing, 0.0, total);
    }
    OnTaskProgressNotify(id, total, done, speed);
}

void DLTaskManagerImpl::onTaskStopped(unsigned int id, int code, int subCode, void*)
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::onTaskStopped | request id: " << id << " | error code: " << code
                 << " | error sub code: " << subCode;
    // The file is closed outside the lock; the run itself stays until onTaskReleased.
    if (TaskRun* run = findRun(id))
        run->file.close();
    Notices notices;
    {
        Util::Lock hold(m_lock);
        bool restart = false;
        // mRestart is read before the entry is erased; it decides the default case below.
        if (auto it = m_active.find(id); it != m_active.end()) {
            restart = it->second.mRestart;
            m_active.erase(it);
        }
        boost::shared_ptr<DownloadTaskInfo> task;
        if (m_table && m_table->getTaskInfo(id, task) == 0) {
            const DownloadState state = task->mState;
            DL_LOG_DEBUG << "fd::DLTaskManagerImpl::onTaskStopped | requestId: " << id
                         << " | task state: " << static_cast<int>(state);
            task->mErrorCode = code;
            task->mErrorSubCode = subCode;
            switch (state) {
            case DS_DELETING:
                DL_LOG_DEBUG << "fd::DLTaskManagerImpl::onTaskStopped | fire OnTaskDeleteNotify | requestId: " << id
                             << " | error cocde: " << code << " | error msg: " << getErrorMessageByCode(code);
                notices.push_back({&IDownloadTaskManager::OnTaskDeleteNotify, id, task});
                // A deleted task leaves the table only now, when the engine no longer holds its
                // transfer.
                m_table->removeTask(id);
                m_monitored.erase(id);
                break;
            case DS_PAUSING:
                task->mState = DS_PAUSED;
                DL_LOG_DEBUG << "fd::DLTaskManagerImpl::onTaskStopped | fire OnTaskPauseNotify | requestId: " << id
                             << " | error cocde: " << code << " | error msg: " << getErrorMessageByCode(code);
                notices.push_back({&IDownloadTaskManager::OnTaskPauseNotify, id, task});
                break;
            // A pre-empted task goes back to DS_QUEUED, and listeners see this as a pause.
            case DS_ENQUEUE:
                task->mState = DS_QUEUED;
                notices.push_back({&IDownloadTaskManager::OnTaskPauseNotify, id, task});
                break;
            default:
                if (restart && state == DS_QUEUED) {
                    // Started again while it was stopping: the old transfer is gone
                    // once this returns, and the new request follows it.
                    startActiveTask(id, task, notices);
                } else {
                    DL_LOG_ERR << "fd::DLTaskManagerImpl::onTaskStopped | unhandled stopped task | set task to "
                                  "queued state | requestId: "
                               << id << " | error cocde: " << code << " | error msg: " << getErrorMessageByCode(code);
                    // Any other state is put back in the queue and reported as a pause.
                    task->mState = DS_QUEUED;
                    notices.push_back({&IDownloadTaskManager::OnTaskPauseNotify, id, task});
                }
                break;
            }
        }
        // The stopped transfer frees a slot, so the next queued task may be handed to the engine.
        // Its notices join this batch.
        if (loadNewActiveTask(notices) != 0)
            DL_LOG_ERR << "fd::DLTaskManagerImpl::onTaskStopped | loadNewActiveTask failed";
    }
    fire(notices);
}

// Runs under m_lock, from onTaskError and onTaskCompleted. The upload's file detail is closed, the
// task is saved as DS_ERROR, and the error notice is queued for after the lock is released.
void DLTaskManagerImpl::failTask(uint32_t id, const boost::shared_ptr<DownloadTaskInfo>& task, int code, int subCode,
                                 Notices& notices)
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::onTaskError | fire OnTaskErrorNotify | request id: " << id;
    if (task->mIsUpload)
        if (auto* upload = dynamic_cast<UploadTaskInfo*>(task.get()); upload && upload->mUploadDetail)
            upload->mUploadDetail->Close();
    // A cause the listeners recorded (bad path, full disk) is kept over the
    // engine's report of the aborted transfer.
    if (task->mErrorCode.load() == 0) {
        task->mErrorCode = code;
        task->mErrorSubCode = subCode;
    }
    task->mState = DS_ERROR;
    boost::shared_ptr<DownloadTaskInfo> record = task;
    m_table->saveTask(id, record, false, true);
    notices.push_back({&IDownloadTaskManager::OnTaskErrorNotify, id, task});
}

void DLTaskManagerImpl::onTaskError(unsigned int id, int code, int subCode, void*)
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::onTaskError | request id: " << id << " | error code: " << code
                 << " | error sub code: " << subCode;
    if (TaskRun* run = findRun(id))
        run->file.close();
    Notices notices;
    {
        Util::Lock hold(m_lock);
        // The task is dropped from the active set and from monitoring whether or not its record
        // still exists, and the next queued task is loaded.
        m_active.erase(id);
        boost::shared_ptr<DownloadTaskInfo> task;
        if (m_table && m_table->getTaskInfo(id, task) == 0)
            failTask(id, task, code, subCode, notices);
        m_monitored.erase(id);
        if (loadNewActiveTask(notices) != 0)
            DL_LOG_ERR << "fd::DLTaskManagerImpl::onTaskError | loadNewActiveTask failed";
    }
    fire(notices);
}

void DLTaskManagerImpl::onTaskCompleted(unsigned int id, int code, int subCode, void*)
{
    DL_LOG_DEBUG << "fd::DLTaskManagerImpl::onTaskCompleted | request id: " << id << " | error code: " << code
                 << " | error sub code: " << subCode;
    // Only a body that is whole and safely in its file makes a completed task.
    int failCode = DLE_OK;
    int failSubCode = 0;
    // The run is checked outside the lock, using only data of the driver thread. With no run (no
    // record at start) nothing is checked and the task completes.
    if (TaskRun* run = findRun(id)) {
        DownloadTaskInfo& task = *run->task;
        if (run->toFile) {
            int failure = 0;
            if (!run->file.isOpen())
                failure = run->file.open(task.mSavePath, task.mSaveFileName);  // an empty body
            if (failure) {
                failCode = isDiskFull(failure) ? DLE_DISK_FULL : DLE_BAD_PATH;
            } else if ((failure = run->file.close()) != 0) {
                failCode = isDiskFull(failure) ? DLE_DISK_FULL : DLE_GENERAL;
            }
            failSubCode = failure;
        }
        const uint64_t received = task.mDownloadedSize;
        // Uploads skip the check because their bytes go to mResponse and mDownloadedSize stays 0.
        if (failCode == DLE_OK && !task.mIsUpload && run->announcedLength >= 0 && run->encoded) {
            // The announced length counts the compressed bytes, the task the
            // decoded ones: the engine checked both ends (the compressed bytes
            // against the length, the decoded ones against the stream's own end
            // and checksum) before it reported the transfer complete.
            DL_LOG_INFO << "fd::DLTaskManagerImpl::onTaskCompleted | compressed reply although none was asked for"
                        << " | task id: " << id << " | fileName: " << task.mSaveFileName
                        << " | announced (compressed): " << run->announcedLength << " | received (decoded): "
                        << received << " | checked by the engine's decoder";
        } else if (failCode == DLE_OK && !task.mIsUpload && run->announcedLength >= 0 &&
                   static_cast<uint64_t>(run->announcedLength) != received) {
            DL_LOG_ERR << "fd::DLTaskManagerImpl::onTaskCompleted | totalSize != Complated Size | task id: " << id
                       << " | fileName: " << task.mSaveFileName << " | announced: " << run->announcedLength
                       << " | received: " << received;
            failCode = DLE_CURL;
            failSubCode = CURLE_PARTIAL_FILE;
        }
    }
    Notices notices;
    {
        Util::Lock hold(m_lock);
        m_active.erase(id);
        boost::shared_ptr<DownloadTaskInfo> task;
        if (m_table && m_table->getTaskInfo(id, task) == 0) {
            if (failCode != DLE_OK) {
                // The codes are set before failTask, so the completion's own cause is what
                // failTask keeps.
                task->mErrorCode = failCode;
                task->mErrorSubCode = failSubCode;
                failTask(id, task, failCode, failSubCode, notices);
            } else {
                if (task->mIsUpload)
                    if (auto* upload = dynamic_cast<UploadTaskInfo*>(task.get()); upload && upload->mUploadDetail)
                        upload->mUploadDetail->Close();
                DL_LOG_DEBUG << "fd::DLTaskManagerImpl::onTaskCompleted | fire OnTaskCompletedNotify | task id: "
                             << id;
                task->mErrorCode = code;
                task->mErrorSubCode = subCode;
                // Seconds since the epoch, truncated to 32 bits.
                task->mFinishTime = static_cast<uint32_t>(std::time(nullptr));
                task->mState = DS_COMPLETED;
                m_table->saveTask(id, task, false, true);
                notices.push_back({&IDownloadTaskManager::OnTaskCompletedNotify, id, task});
            }
        }
        m_monitored.erase(id);
        if (loadNewActiveTask(notices) != 0)
            DL_LOG_ERR << "fd::DLTaskManagerImpl::onTaskCompleted | loadNewActiveTask failed";
    }
    fire(notices);
}

// After this, findRun returns null for the id, so any later data for it is dropped. A new start of
// the same id makes a fresh run.
void DLTaskManagerImpl::onTaskReleased(unsigned int id, int, int, void*)
{
    // The engine's last word on this transfer: its run (and any file still open) goes.
    m_runs.erase(id);
}

}  // namespace fd
