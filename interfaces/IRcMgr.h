#pragma once
// The resource manager of libTvrRcCore.so, registered as "call_tvrrccore": files
// named by URL fetched into a typed disk cache, validated on its load thread, and
// announced to their callers on the user-interface thread.
//
// The main core makes the one instance with
// RcMgr::CRcManagerFactory::createNewRcManagerInstance(core), registers it as
// "call_tvrrccore" and sets its cache root (SetCachePath); the host's idle step
// calls ProcessQueue, where every callback runs.
//
// Threads: the user-interface thread calls every operation; the queries with a
// callback, CancelQuery, Shutdown and ProcessQueue must all run on that one
// thread. The callbacks run inside ProcessQueue, on its caller's thread.
#include "comm/Delegate.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <mutex>
#include <string>

namespace IAPP_interface {
class IAppCore;
}

namespace RcMgr {

enum RcState : int32_t {
    RC_STATE_NONE = 0,         // not present (new, or the last load failed)
    RC_STATE_DOWNLOADING = 1,  // a download task was created and started
    RC_STATE_LOADING = 2,      // queued to the load thread, which validates the local file
    RC_STATE_AVAILABLE = 3,    // the local file exists and passed validation; localPath holds it
};

// Resource types and their cache folders under the cache root.
enum RcType : int32_t {
    RC_TYPE_DEFAULT = 0,  // the cache root itself
    RC_TYPE_IMAGE = 1,    // "image/"; decoded when validated; an existing file is reused
    RC_TYPE_HTML = 2,     // "html/"
    RC_TYPE_HTML_B = 3,   // "html/"
    RC_TYPE_HTML_C = 4,   // "html/"
    RC_TYPE_SEED = 5,     // "Temp/"; a torrent seed file (".torrent")
    RC_TYPE_OTHER = 6,    // "other/"
};

// Query priorities with a meaning of their own; any other value is an ordinary
// load whose download gets that value as its task priority.
constexpr int RC_PRIORITY_PRELOAD = -1;      // after every ordinary load, one at a time, not announced
constexpr int RC_PRIORITY_NO_DOWNLOAD = -2;  // only an existing local file can make it available

// One resource. The manager keeps one record per URL and hands the same record to
// every caller that queries that URL; records are always held by boost::shared_ptr.
//
// url, savePath, id and type never change. state is read and written only through
// getState/setState/available (under stateLock). localPath is set just before the
// state becomes RC_STATE_AVAILABLE: read it only after available() returned true.
struct RcInfo {
    RcInfo(uint32_t id, int type, const std::wstring& url, const std::wstring& savePath);
    virtual ~RcInfo();
    RcInfo(const RcInfo&) = delete;
    RcInfo& operator=(const RcInfo&) = delete;

    int getState() const;
    void setState(int state);
    int getType() const;
    uint32_t getId() const;
    bool available() const;

    const std::wstring url;      // the address as the caller gave it
    std::wstring localPath;      // the validated local file; empty until then
    const std::wstring savePath; // the caller's folder; empty: the type's cache folder
    mutable std::mutex stateLock;
    const uint32_t id;           // HashHelper::UnsignedHashCode of url
    int32_t state;               // RcState, under stateLock
    const int32_t type;          // RcType
};

// A caller's callback: (record, the caller's context). Two queries have the same
// callback when their shared pointers point to the same delegate object.
using RcNotifyDelegate = Util::Delegate<void(boost::shared_ptr<RcInfo> info, void* userData), Util::PolicySingleThreaded>;

class IRcMgr {
public:
    IRcMgr();
    IRcMgr(const IRcMgr& other);
    IRcMgr& operator=(const IRcMgr& other);
    virtual ~IRcMgr();

    // Cache root: empty selects the user's picture-cache folder; a '/' is appended
    // when missing.
    virtual void SetCachePath(const std::wstring& root) = 0;
    // Keeps nothing; no caller needs it.
    virtual void NormalizeFolderPath(const wchar_t* folder) = 0;
    // The cached record with this id, or empty; starts nothing.
    virtual boost::shared_ptr<RcInfo> GetResource(uint32_t id, int unused) = 0;
    // Query with re-download allowed, no save folder: the callback fires at the next
    // ProcessQueue after the load ends, or after this call when the record is
    // already available and notifyIfAvailable is set. Empty for an empty URL.
    virtual boost::shared_ptr<RcInfo> QueryResource(const wchar_t* url, int type,
                                                    boost::shared_ptr<RcNotifyDelegate> callback, void* userData,
                                                    int priority, bool notifyIfAvailable) = 0;
    // Query without callback.
    virtual boost::shared_ptr<RcInfo> QueryResource(const wchar_t* url, const std::wstring& savePath, intptr_t unused,
                                                    int priority, bool download, int type) = 0;
    // Query with callback into savePath; download also acts as notifyIfAvailable.
    virtual boost::shared_ptr<RcInfo> QueryResource(const wchar_t* url, const std::wstring& savePath,
                                                    boost::shared_ptr<RcNotifyDelegate> callback, void* userData,
                                                    int priority, bool download, int type) = 0;
    // Query without callback and without save folder.
    virtual boost::shared_ptr<RcInfo> QueryResource(const wchar_t* url, intptr_t unused1, intptr_t unused2,
                                                    int priority, bool download, int type) = 0;
    // Removes every waiting query of this callback; true when one was removed.
    virtual bool CancelQuery(boost::shared_ptr<RcNotifyDelegate> callback) = 0;
    // Forgets the record (its file stays); true when it was cached.
    virtual bool RemoveResource(uint32_t id) = 0;
    // Always an empty record.
    virtual boost::shared_ptr<RcInfo> EmptyResourceQuery(int, int, int, int, int, int) = 0;
    // Stops the load thread and drops the waiting queries.
    virtual void Shutdown() = 0;
    // The shared download task manager's proxy: type 1 HTTP, 2 SOCKS5, other none.
    virtual void SetProxy(int type, const char* host, int port, const char* user, const char* password) = 0;
    // Deletes the files of that type's cache folder unused for 7 days.
    virtual void ClearDiskCache(int type) = 0;
    // Fires the queued callbacks on the calling thread.
    virtual void ProcessQueue() = 0;
};

class CRcManagerFactory {
public:
    CRcManagerFactory();
    CRcManagerFactory(const CRcManagerFactory& other);
    CRcManagerFactory& operator=(const CRcManagerFactory& other);
    virtual ~CRcManagerFactory();

    // A new instance on every call; the caller owns it and deletes it through the
    // interface. With a core it opens the module log "TvrRcCore" and listens at
    // event level 5 (message 100 shuts it down); core may be null.
    static IRcMgr* createNewRcManagerInstance(IAPP_interface::IAppCore* core);
};

}  // namespace RcMgr
