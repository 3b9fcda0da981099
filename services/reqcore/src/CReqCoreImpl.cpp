/*
 * Connects the request service to the app core. Init registers the object as the "tvr_reqcore"
 * interface and as a level 2 event handler, and Uninit undoes both after stopping the service. The
 * constructor subscribes a TvrCallBack router to the service's completion, error and release
 * events, and the destructor removes the same delegates. OnEvent keeps m_online up to date from
 * login, logout and network-loss events. OnResponse posts results to the core message queue, or
 * releases them itself when they cannot be posted.
 */
#include "CReqCoreImpl.h"
#include "TvrReqTaskWrap.h"

#include "CTvrReqMethod.h"
#include "EventIds.h"
#include "IEvent.h"
#include "ReplyRelease.h"
#include "TvrCallBack.h"
#include "util/Log.h"

namespace {

constexpr const char* kLog = "TvrReqCore";
constexpr int kHandlerLevel = 2;
// Result messages reach event levels 0 to 4.
constexpr uint32_t kResultLevelRange = 4;

// Queries the core for a named interface; a null core or a non-zero QueryInterface result gives
// nullptr.
template <class T>
T* Lookup(IAPP_interface::IAppCore* core, const wchar_t* name)
{
    void* found = nullptr;
    if (core == nullptr || core->QueryInterface(name, &found) != 0)
        return nullptr;
    return static_cast<T*>(found);
}

}  // namespace

CReqCoreImpl::CReqCoreImpl(IAPP_interface::IAppCore* core)
    : m_core(core), m_service(tolvaren::TvrFactory::getTolvaren())
{
    // m_methods and m_router share ownership with nothing else here; GetReqMethod hands out
    // m_methods as a raw pointer that stays valid until the destructor resets it.
    m_methods = boost::shared_ptr<CTvrReqMethod>(new CTvrReqMethod(m_service));
    m_router = boost::shared_ptr<TvrCallBack>(new TvrCallBack(this));
    m_service->OnComplete += Util::MakeDelegate(m_router, &TvrCallBack::onDelegateComplated);
    m_service->OnError += Util::MakeDelegate(m_router, &TvrCallBack::onDelegateErrored);
    m_service->OnDelegateWillRelease += Util::MakeDelegate(m_router, &TvrCallBack::onTaskWillRelease);
}

CReqCoreImpl::~CReqCoreImpl()
{
    m_service->OnComplete -= Util::MakeDelegate(m_router, &TvrCallBack::onDelegateComplated);
    m_service->OnError -= Util::MakeDelegate(m_router, &TvrCallBack::onDelegateErrored);
    m_service->OnDelegateWillRelease -= Util::MakeDelegate(m_router, &TvrCallBack::onTaskWillRelease);
    // The router is dropped only after its three delegates have been removed from the service, so
    // service events reaching it stop first.
    m_router.reset();
    m_methods.reset();
    m_service.reset();
}

int CReqCoreImpl::Init()
{
    if (m_core == nullptr)
        return -1;
    // Guarded by m_registration so that calling Init again does not register the interface twice;
    // a later failure in Init leaves the registration in place.
    if (m_registration == nullptr)
        m_registration = m_core->RegisterInterface(L"tvr_reqcore", static_cast<ITvrReqCore*>(this));
    auto* events = Lookup<IAPP_interface::IEvent>(m_core, L"core_eventmagr");
    if (events == nullptr)
        return -1;
    // Any non-zero result from RegisterHandler is reported as -1.
    return events->RegisterHandler(kHandlerLevel, this) == 0 ? 0 : -1;
}

int CReqCoreImpl::Uninit()
{
    // Stopping first means no new completions arrive while the outstanding tasks are released.
    m_service->Stop();
    // Requests that were in flight when the service stopped get no release.
    TvrReqTaskWrap::ReleaseOutstanding();
    if (auto* events = Lookup<IAPP_interface::IEvent>(m_core, L"core_eventmagr"))
        events->UnregisterHandler(this);
    if (m_registration != nullptr) {
        m_core->UnregisterInterface(m_registration);
        m_registration = nullptr;
    }
    return 0;
}

ITvrReqMethod* CReqCoreImpl::GetReqMethod()
{
    return m_methods.get();
}

void CReqCoreImpl::Reserved2() {}

bool CReqCoreImpl::HandleMessage(const IAPP_msgqueue::TMSGDATA* /*msg*/)
{
    return false;
}

int CReqCoreImpl::OnEvent(uint32_t hcode, intptr_t param0, intptr_t /*param1*/, intptr_t /*param2*/,
                          intptr_t /*param3*/)
{
    switch (hcode) {
    case E_EVENT_HCODE_LOGIN:
        // Login events with any other param0 leave m_online unchanged.
        if (param0 == E_LOGEVENT_PARAM0_LOGIN_SUCCEED)
            m_online = true;
        else if (param0 == E_LOGEVENT_PARAM0_LOGIN_FAILED)
            m_online = false;
        break;
    case E_EVENT_HCODE_LOGOUT:
        m_online = false;
        break;
    case E_EVENT_HCODE_SYSTEM:
        if (param0 == E_SYSEVENT_PARAM0_NETLOST)
            m_online = false;
        break;
    default:
        break;
    }
    return 0;
}

int CReqCoreImpl::OnResponse(uint32_t msgId, int32_t cmd, void* payload, int32_t count, RequestUserData* userData,
                             IAPP_msgqueue::MsgParamCallBack cleanup, PFN_ReplyPayloadFree payloadFree)
{
    // Looked up on every call: the queue may come and go while requests run.
    auto* queue = Lookup<IAPP_msgqueue::IMsgQueue>(m_core, L"core_msgqueue");
    // A non-zero Push result counts as queued; cmd and count travel as pointer-sized integers, and
    // payloadFree travels as a pointer so that the receiver can free the payload.
    if (queue != nullptr &&
        queue->Push(msgId, reinterpret_cast<void*>(static_cast<intptr_t>(cmd)), payload,
                    reinterpret_cast<void*>(static_cast<intptr_t>(count)), userData, cleanup,
                    reinterpret_cast<void*>(payloadFree), kResultLevelRange) != 0)
        return 0;
    // Not queued: nobody else will ever release what the message carries.
    TVR_LOG_WARN(kLog) << "CReqCoreImpl::OnResponse | message " << msgId << " cmd " << cmd
                       << (queue == nullptr ? " dropped: no message queue" : " dropped: the queue refused it");
    // Releases userData and payload itself because neither one reached the queue; the function
    // returns 0 whether or not the push succeeded.
    ReleaseUnpostedResult(RespRecord{msgId, cmd, payload, count, userData, cleanup, payloadFree});
    return 0;
}

int CReqCoreImpl::OnResponseRecord(const RespRecord& record)
{
    return OnResponse(record.msgId, record.cmd, record.payload, record.count, record.userData, record.cleanup,
                      record.payloadFree);
}
