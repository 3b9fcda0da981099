#pragma once
// The service object behind tolvaren::ITolvaren: one HTTP engine, at most ten
// requests in flight, a first-in first-out queue for the others, duplicate
// refusal, and the translation of the engine's outcome into the ITolvaren
// delegates.
//
// Threads: Start, Stop and CancelAll on the user-interface thread;
// CancelByName on any thread;
// enqueueRequest on any thread; the engine handlers on the engine's driver
// thread, which only collect a reply and hand it on; the parse of every reply
// and every ITolvaren delegate on the reply thread (ReplyWorker), a request's
// result before its release. A request dropped because there is no running
// engine is released on the thread that dropped it.
//
// Locks: m_lock guards the engine pointer and both tables; it is held through a
// dispatch (including the engine's Request) and never while a delegate fires.
// m_fireLock is held while an ITolvaren delegate fires, so that a release on a
// caller's thread never overlaps one on the driver thread; it is taken before
// m_lock when both are needed (a listener that queues a request).
#include "ITolvaren.h"
#include "ReplyWorker.h"
#include "TvrRequest.h"

#include "util/Thread.h"

#include <boost/shared_ptr.hpp>

#include <deque>
#include <map>
#include <vector>

namespace tolvaren {

class CSDKMethodImpl;

class CSDKManager : public ITolvaren {
public:
    CSDKManager();
    // Stops the engine when Stop was not called.
    ~CSDKManager() override;

    int Start() override;
    int Stop() override;
    void CancelAll() override;
    ITvrMethod* GetMethod() override;
    bool Reserved5(intptr_t, intptr_t) override { return false; }
    bool Reserved6(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) override { return false; }
    bool Reserved7(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) override { return false; }
    bool Reserved8(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) override { return false; }
    void CancelByName(const char* name) override;

    // Queues a request built by the catalogue: SR_QUEUED or SR_DUPLICATE.
    int enqueueRequest(const boost::shared_ptr<TvrRequest>& request);

    // Most reply bytes kept for one request; a larger reply fails its transfer.
    static constexpr size_t kMaxReplyBytes = 32u << 20;

private:
    using RequestList = std::vector<boost::shared_ptr<TvrRequest>>;

    // Under m_lock: starts the first pending request when a slot is free. A
    // request that cannot be started goes to dropped.
    void dispatchNext(RequestList& dropped);
    int startRequest(const boost::shared_ptr<TvrRequest>& request);
    boost::shared_ptr<TvrRequest> findActive(unsigned int id);
    boost::shared_ptr<httpengine::IHttpEngine> engine();
    // Without m_lock: tells the owners of dropped requests that they are gone.
    void releaseDropped(const RequestList& dropped);
    void bindEngine(httpengine::IHttpEngine& engine);
    void unbindEngine(httpengine::IHttpEngine& engine);

    void onRequestStarted(unsigned int id, int code, int subCode, void* userData);
    unsigned int onRequestWriteAction(unsigned int id, void* data, unsigned int size, unsigned int count, int code,
                                      int subCode, void* userData);
    unsigned int onRequestHeaderAction(unsigned int id, void* data, unsigned int size, unsigned int count, int code,
                                       int subCode, void* userData);
    void onRequestStoped(unsigned int id, int code, int subCode, void* userData);
    void onRequestErrored(unsigned int id, int code, int subCode, const httpengine::RequestDetails* details,
                          void* userData);
    void onRequestComplated(unsigned int id, int code, int subCode, const httpengine::RequestDetails* details,
                            void* userData);
    void onRequestWillRelease(unsigned int id, int code, int subCode, void* userData);

    const size_t m_maxActive = 10;
    boost::shared_ptr<httpengine::IHttpEngine> m_engine;
    std::map<unsigned int, boost::shared_ptr<TvrRequest>> m_activeRequests;
    std::deque<boost::shared_ptr<TvrRequest>> m_pendingRequests;  // oldest first
    boost::shared_ptr<CSDKMethodImpl> m_methods;
    Util::Mutex m_lock;
    Util::Mutex m_fireLock;
    // Last: goes first, running what is still queued while the rest is here.
    ReplyWorker m_replies;
};

}  // namespace tolvaren
