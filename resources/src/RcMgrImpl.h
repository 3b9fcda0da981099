#pragma once
// The resource manager service "call_tvrrccore" over its cache controller.
//
// Threads: the user-interface thread calls every operation (the waiting queries
// and the ready list have no lock). The controller's OnLoadFinished fires on the
// load thread or the download driver thread and only appends to the finished
// list, under m_lock; ProcessQueue swaps that list out under m_lock and fires the
// callbacks without any lock. Lock order: OnLoadFinished's own lock, then m_lock.
// The host runs ProcessQueue on its idle step, which only an event on the
// user-interface thread starts: a finished load posts one to m_wake (from its
// own thread) so that it is announced at once, not at the next unrelated event.
#include "IEventHandler.h"
#include "IRcMgr.h"
#include "ResourceMgr.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace RcMgr {

class CRcMgrImpl : public IRcMgr, public IAPP_interface::IEventHandler {
public:
    // core may be null: no log of its own and no event handler then.
    explicit CRcMgrImpl(IAPP_interface::IAppCore* core, const RcClock& clock = RcClock::system());
    ~CRcMgrImpl() override;

    void SetCachePath(const std::wstring& root) override;
    void NormalizeFolderPath(const wchar_t* folder) override;
    boost::shared_ptr<RcInfo> GetResource(uint32_t id, int unused) override;
    boost::shared_ptr<RcInfo> QueryResource(const wchar_t* url, int type, boost::shared_ptr<RcNotifyDelegate> callback,
                                            void* userData, int priority, bool notifyIfAvailable) override;
    boost::shared_ptr<RcInfo> QueryResource(const wchar_t* url, const std::wstring& savePath, intptr_t unused,
                                            int priority, bool download, int type) override;
    boost::shared_ptr<RcInfo> QueryResource(const wchar_t* url, const std::wstring& savePath,
                                            boost::shared_ptr<RcNotifyDelegate> callback, void* userData, int priority,
                                            bool download, int type) override;
    boost::shared_ptr<RcInfo> QueryResource(const wchar_t* url, intptr_t unused1, intptr_t unused2, int priority,
                                            bool download, int type) override;
    bool CancelQuery(boost::shared_ptr<RcNotifyDelegate> callback) override;
    bool RemoveResource(uint32_t id) override;
    boost::shared_ptr<RcInfo> EmptyResourceQuery(int, int, int, int, int, int) override;
    void Shutdown() override;
    void SetProxy(int type, const char* host, int port, const char* user, const char* password) override;
    void ClearDiskCache(int type) override;
    void ProcessQueue() override;

    // Message 100 (the client exits) shuts the manager down; the result is 0.
    int OnEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2, intptr_t param3) override;

    CResourceMgr& controller() { return *m_controller; }

private:
    struct Waiting {
        boost::shared_ptr<RcNotifyDelegate> callback;
        void* userData;
        boost::shared_ptr<RcInfo> record;  // the queried record: an id may name two URLs
    };

    void onLoadFinished(unsigned int id, boost::shared_ptr<RcInfo> record);
    // The callback part of the queries with a callback (slots 4 and 6).
    void registerCallback(const boost::shared_ptr<RcInfo>& record, const boost::shared_ptr<RcNotifyDelegate>& callback,
                          void* userData, bool notifyIfAvailable);

    // Fires the calls in order, skipping any that CancelQuery cleared while
    // an earlier one ran (a callback may free the owner of a later one).
    void fire(std::vector<Waiting>& calls);

    std::unique_ptr<CResourceMgr> m_controller;
    // Lives on the user-interface thread (made with the manager there) and only
    // receives the wake-up events; destroyed after the controller, so no thread
    // posts to it any more.
    std::unique_ptr<QObject> m_wake;
    std::atomic<bool> m_wakePosted{false};  // a wake-up is on its way; cleared by ProcessQueue
    std::mutex m_lock;  // guards m_finished
    IAPP_interface::IAppCore* m_core;
    std::multimap<uint32_t, Waiting> m_waiting;          // UI thread
    std::vector<boost::shared_ptr<RcInfo>> m_finished;   // under m_lock
    std::vector<Waiting> m_ready;                        // UI thread
    // The lists ProcessQueue is walking (more than one when a callback runs the
    // idle step again); CancelQuery clears its entries there too. UI thread.
    std::vector<std::vector<Waiting>*> m_firing;
};

}  // namespace RcMgr
