#pragma once
// The engine behind httpengine::IHttpEngine (see IHttpEngine.h for the contract).
//
// Threads: Start, Stop, Shutdown and SetOption run on the thread that owns the
// engine; Request and Cancel on any thread; SetRequestOption, GetInfo and
// GetRequestDetails on the driver thread only, from inside a delegate (called
// elsewhere they do nothing).
#include "IHttpEngine.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace httpengine {

class HEDriver;

class HEEngineImpl : public IHttpEngine {
public:
    HEEngineImpl();
    // Stops the driver when Stop was not called. Never on the driver thread.
    ~HEEngineImpl() override;

    void Start() override;
    void Stop() override;
    void Shutdown() override;
    int Request(unsigned int* id, const char* url, const char* postData, HttpMethod method, const char* extra,
                void* userData) override;
    int Cancel(unsigned int id) override;
    int SetOption(int type, const void* value, unsigned int size, int flag) override;
    intptr_t GetOption(int type, unsigned int size) override;
    int SetRequestOption(unsigned int id, int option, ...) override;
    intptr_t GetInfo(unsigned int id, int type, unsigned int size) override;
    // The record of the live transfer id; empty when there is none.
    virtual boost::shared_ptr<RequestDetails> GetRequestDetails(unsigned int id);

    // The default request id of a URL: h = h * 31 + c over its bytes taken as
    // signed chars, in 32-bit arithmetic; 0 for an empty URL.
    static uint32_t HashUrl(const char* url);

private:
    std::atomic<int64_t> m_maxSessions{10};
    boost::shared_ptr<HEDriver> m_driver;  // set once by Start, kept until destruction
    std::mutex m_proxyLock;                // guards m_proxy (copied by Request on any thread)
    ProxySettings m_proxy;
    std::atomic<uint32_t> m_proxyAuth{0};
};

}  // namespace httpengine
