// HTTP engine benchmarks against the development platform server over loopback.
//
// BM_EngineRoundTrip/N: N GET requests issued together (1: one at a time), each
// answered by the server's echo route; the time is from the first Request to the
// last OnWillRelease. With N = 1 the driver is idle between iterations, so the
// figure includes its wake-up: the request is set up at once, not at the next
// poll of a timer.
//
// The program points HOME and the XDG folders at a temporary folder of its own
// before the engine reads a setting, so it never touches the user's files.
#include "DevPlatformProcess.h"
#include "IHttpEngine.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace {

class Releases {
public:
    explicit Releases(httpengine::IHttpEngine& engine) : m_engine(engine) {
        m_engine.OnWriteData += Util::MakeDelegate(this, &Releases::OnWrite);
        m_engine.OnWillRelease += Util::MakeDelegate(this, &Releases::OnRelease);
    }
    ~Releases() {
        m_engine.OnWriteData -= Util::MakeDelegate(this, &Releases::OnWrite);
        m_engine.OnWillRelease -= Util::MakeDelegate(this, &Releases::OnRelease);
    }
    unsigned int OnWrite(unsigned int, void*, unsigned int size, unsigned int count, int, int, void*) {
        return size * count;
    }
    void OnRelease(unsigned int, int code, int, void*) {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_released;
        m_failed += code != 0;
        m_cond.notify_all();
    }
    void WaitFor(long count) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_cond.wait(lock, [&] { return m_released >= count; });
    }
    long failed() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_failed;
    }

private:
    httpengine::IHttpEngine& m_engine;
    std::mutex m_lock;
    std::condition_variable m_cond;
    long m_released = 0;
    long m_failed = 0;
};

// The server and the private home it writes the client's settings into; both
// end with the program (main below).
struct BenchHome {
    std::string home;
    std::unique_ptr<devplatform::DevPlatformProcess> server;
};
BenchHome& Home() {
    static BenchHome bench;
    return bench;
}

devplatform::DevPlatformProcess& Server() {
    BenchHome& bench = Home();
    if (!bench.server) {
        // A private home for the settings the test support writes.
        char pattern[] = "/tmp/tvr-bench-engine.XXXXXX";
        bench.home = mkdtemp(pattern);
        setenv("HOME", bench.home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (bench.home + "/.config").c_str(), 1);
        setenv("XDG_STATE_HOME", (bench.home + "/.state").c_str(), 1);
        bench.server = std::make_unique<devplatform::DevPlatformProcess>();
        if (!bench.server->start() || !bench.server->writeClientSettings()) {
            std::fprintf(stderr, "bench_httpengine: the server did not start\n");
            std::filesystem::remove_all(bench.home);
            std::abort();
        }
    }
    return *bench.server;
}

void BM_EngineRoundTrip(benchmark::State& state) {
    const long batch = state.range(0);
    const std::string url = Server().httpBase() + "/__dev/echo?bench=1";
    auto engine = httpengine::HttpEngineFactory::createHttpEngine();
    Releases releases(*engine);
    engine->Start();
    unsigned int nextId = 1;
    long issued = 0;
    for (auto _ : state) {
        for (long i = 0; i < batch; ++i) {
            unsigned int id = nextId++;
            engine->Request(&id, url.c_str(), nullptr, httpengine::HM_GET, nullptr, nullptr);
        }
        issued += batch;
        releases.WaitFor(issued);
    }
    engine->Stop();
    state.SetItemsProcessed(issued);
    if (releases.failed() != 0)
        state.SkipWithError("requests failed");
}
BENCHMARK(BM_EngineRoundTrip)->Arg(1)->Arg(10)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The server ends before its home goes, and nothing is left in /tmp.
    BenchHome& bench = Home();
    bench.server.reset();
    if (!bench.home.empty())
        std::filesystem::remove_all(bench.home);
    return 0;
}
