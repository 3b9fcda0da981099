#include "CachedRcInfo.h"

#include "ImageValidator.h"
#include "RcLog.h"
#include "util/StringEncoding.h"

#include <sys/stat.h>
#include <unistd.h>

namespace RcMgr {

CachedRcInfo::CachedRcInfo(uint32_t recordId, int recordType, const std::wstring& recordUrl,
                           const std::wstring& recordSavePath, int64_t now)
    : RcInfo(recordId, recordType, recordUrl, recordSavePath), lastQueryTime(now)
{
}

CachedRcInfo::~CachedRcInfo() = default;

bool CachedRcInfo::loadData(const std::wstring& path)
{
    RC_LOG_TRACE << "RcMgr::CachedRcInfo::loadData | rc=" << id;
    const std::string narrow = Util::StringEncoding::toUtf8(path);
    // lstat: a link under the name is never followed to a picture elsewhere.
    struct stat st {};
    const bool exists = !path.empty() && ::lstat(narrow.c_str(), &st) == 0;
    const ImageVerdict verdict = exists && S_ISREG(st.st_mode) ? checkImageFile(path) : ImageVerdict::Invalid;
    if (verdict == ImageVerdict::Valid) {
        std::lock_guard<std::mutex> hold(stateLock);
        localPath = path;
        state = RC_STATE_AVAILABLE;
        return true;
    }
    if (verdict == ImageVerdict::TooLarge)
        tooLarge = true;
    // Anything but a folder goes: a file that failed, and a FIFO, a link or a
    // socket that took the name, so that the download that follows writes a
    // file of its own.
    if (exists && !S_ISDIR(st.st_mode))
        ::unlink(narrow.c_str());
    setState(RC_STATE_NONE);
    return false;
}

}  // namespace RcMgr
