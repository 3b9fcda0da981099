// Throughput of the message queue: producer threads push a batch of messages
// while one thread (the user-interface thread's role) dispatches them one at a
// time, as the host's idle step does. The baseline is the simplest queue that
// does the same work: a std::mutex, a std::deque of heap records, one pop per
// dispatch and a virtual callback. msgqueue_pairs.sh runs the two alternately
// in pairs and reports the median ratio.
#include <benchmark/benchmark.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "comm/MsgQueue.h"

namespace {

constexpr int kBatch = 200000;  // messages per iteration, split among the producers

std::atomic<long> g_released{0};

void CountRelease(uint32_t, void*&, void*&, void*&, void*&, bool queued, void*) {
    if (!queued)
        g_released.fetch_add(1, std::memory_order_relaxed);
}

class Sink : public IAPP_msgqueue::IMsgCallBack {
public:
    void OnMsg(const IAPP_msgqueue::TMSGDATA* msg) override {
        sum += reinterpret_cast<intptr_t>(msg->param1);
        ++count;
    }
    intptr_t sum = 0;
    long count = 0;
};

template <class PushFn, class DrainFn>
void RunBatch(int producers, PushFn push, DrainFn drainOne, const long& dispatched, long target) {
    std::vector<std::thread> threads;
    const int each = kBatch / producers;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < each; ++i)
                push(p, i);
        });
    while (dispatched < target)
        if (!drainOne())
            std::this_thread::yield();
    for (auto& t : threads)
        t.join();
}

void BM_MsgQueue(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    IAPP_msgqueue::CMsgQueue queue;
    Sink sink;
    queue.AddCallBack(&sink);
    long target = 0;
    for (auto _ : state) {
        target += (kBatch / producers) * producers;
        RunBatch(
            producers,
            [&](int p, int i) {
                queue.Push(901, reinterpret_cast<void*>(intptr_t{p}), reinterpret_cast<void*>(intptr_t{i}), nullptr,
                           nullptr, &CountRelease, nullptr, 4);
            },
            [&] {
                const long before = sink.count;
                queue.CallMsgQueue(1);
                return sink.count != before;
            },
            sink.count, target);
    }
    state.SetItemsProcessed(sink.count);
    benchmark::DoNotOptimize(sink.sum);
    if (g_released.exchange(0) != sink.count)
        state.SkipWithError("a message was not released exactly once");
}

// The baseline: records on the heap, a mutex, a deque, a virtual callback.
struct Record {
    uint32_t hcode;
    intptr_t param0, param1;
};

class PlainQueue {
public:
    void Push(Record* r) {
        std::lock_guard<std::mutex> g(m_lock);
        m_queue.push_back(r);
    }
    Record* Pop() {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_queue.empty())
            return nullptr;
        Record* r = m_queue.front();
        m_queue.pop_front();
        return r;
    }

private:
    std::mutex m_lock;
    std::deque<Record*> m_queue;
};

class PlainCallback {
public:
    virtual ~PlainCallback() = default;
    virtual void OnMsg(const Record* r) = 0;
};

class PlainSink final : public PlainCallback {
public:
    void OnMsg(const Record* r) override {
        sum += r->param1;
        ++count;
    }
    intptr_t sum = 0;
    long count = 0;
};

void BM_PlainMutexDeque(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    PlainQueue queue;
    PlainSink sink;
    PlainCallback* callback = &sink;
    benchmark::DoNotOptimize(callback);
    long target = 0;
    for (auto _ : state) {
        target += (kBatch / producers) * producers;
        RunBatch(
            producers, [&](int p, int i) { queue.Push(new Record{901, p, i}); },
            [&] {
                Record* r = queue.Pop();
                if (!r)
                    return false;
                callback->OnMsg(r);
                delete r;
                return true;
            },
            sink.count, target);
    }
    state.SetItemsProcessed(sink.count);
    benchmark::DoNotOptimize(sink.sum);
}

BENCHMARK(BM_MsgQueue)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMutexDeque)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
