#pragma once
// The vendor-engine worker (DOWNLOAD_ENGINE_XLDL): BitTorrent tasks through the
// vendor download engine library, which lies beside the program and is
// loaded when the worker starts and unloaded when it stops.
#include "DownloadReporter.h"
#include "DownloadWorker.h"
#include "TaskFolder.h"
#include "xldl/XLDownload.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

class CXldlWrapper;

class CXldlDownload : public CDownloadWorker {
public:
    // The library's file name in the program folder.
    static constexpr const char* kLibraryName = "libxldl.so";

    explicit CXldlDownload(CDownloadReporter& reporter);
    ~CXldlDownload() override;

    // User-interface thread. False when a worker thread is held (also one that
    // ended on its own), or when the library cannot be loaded, lacks an entry
    // point the worker calls, or fails to start; the reason is logged. True
    // when the worker started.
    bool Start();
    // 0 when no worker thread was held. Otherwise stops it and waits; the
    // worker deletes its tasks (keeping their files) and unloads the library.
    int Stop();

    // The report status and flag of a library status.
    static ENUM_DOWNLOAD_STATUS MapStatus(int32_t status, bool* flag);

protected:
    void Run() override;

private:
    struct Task {
        XlBtTaskRecord record;
        XL_TASK_HANDLE handle = nullptr;
        int64_t lastPoll = 0;         // seconds since 1970 of the last poll, 0 before the first
        uint64_t lastTransferred = 0; // bytes received at the last poll
        double lastSpeed = 0;         // kilobytes per second reported last
    };

    void Execute(const DownloadCommand& command);
    void Poll();
    void CleanUp();
    std::list<Task>::iterator Find(const std::wstring& seed);
    static void Fill(XlBtTaskRecord& record, const std::wstring& seed, const std::wstring& folder);

    CDownloadReporter& m_reporter;
    std::unique_ptr<CXldlWrapper> m_wrapper;  // set by Start, released when the worker ends
    std::list<Task> m_tasks;
    CTaskFolders m_folders;  // folders of every task added since the plug-in started
};
