#pragma once
// The download-manager service "call_tvrDownloadMgr" (libTvrDownloadMgr.so):
// games downloaded by BitTorrent, or by the vendor download engine, under
// command records, with progress reported once a second per task.

#include "comm/Delegate.h"

#include <cstdint>
#include <string>

// Operations of a DownloadCommand.
enum {
    DOWNLOAD_CMD_ADD = 0,           // add the task (once per seed file)
    DOWNLOAD_CMD_DELETE = 1,        // stop and drop the task, keeping its files
    DOWNLOAD_CMD_DELETE_FILES = 2,  // stop and drop it, and delete its download folder
};

// Engines, the argument of ITvrDownloadMgr::Start.
enum {
    DOWNLOAD_ENGINE_BT = 0,    // the BitTorrent worker (the one the main window uses)
    DOWNLOAD_ENGINE_XLDL = 1,  // the vendor download-engine worker
};

// A task's status in progress reports.
enum ENUM_DOWNLOAD_STATUS : int32_t {
    DOWNLOAD_STATUS_UNKNOWN = 0,
    DOWNLOAD_STATUS_FAILED = 1,
    DOWNLOAD_STATUS_FINISHED = 2,
    DOWNLOAD_STATUS_DOWNLOADING = 3,
    DOWNLOAD_STATUS_CHECKING_RESUME = 4,
    DOWNLOAD_STATUS_CHECKING_FILES = 5,
};

// A command record, copied whole into the engine's queue. Texts are
// NUL-terminated UTF-8 (the system code page).
struct DownloadCommand {
    int32_t op;      // DOWNLOAD_CMD_*; any other value is taken from the queue and ignored
    char name[260];  // path of the game's seed (.torrent) file: it names the task
    char path[260];  // the download folder; empty for DOWNLOAD_CMD_DELETE
};

// (task name: the seed path as given in the add command, total bytes, done
// bytes, speed in kilobytes (1024 bytes) per second, percent, flag: the task
// is paused, status)
typedef Util::Delegate<void(std::string, int64_t, int64_t, double, int, bool, ENUM_DOWNLOAD_STATUS),
                       Util::PolicySingleThreaded>
    DownloadInfoDelegate;

// Start, Stop and AddCommand are called on the user-interface thread.
class ITvrDownloadMgr {
public:
    // Fired on the active engine's worker thread, once per pass (about once a
    // second) for every task it reports. Bind before Start and unbind after
    // Stop: the delegate has no lock, and listeners must hand the report over
    // to their own thread.
    DownloadInfoDelegate OnDownloadInfoUpdate;

    // Makes engine (DOWNLOAD_ENGINE_*) the active one and starts its worker
    // thread; true when it started. Commands given before any Start go to the
    // BitTorrent engine.
    virtual bool Start(const int& engine) = 0;
    // Stops the active engine's worker and waits for it; not 0 when a running
    // worker was stopped, 0 when none ran.
    virtual int Stop() = 0;
    // Queues a copy of command for the active engine's worker, which carries
    // out at most one command per pass.
    virtual void AddCommand(const DownloadCommand& command) = 0;
    // Why the task named name failed: the system's error number (ENOSPC,
    // EROFS, EACCES...) behind its last DOWNLOAD_STATUS_FAILED report, kept
    // until it is reported otherwise. 0 when it has not failed, or failed
    // without one (a seed the engine could not read; the vendor engine tells
    // none). Any thread; ask after the failed report arrived.
    virtual int TaskError(const std::string& /*name*/) { return 0; }
    virtual ~ITvrDownloadMgr() {}
};
