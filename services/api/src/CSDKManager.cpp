/*
 * Runs the service's HTTP requests through one engine. enqueueRequest refuses a request whose url
 * and body match one already active or pending, queues the rest, and dispatchNext starts the
 * oldest pending one while fewer than m_maxActive are active. The engine's driver thread calls the
 * bound handlers: body and header bytes are appended to the request found by id in
 * m_activeRequests, and the error and completion handlers post the parse and the delegate call to
 * m_replies. The release handler takes the request out of the active table, posts its release
 * behind any result already posted, then starts the next pending request. m_lock guards the engine
 * pointer and both tables; m_fireLock keeps delegate calls from overlapping.
 */
#include "CSDKManager.h"

#include "CSDKMethodImpl.h"
#include "tolvaren/ParsingObject.h"

#include "util/Log.h"
#include "util/LogMask.h"

#include <boost/make_shared.hpp>

#include <memory>

namespace tolvaren {
namespace {

constexpr const char* kCategory = "TvrSDKAPI";
// Header bytes past 1 MiB (1,048,576) are not kept, but the transfer goes on.
constexpr size_t kMaxHeaderBytes = 1u << 20;
// Reply texts are logged up to this length.
constexpr size_t kMaxLoggedReply = 4096;

// Only the three engine codes listed are told apart; every other engine code becomes SE_OTHER.
int MapEngineCode(int code) {
    switch (code) {
    case httpengine::HE_OK: return SE_OK;
    case httpengine::HE_ERR_TRANSPORT: return SE_TRANSPORT;
    case httpengine::HE_ERR_HTTP_STATUS: return SE_HTTP_STATUS;
    default: return SE_OTHER;
    }
}

// The token, session-id and captcha replies carry the login cookies, the
// session id or the captcha: never logged.
bool ReplyMayBeLogged(uint32_t optionId) {
    return optionId != TVROPT_LOGIN_GET_TOKEN && optionId != TVROPT_LOGIN_VERIFY_TOKEN &&
           optionId != TVROPT_GET_LOGIN_SID && optionId != TVROPT_REFRESH_VERIFY_CODE;
}

std::string LoggedReply(const std::string& text) { return Util::Log::capped(text, kMaxLoggedReply); }

}  // namespace

CSDKManager::CSDKManager() : m_methods(boost::make_shared<CSDKMethodImpl>(this)) {}

// engine() is non-null only after a successful Start with no Stop since; Stop unbinds the handlers
// and drains the reply thread before the members go away.
CSDKManager::~CSDKManager() {
    if (engine())
        Stop();
}

ITvrMethod* CSDKManager::GetMethod() { return m_methods.get(); }

void CSDKManager::bindEngine(httpengine::IHttpEngine& e) {
    e.OnWriteData += Util::MakeDelegate(this, &CSDKManager::onRequestWriteAction);
    e.OnHeaderData += Util::MakeDelegate(this, &CSDKManager::onRequestHeaderAction);
    e.OnStarted += Util::MakeDelegate(this, &CSDKManager::onRequestStarted);
    e.OnStopped += Util::MakeDelegate(this, &CSDKManager::onRequestStoped);
    e.OnErroredDetails += Util::MakeDelegate(this, &CSDKManager::onRequestErrored);
    e.OnCompletedDetails += Util::MakeDelegate(this, &CSDKManager::onRequestComplated);
    e.OnWillRelease += Util::MakeDelegate(this, &CSDKManager::onRequestWillRelease);
}

// Each removal names the same object and member function as its addition in bindEngine, so the two
// lists must stay in step.
void CSDKManager::unbindEngine(httpengine::IHttpEngine& e) {
    e.OnWriteData -= Util::MakeDelegate(this, &CSDKManager::onRequestWriteAction);
    e.OnHeaderData -= Util::MakeDelegate(this, &CSDKManager::onRequestHeaderAction);
    e.OnStarted -= Util::MakeDelegate(this, &CSDKManager::onRequestStarted);
    e.OnStopped -= Util::MakeDelegate(this, &CSDKManager::onRequestStoped);
    e.OnErroredDetails -= Util::MakeDelegate(this, &CSDKManager::onRequestErrored);
    e.OnCompletedDetails -= Util::MakeDelegate(this, &CSDKManager::onRequestComplated);
    e.OnWillRelease -= Util::MakeDelegate(this, &CSDKManager::onRequestWillRelease);
}

// Returns 0 when an engine already runs and -1 when the factory makes none. m_engine is set only
// after the engine runs, so no request can be started on it before then.
int CSDKManager::Start() {
    if (engine())
        return 0;  // started already
    boost::shared_ptr<httpengine::IHttpEngine> made = httpengine::HttpEngineFactory::createHttpEngine();
    if (!made)
        return -1;
    // Bound before the engine runs, so that no event of an early request is missed.
    bindEngine(*made);
    made->Start();
    Util::Lock hold(m_lock);
    m_engine = made;
    return 0;
}

// The swap under m_lock makes every later dispatch see no engine, so startRequest gives SR_FAILED
// and the request is dropped. Unbinding and stopping happen outside m_lock, because unbinding
// waits for a running handler, and the handlers take m_lock. Always returns 0.
int CSDKManager::Stop() {
    boost::shared_ptr<httpengine::IHttpEngine> stopping;
    {
        Util::Lock hold(m_lock);
        stopping.swap(m_engine);
    }
    if (stopping) {
        // Unbinding waits for a handler that is running; requests still running
        // are then released by the engine without reaching this object.
        unbindEngine(*stopping);
        stopping->Stop();
    }
    // Results and releases already taken from the engine reach their listeners
    // before Stop returns.
    m_replies.Drain();
    return 0;
}

// Does nothing when no engine runs.
void CSDKManager::CancelAll() {
    if (boost::shared_ptr<httpengine::IHttpEngine> e = engine())
        e->Cancel(0);
}

// A null name does nothing. Only active requests are searched; a pending request with that name is
// not cancelled and starts later as usual.
void CSDKManager::CancelByName(const char* name) {
    if (!name)
        return;
    const std::string wanted(name);
    std::vector<unsigned int> ids;
    boost::shared_ptr<httpengine::IHttpEngine> e;
    {
        Util::Lock hold(m_lock);
        e = m_engine;
        for (const auto& entry : m_activeRequests)
            if (entry.second->taskName() == wanted)
                ids.push_back(entry.first);
    }
    // The engine stops each transfer on its driver thread, after the commands
    // queued before; its release then takes the request out as for CancelAll.
    if (e)
        for (unsigned int id : ids)
            e->Cancel(id);
}

boost::shared_ptr<httpengine::IHttpEngine> CSDKManager::engine() {
    Util::Lock hold(m_lock);
    return m_engine;
}

// Duplicates are judged by url and body alone, whatever the method or option id. SR_QUEUED is
// returned even when the request was then dropped for lack of an engine; its owner has then
// already had OnDelegateWillRelease on this thread.
int CSDKManager::enqueueRequest(const boost::shared_ptr<TvrRequest>& request) {
    TVR_LOG_DEBUG(kCategory) << "tolvaren::CSDKManager::enqueueRequest" << " [" << Util::LogMask::url(request->url)
                             << "] ID : " << request->serial;
    RequestList dropped;
    {
        Util::Lock hold(m_lock);
        auto same = [&](const boost::shared_ptr<TvrRequest>& other) {
            return other->url == request->url && other->body == request->body;
        };
        bool duplicate = false;
        for (const auto& entry : m_activeRequests)
            duplicate = duplicate || same(entry.second);
        for (const auto& pending : m_pendingRequests)
            duplicate = duplicate || same(pending);
        if (duplicate) {
            TVR_LOG_WARN(kCategory) << "Task is exist : [" << Util::LogMask::url(request->url)
                                    << "] ID : " << request->serial;
            return SR_DUPLICATE;
        }
        m_pendingRequests.push_back(request);
        // Dispatch runs under m_lock, but the dropped requests are released only after it is let
        // go, because a listener may queue a request and m_fireLock must come before m_lock.
        dispatchNext(dropped);
    }
    releaseDropped(dropped);
    return SR_QUEUED;
}

// Starts at most one request per call. With 10 active and m_maxActive 10, it returns at once. A
// refusal (HE_REQ_LIMIT) leaves the request at the front until the next enqueue or release
// dispatches again; any other failure pops it into dropped.
void CSDKManager::dispatchNext(RequestList& dropped) {
    if (m_activeRequests.size() >= m_maxActive || m_pendingRequests.empty())
        return;
    const boost::shared_ptr<TvrRequest> first = m_pendingRequests.front();
    const int started = startRequest(first);
    if (started == SR_ENGINE_REFUSED)
        return;  // stays first; tried again at the next dispatch
    m_pendingRequests.pop_front();
    if (started != SR_QUEUED)
        dropped.push_back(first);
}

// Called under m_lock, so the engine's Request runs with it held. HE_OK puts the request in the
// active table under its serial and gives SR_QUEUED; HE_REQ_LIMIT gives SR_ENGINE_REFUSED; no
// engine or any other result gives SR_FAILED.
int CSDKManager::startRequest(const boost::shared_ptr<TvrRequest>& request) {
    if (!m_engine)
        return SR_FAILED;
    while (m_activeRequests.count(request->serial))  // only after the serial counter wrapped
        request->renewSerial();
    unsigned int id = request->serial;
    const int result = m_engine->Request(&id, request->url.c_str(), request->body.c_str(), request->method, nullptr,
                                         nullptr);
    if (result == httpengine::HE_OK) {
        m_activeRequests[request->serial] = request;
        return SR_QUEUED;
    }
    if (result == httpengine::HE_REQ_LIMIT)
        return SR_ENGINE_REFUSED;
    return SR_FAILED;
}

// m_fireLock is taken once for each request, so these releases never overlap a delegate fired on
// the reply thread.
void CSDKManager::releaseDropped(const RequestList& dropped) {
    for (const boost::shared_ptr<TvrRequest>& request : dropped) {
        TVR_LOG_WARN(kCategory) << "tolvaren::CSDKManager::dispatchNext | no running engine, request dropped: ["
                                << Util::LogMask::url(request->url) << "] ID : " << request->serial;
        // Every accepted request ends with its release, so its owner can free
        // what it attached to the task.
        Util::Lock fire(m_fireLock);
        OnDelegateWillRelease(request->optionId, &request->userTask);
    }
}

// Returns a shared copy of the pointer, so a handler keeps the request alive even if a release
// erases it from the table meanwhile.
boost::shared_ptr<TvrRequest> CSDKManager::findActive(unsigned int id) {
    Util::Lock hold(m_lock);
    const auto it = m_activeRequests.find(id);
    return it == m_activeRequests.end() ? boost::shared_ptr<TvrRequest>() : it->second;
}

// Id 0 and unknown ids are ignored. freshConnection equal to 1 asks the engine not to reuse a
// connection. Each header goes in as a name and a value, with a null pointer ending the variable
// argument list.
void CSDKManager::onRequestStarted(unsigned int id, int code, int subCode, void*) {
    TVR_LOG_DEBUG(kCategory) << "tolvaren::CSDKManager::onRequestStarted" << " | request id: " << id
                             << " | error code :" << code << " | sub error code :" << subCode;
    if (id == 0)
        return;
    const boost::shared_ptr<TvrRequest> request = findActive(id);
    const boost::shared_ptr<httpengine::IHttpEngine> e = engine();
    if (!request || !e)
        return;
    if (request->freshConnection == 1)
        e->SetRequestOption(id, httpengine::RO_NO_REUSE);
    for (const auto& header : request->headers)
        e->SetRequestOption(id, httpengine::RO_HEADERS, header.first.c_str(), header.second.c_str(),
                            static_cast<const char*>(nullptr));
}

// Returning the full byte count lets the transfer go on, also for an unknown id; returning 0
// breaks it off. Example: a body of 33,554,000 bytes plus a 1,000-byte chunk passes kMaxReplyBytes
// (33,554,432), so the request is marked oversized and its body freed.
unsigned int CSDKManager::onRequestWriteAction(unsigned int id, void* data, unsigned int size, unsigned int count,
                                               int, int, void*) {
    const unsigned int bytes = size * count;
    const boost::shared_ptr<TvrRequest> request = findActive(id);
    if (!request || bytes == 0) {
        TVR_LOG_ERR(kCategory) << "tolvaren::CSDKManager::onRequestWriteAction"
                               << "| Request ptr is not at actived map, or data == NULL!";
        return bytes;
    }
    TVR_LOG_TRACE(kCategory) << "tolvaren::CSDKManager::onRequestWriteAction" << "| Write body event, dataCount "
                             << count;
    if (request->responseBody.size() + bytes > kMaxReplyBytes) {
        // A reply this large is no service reply: the transfer is broken off and
        // the request fails instead of filling the memory.
        TVR_LOG_ERR(kCategory) << "tolvaren::CSDKManager::onRequestWriteAction | reply larger than "
                               << kMaxReplyBytes << " bytes, request " << id << " failed";
        request->oversized = true;
        // Swapping with an empty string gives up the buffer's capacity; clear would keep it
        // allocated.
        std::string().swap(request->responseBody);
        return 0;
    }
    request->responseBody.append(static_cast<const char*>(data), bytes);
    return bytes;
}

// A chunk that would pass kMaxHeaderBytes is dropped whole. A later, smaller chunk that still fits
// is appended, so the kept headers can have a gap.
unsigned int CSDKManager::onRequestHeaderAction(unsigned int id, void* data, unsigned int size, unsigned int count,
                                                int, int, void*) {
    const unsigned int bytes = size * count;
    const boost::shared_ptr<TvrRequest> request = findActive(id);
    if (!request || !data) {
        TVR_LOG_ERR(kCategory) << "tolvaren::CSDKManager::onRequestHeaderAction"
                               << "| Request ptr is not at actived map, or data == NULL!";
        return bytes;
    }
    TVR_LOG_TRACE(kCategory) << "tolvaren::CSDKManager::onRequestHeaderAction" << "| Write header event, dataCount "
                             << count;
    if (request->responseHeaders.size() + bytes <= kMaxHeaderBytes)
        request->responseHeaders.append(static_cast<const char*>(data), bytes);
    return bytes;
}

// Only logs; the result and the release come through their own handlers.
void CSDKManager::onRequestStoped(unsigned int id, int code, int subCode, void*) {
    TVR_LOG_DEBUG(kCategory) << "tolvaren::CSDKManager::onRequestStoped" << " | request id: " << id
                             << " | error code :" << code << " | sub error code :" << subCode;
}

// The details are copied and the request pointer is captured, so the posted work, which runs later
// on the reply thread, has both even after the release erases the request. An oversized request's
// body is empty, so its reply has no value.
void CSDKManager::onRequestErrored(unsigned int id, int code, int subCode, const httpengine::RequestDetails* details,
                                   void*) {
    TVR_LOG_DEBUG(kCategory) << "tolvaren::CSDKManager::onRequestErrored" << " | request id: " << id
                             << " | error code :" << code << " | sub error code :" << subCode;
    if (id == 0)
        return;
    const boost::shared_ptr<TvrRequest> request = findActive(id);
    if (!request) {
        TVR_LOG_ERR(kCategory) << "tolvaren::CSDKManager::onRequestErrored" << "| Request ptr is not at actived map.";
        return;
    }
    // Parsed and passed on by the reply thread: the driver thread goes on with
    // the other transfers.
    const auto copied = details ? std::make_shared<httpengine::RequestDetails>(*details)
                                : std::shared_ptr<httpengine::RequestDetails>();
    const int mapped = MapEngineCode(code);
    m_replies.Post([this, request, copied, mapped, subCode] {
        ParsingObject reply(request->responseBody.c_str());
        {
            Util::Lock fire(m_fireLock);
            // Fired under m_fireLock only; the reply is logged after the lock is let go.
            OnError(request->optionId, mapped, subCode, &reply, &request->userTask, copied.get());
        }
        if (ReplyMayBeLogged(request->optionId))
            TVR_LOG_DEBUG(kCategory) << "tolvaren::CSDKManager::onRequestErrored" << "| Source :"
                                     << LoggedReply(request->responseBody);
    });
}

// Works like onRequestErrored, but OnComplete gets the collected header text and no error codes.
void CSDKManager::onRequestComplated(unsigned int id, int code, int subCode,
                                     const httpengine::RequestDetails* details, void*) {
    TVR_LOG_DEBUG(kCategory) << "tolvaren::CSDKManager::onRequestComplated" << " | request id: " << id
                             << " | error code :" << code << " | sub error code :" << subCode;
    if (id == 0)
        return;
    const boost::shared_ptr<TvrRequest> request = findActive(id);
    if (!request) {
        TVR_LOG_ERR(kCategory) << "tolvaren::CSDKManager::onRequestComplated" << "| Request ptr is not at actived map.";
        return;
    }
    const auto copied = details ? std::make_shared<httpengine::RequestDetails>(*details)
                                : std::shared_ptr<httpengine::RequestDetails>();
    m_replies.Post([this, request, copied] {
        ParsingObject reply(request->responseBody.c_str());
        {
            Util::Lock fire(m_fireLock);
            OnComplete(request->optionId, request->responseHeaders.c_str(), &reply, &request->userTask,
                       copied.get());
        }
        if (ReplyMayBeLogged(request->optionId))
            TVR_LOG_DEBUG(kCategory) << "tolvaren::CSDKManager::onRequestComplated" << " | Option Id : "
                                     << request->optionId << " [" << request->taskName() << "] " << "| Source :"
                                     << LoggedReply(request->responseBody);
    });
}

// Id 0 returns before any dispatch. Any other id dispatches once its request is gone from the
// table, so the freed slot is used even when the id was unknown.
void CSDKManager::onRequestWillRelease(unsigned int id, int code, int subCode, void*) {
    TVR_LOG_DEBUG(kCategory) << "tolvaren::CSDKManager::onRequestWillRelease" << " | request id: " << id
                             << " | error code :" << code << " | sub error code :" << subCode;
    if (id == 0)
        return;
    boost::shared_ptr<TvrRequest> request;
    {
        Util::Lock hold(m_lock);
        const auto it = m_activeRequests.find(id);
        if (it != m_activeRequests.end()) {
            request = it->second;
            m_activeRequests.erase(it);
            TVR_LOG_DEBUG(kCategory) << "tolvaren::CSDKManager::onRequestWillRelease" << "| Task ID : " << id
                                     << "| fire OnDelegateWillRelease";
        } else {
            TVR_LOG_ERR(kCategory) << "tolvaren::CSDKManager::onRequestWillRelease"
                                   << "| Request ptr is not at actived map.";
        }
    }
    if (request) {
        // After the request's result, which the reply thread fires first.
        m_replies.Post([this, request] {
            Util::Lock fire(m_fireLock);
            OnDelegateWillRelease(request->optionId, &request->userTask);
        });
    }
    RequestList dropped;
    {
        Util::Lock hold(m_lock);
        dispatchNext(dropped);
    }
    releaseDropped(dropped);
}

}  // namespace tolvaren
