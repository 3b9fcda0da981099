// Task records, the upload file detail and the error texts of the download core.
#include "IDownloadTaskManager.h"
#include "util/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace fd {

// Maps a DLE_ code to a fixed text. The pointer is to a string literal, so it stays valid for the
// whole program and must not be freed. Any code not listed, negative ones included, gives "unknown
// error".
const char* getErrorMessageByCode(int code)
{
    switch (code) {
    case DLE_OK: return "OK";
    case DLE_GENERAL: return "download general error";
    case DLE_NOT_IMPLEMENTED: return "operator not implement";
    case DLE_CREATE_FAILED: return "create download task failed!";
    case DLE_TASK_NOT_EXIST: return "request task is not exist";
    case DLE_ILLEGAL_STATE: return "task state is illegal";
    case DLE_TYPE_NOT_SUPPORTED: return "task type is not supported!";
    case DLE_UPDATE_FAILED: return "update task info error";
    case DLE_ID_EXISTS: return "task id already exist";
    case DLE_SUSPENDED: return "current state is suspended";
    case DLE_ALREADY_RUNNING: return "task is already running";
    case DLE_ALREADY_COMPLETED: return "task is already completed";
    case DLE_DELETING: return "task is in deleting state";
    case DLE_BAD_PATH: return "input file path invalid.";
    case DLE_BAD_REQUEST: return "bad request";
    case DLE_CURL: return "curl error ";
    default: return "unknown error";
    }
}

// A null path is kept as an empty one. An empty path opens nothing, so the record keeps whatever
// descriptor and size its members start with.
UploadTaskDetail::UploadTaskDetail(const char* path) : mPath(path ? path : "")
{
    if (mPath.empty())
        return;
    // A folder, a FIFO or a device is not a file that can be sent; it is
    // refused without the open ever waiting.
    mFile = Util::WholeFile::OpenForReading(mPath).release();
    // A negative descriptor means the open failed, and the size is then left unset.
    if (mFile < 0)
        return;
    struct stat st {};
    // The size comes from fstat on the open descriptor, so it describes the very file that was
    // opened, even if the path is replaced afterwards.
    if (::fstat(mFile, &st) == 0 && S_ISREG(st.st_mode)) {
        mSize = static_cast<uint64_t>(st.st_size);
    } else {
        // A folder or a device is not a file that can be sent.
        Close();
    }
}

UploadTaskDetail::~UploadTaskDetail()
{
    Close();
}

// Closes at most once: the descriptor is set to -1 after closing, so a later Close or the
// destructor does nothing.
void UploadTaskDetail::Close()
{
    if (mFile >= 0) {
        ::close(mFile);
        mFile = -1;
    }
}

// Each unsigned long is narrowed to 32 bits, so a value above 4294967295 keeps only its low 32
// bits.
DownloadTaskInfo::DownloadTaskInfo(unsigned long createTime, unsigned long finishTime,
                                   unsigned long progressInterval, DownloadState state)
    : mCreateTime(static_cast<uint32_t>(createTime)),
      mFinishTime(static_cast<uint32_t>(finishTime)),
      mProgressInterval(static_cast<uint32_t>(progressInterval)),
      mState(state)
{
}

DownloadTaskInfo::DownloadTaskInfo(const DownloadTaskInfo& other) = default;
DownloadTaskInfo& DownloadTaskInfo::operator=(const DownloadTaskInfo& other) = default;
DownloadTaskInfo::~DownloadTaskInfo() = default;

// The creation time is the current time in seconds, with no finish time, a progress interval of 0
// and the queued state. A null field or content type becomes an empty string.
UploadTaskInfo::UploadTaskInfo(const char* field, const char* contentType)
    : DownloadTaskInfo(static_cast<unsigned long>(static_cast<uint32_t>(std::time(nullptr))), 0, 0, DS_QUEUED),
      mField(field ? field : ""),
      mContentType(contentType ? contentType : "")
{
}

UploadTaskInfo::UploadTaskInfo(const UploadTaskInfo& other) = default;
UploadTaskInfo& UploadTaskInfo::operator=(const UploadTaskInfo& other) = default;
UploadTaskInfo::~UploadTaskInfo() = default;

IDownloadTaskManager::IDownloadTaskManager() = default;
IDownloadTaskManager::IDownloadTaskManager(const IDownloadTaskManager& other) = default;
IDownloadTaskManager& IDownloadTaskManager::operator=(const IDownloadTaskManager& other) = default;
IDownloadTaskManager::~IDownloadTaskManager() = default;

}  // namespace fd
