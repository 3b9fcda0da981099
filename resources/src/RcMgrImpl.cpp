/*
 * Adapts the cache controller to the resource manager interface and turns finished loads into
 * callbacks on the user-interface thread. Queries go to the controller; a query with a callback
 * either parks it in m_waiting, keyed by record id, until that record's load finishes, or puts it
 * in m_ready for a record already available. Finished records arrive from other threads into
 * m_finished under m_lock, with one posted wake-up per batch. ProcessQueue then fires the ready
 * list and the waiters of each finished record. CancelQuery reaches all three places, including
 * lists being fired.
 */
#include "RcMgrImpl.h"

#include "EventIds.h"
#include "IAppCore.h"
#include "IEvent.h"
#include "RcLog.h"
#include "comm/LogSetting.h"
#include "util/StringEncoding.h"
#include "util/LogMask.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace RcMgr {

IRcMgr* CRcManagerFactory::createNewRcManagerInstance(IAPP_interface::IAppCore* core)
{
    return new CRcMgrImpl(core);
}

// With a core, logging is set up from its settings and the manager registers as an event handler;
// the controller is bound to onLoadFinished right after it is built, so each of its finished loads
// reaches this object.
CRcMgrImpl::CRcMgrImpl(IAPP_interface::IAppCore* core, const RcClock& clock) : m_core(core)
{
    if (m_core) {
        CLogSetting setting(m_core);
        if (setting.ShowLog(L"TvrRcCore"))
            Util::Log::initialize(0x88, static_cast<Util::Log::Level>(setting.GetLogLevel()), "TolvaRen",
                                  setting.GetLogFilePath(), nullptr);
    }
    RC_LOG_DEBUG << "RcMgr::CRcMgrImpl::CRcMgrImpl | ctor";
    // Qt delivers posted events on the thread an object was made on, so m_wake is made here, on
    // the constructing thread.
    m_wake = std::make_unique<QObject>();
    m_controller = std::make_unique<CResourceMgr>(clock);
    m_controller->OnLoadFinished += Util::MakeDelegate(this, &CRcMgrImpl::onLoadFinished);
    if (m_core) {
        void* events = nullptr;
        if (m_core->QueryInterface(L"core_eventmagr", &events) == 0 && events)
            static_cast<IAPP_interface::IEvent*>(events)->RegisterHandler(5, this);
    }
}

CRcMgrImpl::~CRcMgrImpl()
{
    RC_LOG_DEBUG << "RcMgr::CRcMgrImpl::~CRcMgrImpl | dtor start";
    // The binding goes before the controller, so a load finishing during teardown no longer
    // reaches this object.
    m_controller->OnLoadFinished -= Util::MakeDelegate(this, &CRcMgrImpl::onLoadFinished);
    m_controller.reset();
    m_wake.reset();  // drops a wake-up still posted
    if (m_core) {
        void* events = nullptr;
        if (m_core->QueryInterface(L"core_eventmagr", &events) == 0 && events)
            static_cast<IAPP_interface::IEvent*>(events)->UnregisterHandler(this);
    }
    RC_LOG_DEBUG << "RcMgr::CRcMgrImpl::~CRcMgrImpl | dtor end";
}

void CRcMgrImpl::SetCachePath(const std::wstring& root)
{
    m_controller->SetCachePath(root.c_str());
}

void CRcMgrImpl::NormalizeFolderPath(const wchar_t*) {}

boost::shared_ptr<RcInfo> CRcMgrImpl::GetResource(uint32_t id, int)
{
    return m_controller->FindResource(id);
}

void CRcMgrImpl::registerCallback(const boost::shared_ptr<RcInfo>& record,
                                  const boost::shared_ptr<RcNotifyDelegate>& callback, void* userData,
                                  bool notifyIfAvailable)
{
    if (!record || !callback)
        return;
    // An available record with notifyIfAvailable still gets its callback, but later, from
    // ProcessQueue, and not during the query; without the flag it gets none.
    if (record->getState() != RC_STATE_AVAILABLE) {
        m_waiting.emplace(record->id, Waiting{callback, userData, record});
        RC_LOG_DEBUG << "RcMgr::CRcMgrImpl::QueryResource | waiting id = " << record->id;
    } else if (notifyIfAvailable) {
        m_ready.push_back(Waiting{callback, userData, record});
    }
}

boost::shared_ptr<RcInfo> CRcMgrImpl::QueryResource(const wchar_t* url, int type,
                                                    boost::shared_ptr<RcNotifyDelegate> callback, void* userData,
                                                    int priority, bool notifyIfAvailable)
{
    RC_LOG_TRACE << "RcMgr::CRcMgrImpl::QueryResource | url = " << Util::LogMask::url(std::wstring_view(url ? url : L""));
    // Goes through the overload without a save path, always asking for a download.
    boost::shared_ptr<RcInfo> record = QueryResource(url, intptr_t(0), intptr_t(0), priority, true, type);
    registerCallback(record, callback, userData, notifyIfAvailable);
    return record;
}

boost::shared_ptr<RcInfo> CRcMgrImpl::QueryResource(const wchar_t* url, const std::wstring& savePath, intptr_t,
                                                    int priority, bool download, int type)
{
    return m_controller->QueryResource(url, priority, download, type, savePath);
}

boost::shared_ptr<RcInfo> CRcMgrImpl::QueryResource(const wchar_t* url, const std::wstring& savePath,
                                                    boost::shared_ptr<RcNotifyDelegate> callback, void* userData,
                                                    int priority, bool download, int type)
{
    boost::shared_ptr<RcInfo> record = m_controller->QueryResource(url, priority, download, type, savePath);
    // Here the download flag also serves as notifyIfAvailable.
    registerCallback(record, callback, userData, download);
    return record;
}

boost::shared_ptr<RcInfo> CRcMgrImpl::QueryResource(const wchar_t* url, intptr_t, intptr_t, int priority,
                                                    bool download, int type)
{
    return m_controller->QueryResource(url, priority, download, type, std::wstring());
}

bool CRcMgrImpl::CancelQuery(boost::shared_ptr<RcNotifyDelegate> callback)
{
    RC_LOG_DEBUG << "RcMgr::CRcMgrImpl::CancelQuery";
    // A cancelled query is never called back, wherever it waits: for its load,
    // in the ready list, or in a list ProcessQueue is walking right now. The
    // caller may free what the callback reaches as soon as this returns.
    bool removed = false;
    // Matches by delegate pointer, so every waiting entry for that callback goes, across all
    // records.
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (it->second.callback.get() == callback.get()) {
            it = m_waiting.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    const auto before = m_ready.size();
    std::erase_if(m_ready, [&](const Waiting& entry) { return entry.callback.get() == callback.get(); });
    removed = removed || m_ready.size() != before;
    // Entries in lists being fired are not erased, which would shift fire's index, but emptied so
    // that fire skips them.
    for (std::vector<Waiting>* calls : m_firing)
        for (Waiting& entry : *calls)
            if (entry.callback && entry.callback.get() == callback.get()) {
                entry.callback.reset();
                removed = true;
            }
    return removed;
}

bool CRcMgrImpl::RemoveResource(uint32_t id)
{
    return m_controller->RemoveResource(id);
}

boost::shared_ptr<RcInfo> CRcMgrImpl::EmptyResourceQuery(int, int, int, int, int, int)
{
    return {};
}

void CRcMgrImpl::Shutdown()
{
    m_controller->ShutdownLoadThread();
    m_waiting.clear();
}

void CRcMgrImpl::SetProxy(int type, const char* host, int port, const char* user, const char* password)
{
    // Proxy type 1 passes as 1, 2 as 3, and anything else as 0; nothing is set when the controller
    // has no download manager.
    if (boost::shared_ptr<fd::IDownloadTaskManager> manager = m_controller->GetDownloadManager())
        manager->setProxy(type == 1 ? 1 : type == 2 ? 3 : 0, host, port, user, password);
}

void CRcMgrImpl::ClearDiskCache(int type)
{
    m_controller->ClearByType(type);
}

// Runs on the load or download thread. It only appends under m_lock and posts at most one event
// per pass, since exchange returns true for every load after the first until ProcessQueue clears
// the flag.
void CRcMgrImpl::onLoadFinished(unsigned int, boost::shared_ptr<RcInfo> record)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_finished.push_back(record);
    }
    // Loads that finish before the next pass share one wake-up.
    if (!m_wakePosted.exchange(true))
        QCoreApplication::postEvent(m_wake.get(), new QEvent(QEvent::User));
}

void CRcMgrImpl::ProcessQueue()
{
    if (!m_ready.empty()) {
        // A callback may query again and so add to the ready list: those entries
        // wait for the next pass.
        std::vector<Waiting> ready;
        ready.swap(m_ready);
        RC_LOG_TRACE << "RcMgr::CRcMgrImpl::ProcessQueue | callback start q=" << ready.size();
        fire(ready);
        RC_LOG_TRACE << "RcMgr::CRcMgrImpl::ProcessQueue | callback end";
    }
    std::vector<boost::shared_ptr<RcInfo>> finished;
    // Cleared before the list is taken: a load finishing after this posts anew.
    m_wakePosted = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        finished.swap(m_finished);
    }
    for (const boost::shared_ptr<RcInfo>& record : finished) {
        RC_LOG_TRACE << "RcMgr::CRcMgrImpl::ProcessQueue | callback id = " << record->id << " start";
        std::vector<Waiting> calls;
        // Only the waiters of this very record are taken, since two URLs can share an id, and
        // others under the same id keep waiting. Entries are moved out before firing, so a
        // callback that queries again adds fresh entries.
        auto range = m_waiting.equal_range(record->id);
        for (auto it = range.first; it != range.second;) {
            if (it->second.record == record) {
                calls.push_back(it->second);
                it = m_waiting.erase(it);
            } else {
                ++it;
            }
        }
        fire(calls);
        RC_LOG_DEBUG << "RcMgr::CRcMgrImpl::ProcessQueue | callback id = " << record->id << " end";
    }
}

void CRcMgrImpl::fire(std::vector<Waiting>& calls)
{
    // Registers the list in m_firing for CancelQuery; the Done guard pops it on every exit,
    // including a throwing callback, keeping m_firing a stack of live lists.
    m_firing.push_back(&calls);
    struct Done {
        std::vector<std::vector<Waiting>*>& firing;
        ~Done() { firing.pop_back(); }
    } done{m_firing};
    // Indexing is enough because calls keeps its size while firing: CancelQuery only resets
    // entries.
    for (size_t i = 0; i < calls.size(); ++i) {
        // A copy: the callback may cancel itself, which clears the entry.
        const boost::shared_ptr<RcNotifyDelegate> callback = calls[i].callback;
        if (callback)
            (*callback)(calls[i].record, calls[i].userData);
    }
}

int CRcMgrImpl::OnEvent(uint32_t hcode, intptr_t param0, intptr_t, intptr_t, intptr_t)
{
    // Other event codes are ignored, and every code returns 0.
    if (hcode == E_EVENT_HCODE_EXITAPP) {
        RC_LOG_TRACE << "RcMgr::CRcMgrImpl::OnEvent | E_EVENT_HCODE_EXITAPP id = " << param0;
        Shutdown();
    }
    return 0;
}

}  // namespace RcMgr
