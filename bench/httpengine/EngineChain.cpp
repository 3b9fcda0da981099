// engine_chain URL COUNT IN_FLIGHT: COUNT GETs through one HTTP engine,
// IN_FLIGHT at a time; the first ones are issued from this thread, every next one
// from the release delegate of one that ended (on the engine's driver thread), as
// the client's callers chain their requests. Exits 0 when every one succeeded.
// The counterpart of "plain_curl chain" in engine_vs_libcurl.sh; HTTPS trusts
// the CA file of the settings (the script writes them).
#include "IHttpEngine.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

class Chain {
public:
    Chain(httpengine::IHttpEngine& engine, std::string url, long count)
        : m_engine(engine), m_url(std::move(url)), m_count(count) {
        m_engine.OnWriteData += Util::MakeDelegate(this, &Chain::onWrite);
        m_engine.OnWillRelease += Util::MakeDelegate(this, &Chain::onRelease);
    }
    ~Chain() {
        m_engine.OnWriteData -= Util::MakeDelegate(this, &Chain::onWrite);
        m_engine.OnWillRelease -= Util::MakeDelegate(this, &Chain::onRelease);
    }
    bool issue() {
        if (m_issued.fetch_add(1) >= m_count)
            return false;
        unsigned int id = m_nextId.fetch_add(1);
        return m_engine.Request(&id, m_url.c_str(), nullptr, httpengine::HM_GET, nullptr, nullptr) == 0;
    }
    void wait() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_done.wait(hold, [&] { return m_ended == m_count; });
    }
    long failed() const { return m_failed.load(); }

private:
    unsigned int onWrite(unsigned int, void*, unsigned int size, unsigned int count, int, int, void*) {
        return size * count;
    }
    void onRelease(unsigned int, int code, int, void*) {
        m_failed += code != 0;
        issue();
        std::lock_guard<std::mutex> hold(m_lock);
        if (++m_ended == m_count)
            m_done.notify_all();
    }

    httpengine::IHttpEngine& m_engine;
    const std::string m_url;
    const long m_count;
    std::atomic<long> m_issued{0};
    std::atomic<unsigned int> m_nextId{1};
    std::atomic<long> m_failed{0};
    std::mutex m_lock;  // guards m_ended
    std::condition_variable m_done;
    long m_ended = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: engine_chain URL COUNT IN_FLIGHT\n");
        return 2;
    }
    const long count = std::atol(argv[2]);
    const long inFlight = std::atol(argv[3]);
    auto engine = httpengine::HttpEngineFactory::createHttpEngine();
    long failed = 0;
    {
        Chain chain(*engine, argv[1], count);
        engine->Start();
        for (long i = 0; i < inFlight && i < count; ++i)
            chain.issue();
        chain.wait();
        failed = chain.failed();
        engine->Stop();
    }
    if (failed)
        std::fprintf(stderr, "engine_chain: %ld of %ld requests failed\n", failed, count);
    return failed ? 1 : 0;
}
