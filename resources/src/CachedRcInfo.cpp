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
    struct stat st {};
    const bool exists = !path.empty() && ::stat(narrow.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (exists && isValidImageFile(path)) {
        std::lock_guard<std::mutex> hold(stateLock);
        localPath = path;
        state = RC_STATE_AVAILABLE;
        return true;
    }
    if (exists)
        ::unlink(narrow.c_str());
    setState(RC_STATE_NONE);
    return false;
}

}  // namespace RcMgr
