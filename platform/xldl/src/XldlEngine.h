#pragma once
// The engine behind the XL_ entry points: one BitTorrent session whose tasks
// are reached by handle.
//
// Threads: every operation takes the engine's lock; a service thread of the
// engine takes it four times a second to let the session do its bookkeeping.
#include "xldl/XLDownload.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace libtorrent {
class TorrentSession;
}

class XldlEngine {
public:
    static XldlEngine& Instance();
    ~XldlEngine();

    int Init();
    int UnInit();
    XL_TASK_HANDLE CreateBTTask(const XlBtTaskRecord* record);
    int StartTask(XL_TASK_HANDLE task);
    int StopTask(XL_TASK_HANDLE task);
    int DeleteTask(XL_TASK_HANDLE task);
    int DelBTTempFile(const XlBtTaskRecord* record);
    int QueryBTBaseInfo(XL_TASK_HANDLE task, int32_t* status, int64_t* total, int64_t* done, int64_t* transferred,
                        int64_t* extra);

private:
    XldlEngine() = default;
    void Serve();
    void Shut();
    // The session's name of a live task, empty when the handle is unknown.
    std::string NameOf(XL_TASK_HANDLE task) const;

    std::mutex m_lock;  // guards everything below
    int m_initCount = 0;
    std::unique_ptr<libtorrent::TorrentSession> m_session;
    std::map<uintptr_t, std::string> m_tasks;  // handle -> seed path (UTF-8), the session's name
    uintptr_t m_nextHandle = 1;
    bool m_stopService = false;
    std::condition_variable m_wake;
    std::thread m_service;
};
