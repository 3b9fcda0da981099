/*
 * Implements the engine's API over one HEDriver. Start makes the driver and runs it. Request
 * builds a session from the URL, a copy of the proxy settings and the auth value, and queues it.
 * Cancel queues a stop or a clear. The per-request calls look the transfer up in the driver's
 * table, and only on the driver thread. Options sit in atomics or under m_proxyLock, so Request
 * can read them from any thread.
 */
#include "HEEngineImpl.h"

#include "HEDriver.h"
#include "HESessionInfo.h"

#include "util/Log.h"

#include <boost/make_shared.hpp>

#include <cstdarg>

namespace httpengine {

boost::shared_ptr<IHttpEngine> HttpEngineFactory::createHttpEngine() {
    return boost::make_shared<HEEngineImpl>();
}

HEEngineImpl::HEEngineImpl() = default;

HEEngineImpl::~HEEngineImpl() {
    // The driver fires this object's delegates: it must be gone before they are.
    m_driver.reset();
}

void HEEngineImpl::Start() {
    // A second Start is ignored. Stop does not clear m_driver, so after Stop, Start does not make
    // a new driver.
    if (m_driver) {
        TVR_LOG_WARN("HttpPorter") << "HEEngineImpl::Start | the engine was started already";
        return;
    }
    m_driver = boost::make_shared<HEDriver>();
    m_driver->run();
}

void HEEngineImpl::Stop() {
    if (!m_driver)
        return;
    m_driver->shutdown();
    // join waits until the driver thread has returned, so no delegate fires from it once Stop is
    // done.
    m_driver->join();
}

void HEEngineImpl::Shutdown() {
    // Only raises the stop flag and wakes the thread; it does not wait for it.
    if (m_driver)
        m_driver->shutdown();
}

uint32_t HEEngineImpl::HashUrl(const char* url) {
    uint32_t h = 0;
    // Each byte is taken as a signed char, so bytes above 127 add negative values, and the result
    // wraps modulo 2^32. For example, "ab" gives 97 * 31 + 98 = 3105. A null URL gives 0.
    for (const char* p = url; p && *p; ++p)
        h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return h;
}

int HEEngineImpl::Request(unsigned int* id, const char* url, const char* postData, HttpMethod method,
                          const char* extra, void* userData) {
    if (!url || !m_driver)
        return HE_REQ_FAILED;
    unsigned int requestId = id ? *id : 0;
    // Two requests for the same URL without an explicit id get the same id, and the driver's table
    // keeps only the first.
    if (requestId == 0)
        requestId = HashUrl(url);
    ProxySettings proxy;
    {
        std::lock_guard<std::mutex> hold(m_proxyLock);
        // The session keeps this copy, so a later SetOption changes only later requests.
        proxy = m_proxy;
    }
    auto details = boost::make_shared<RequestDetails>(requestId, method, url, postData, extra, userData);
    auto session = boost::make_shared<HESessionInfo>(details, this, proxy, m_proxyAuth.load());
    const int result = m_driver->queueAdd(session, m_maxSessions.load());
    // The id is written back only when the request was queued.
    if (result == HE_OK && id)
        *id = requestId;
    return result;
}

int HEEngineImpl::Cancel(unsigned int id) {
    if (m_driver) {
        if (id != 0)
            m_driver->queueStop(id);
        else
            m_driver->queueClear();
    }
    // Returns -1 in every case; whether anything was stopped is not reported.
    return -1;
}

int HEEngineImpl::SetOption(int type, const void* value, unsigned int size, int /*flag*/) {
    if (!value)
        return -1;
    switch (type) {
    case EO_PROXY:
        // The size must match exactly; any other size leaves the option unchanged.
        if (size == sizeof(ProxySettings)) {
            std::lock_guard<std::mutex> hold(m_proxyLock);
            m_proxy = *static_cast<const ProxySettings*>(value);
        }
        break;
    case EO_MAX_SESSIONS:
        if (size == sizeof(int32_t))
            m_maxSessions.store(*static_cast<const int32_t*>(value));
        break;
    case EO_PROXY_AUTH:
        if (size == sizeof(uint32_t))
            m_proxyAuth.store(*static_cast<const uint32_t*>(value));
        break;
    default:
        break;
    }
    return -1;
}

intptr_t HEEngineImpl::GetOption(int type, unsigned int size) {
    switch (type) {
    case EO_PROXY:
        // Returns the address of the engine's own settings, not a copy, and 0 when the size does
        // not match.
        return size == sizeof(ProxySettings) ? reinterpret_cast<intptr_t>(&m_proxy) : 0;
    case EO_MAX_SESSIONS:
        return static_cast<intptr_t>(m_maxSessions.load());
    case EO_PROXY_AUTH:
        return static_cast<intptr_t>(m_proxyAuth.load());
    default:
        return 0;
    }
}

int HEEngineImpl::SetRequestOption(unsigned int id, int option, ...) {
    if (!m_driver)
        return -1;
    // The session table belongs to the driver thread, so calls from any other thread are refused.
    if (!m_driver->onDriverThread()) {
        TVR_LOG_ERR("HttpPorter") << "HEEngineImpl::SetRequestOption | called outside the driver thread, ignored";
        return -1;
    }
    const boost::shared_ptr<HESessionInfo> session = m_driver->find(id);
    if (!session)
        return -1;
    va_list args;
    va_start(args, option);
    // The remaining arguments go to setOption, which reads them according to the option.
    session->setOption(option, args);
    va_end(args);
    return -1;
}

intptr_t HEEngineImpl::GetInfo(unsigned int id, int type, unsigned int /*size*/) {
    // Returns 0 when there is no driver, when called on the wrong thread, or when the id is
    // unknown, the same value as for an unknown type.
    if (!m_driver || !m_driver->onDriverThread())
        return 0;
    const boost::shared_ptr<HESessionInfo> session = m_driver->find(id);
    return session ? session->info(type) : 0;
}

boost::shared_ptr<RequestDetails> HEEngineImpl::GetRequestDetails(unsigned int id) {
    if (!m_driver || !m_driver->onDriverThread())
        return boost::shared_ptr<RequestDetails>();
    const boost::shared_ptr<HESessionInfo> session = m_driver->find(id);
    return session ? session->detailsPtr() : boost::shared_ptr<RequestDetails>();
}

}  // namespace httpengine
