#pragma once
// The vendor download engine, libxldl.so: BitTorrent tasks driven by handle.
// The download manager loads it at run time from the program folder and looks
// the entry points up by name; they have C linkage.
//
// Threads: every entry point may be called from any thread; calls are
// serialised inside the library, which also runs a thread of its own that
// keeps its tasks' bookkeeping going between calls.
#include <cstdint>

extern "C" {

// A BitTorrent task as given to XL_CreateBTTask and XL_DelBTTempFile; zero it
// before filling it. Texts are NUL-terminated.
struct XlBtTaskRecord {
    wchar_t seedPath[260];    // the seed (.torrent) file
    wchar_t saveFolder[260];  // where the task's data goes
    uint8_t reserved[40];     // zero
};

// Task states reported by XL_QueryBTBaseInfo.
enum {
    XL_BT_STATUS_DOWNLOADING = 0,  // checking its data or downloading
    XL_BT_STATUS_PAUSED = 10,      // stopped by XL_StopTask
    XL_BT_STATUS_FINISHED = 11,    // every byte downloaded and verified
    XL_BT_STATUS_FAILED = 12,      // a file or storage error ended it
};

// Task handle: opaque, non-null for a live task.
typedef void* XL_TASK_HANDLE;

// Starts the engine (repeated calls count); non-zero on success.
typedef int (*PFN_XL_Init)(void);
// Undoes one XL_Init; the last one removes every task (keeping its files).
typedef int (*PFN_XL_UnInit)(void);
// A task for the record's seed, created stopped; null when the seed cannot be
// read or the engine is not started.
typedef XL_TASK_HANDLE (*PFN_XL_CreateBTTask)(const XlBtTaskRecord* record);
// Non-zero on success.
typedef int (*PFN_XL_StartTask)(XL_TASK_HANDLE task);
typedef int (*PFN_XL_StopTask)(XL_TASK_HANDLE task);
// Forgets the task, keeping its files; the handle is dead afterwards.
typedef int (*PFN_XL_DeleteTask)(XL_TASK_HANDLE task);
// Deletes the files the record's seed describes inside the record's folder
// (nothing else), and the folder when it is left empty. Non-zero when nothing
// of them is left.
typedef int (*PFN_XL_DelBTTempFile)(const XlBtTaskRecord* record);
// The task's status (XL_BT_STATUS_*), size, bytes verified, bytes received
// since it was created and bytes sent; non-zero on success. extra may be null.
typedef int (*PFN_XL_QueryBTBaseInfo)(XL_TASK_HANDLE task, int32_t* status, int64_t* total, int64_t* done,
                                      int64_t* transferred, int64_t* extra);

}  // extern "C"
