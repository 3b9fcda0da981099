#pragma once
// The record the cache table holds: a resource record with the time of its last
// query and the validation of its local file.
#include "IRcMgr.h"

#include <atomic>
#include <cstdint>

namespace RcMgr {

struct CachedRcInfo : public RcInfo {
    CachedRcInfo(uint32_t id, int type, const std::wstring& url, const std::wstring& savePath, int64_t now);
    ~CachedRcInfo() override;

    // Load thread. A regular file that passes validation becomes the record's
    // localPath and the record RC_STATE_AVAILABLE (true); anything else under
    // the name but a folder (a file that fails, a FIFO, a link, a socket) is
    // deleted and the record becomes RC_STATE_NONE (false). A picture refused
    // by its size or its declared dimensions marks the record tooLarge.
    bool loadData(const std::wstring& path);

    // Seconds since 1970 of the creation or the last query that found the record.
    // Guarded by the controller's table lock.
    int64_t lastQueryTime;
    // Its download was refused as too large, or the picture it brought by its
    // declared dimensions: later loads of this record use only a local file and
    // never fetch it again. Set on the download driver's thread or the load
    // thread, read on the caller's.
    std::atomic<bool> tooLarge{false};
};

// One load job of the load thread: the record and the query's priority and
// download flag.
struct RcLoader {
    boost::shared_ptr<CachedRcInfo> record;
    int priority = 0;
    bool download = false;
};

}  // namespace RcMgr
