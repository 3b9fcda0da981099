/*
 * Records each delegate call of one engine as an Event in arrival order, under one mutex, so that
 * a test on its own thread can wait for and read what the engine's thread reported. Bytes of
 * headers and body and the details of an ending are stored per request id before their event is
 * added, so a waiter that sees the event also finds the data. After each event every waiter is
 * woken and checks its count again. Hooks and writeShare let a test act inside a delegate or
 * change what a delegate hands back to the engine.
 */
#pragma once
// A listener that binds to every delegate of an engine and records what fired,
// in order, per request id. Tests wait on it with a deadline.
#include "IHttpEngine.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace enginetest {

// One delegate call as recorded: code and subCode are filled only by delegates that pass them,
// total and done only by "progress"; the rest stay 0.
struct Event {
    std::string kind;  // "started", "header", "write", "read", "progress", "erroredDetails", "errored",
                       // "completedDetails", "completed", "stopped", "willRelease"
    unsigned int id = 0;
    int code = 0;
    int subCode = 0;
    double total = 0;
    double done = 0;
};

class EngineRecorder {
public:
    // Binds all eleven delegates at once. The engine is held by reference, so it must outlive the
    // recorder, whose destructor unbinds from it again.
    explicit EngineRecorder(httpengine::IHttpEngine& engine) : m_engine(engine) {
        m_engine.OnReadData += Util::MakeDelegate(this, &EngineRecorder::onRead);
        m_engine.OnWriteData += Util::MakeDelegate(this, &EngineRecorder::onWrite);
        m_engine.OnHeaderData += Util::MakeDelegate(this, &EngineRecorder::onHeader);
        m_engine.OnStarted += Util::MakeDelegate(this, &EngineRecorder::onStarted);
        m_engine.OnErrored += Util::MakeDelegate(this, &EngineRecorder::onErrored);
        m_engine.OnCompleted += Util::MakeDelegate(this, &EngineRecorder::onCompleted);
        m_engine.OnStopped += Util::MakeDelegate(this, &EngineRecorder::onStopped);
        m_engine.OnWillRelease += Util::MakeDelegate(this, &EngineRecorder::onWillRelease);
        m_engine.OnErroredDetails += Util::MakeDelegate(this, &EngineRecorder::onErroredDetails);
        m_engine.OnCompletedDetails += Util::MakeDelegate(this, &EngineRecorder::onCompletedDetails);
        m_engine.OnProgress += Util::MakeDelegate(this, &EngineRecorder::onProgress);
    }
    // Runs unbind even when the owner already called it, as the fixture does.
    ~EngineRecorder() { unbind(); }

    // Each removal builds its delegate from this object and the same method the constructor used,
    // so a delegate added there needs its matching line here.
    void unbind() {
        m_engine.OnReadData -= Util::MakeDelegate(this, &EngineRecorder::onRead);
        m_engine.OnWriteData -= Util::MakeDelegate(this, &EngineRecorder::onWrite);
        m_engine.OnHeaderData -= Util::MakeDelegate(this, &EngineRecorder::onHeader);
        m_engine.OnStarted -= Util::MakeDelegate(this, &EngineRecorder::onStarted);
        m_engine.OnErrored -= Util::MakeDelegate(this, &EngineRecorder::onErrored);
        m_engine.OnCompleted -= Util::MakeDelegate(this, &EngineRecorder::onCompleted);
        m_engine.OnStopped -= Util::MakeDelegate(this, &EngineRecorder::onStopped);
        m_engine.OnWillRelease -= Util::MakeDelegate(this, &EngineRecorder::onWillRelease);
        m_engine.OnErroredDetails -= Util::MakeDelegate(this, &EngineRecorder::onErroredDetails);
        m_engine.OnCompletedDetails -= Util::MakeDelegate(this, &EngineRecorder::onCompletedDetails);
        m_engine.OnProgress -= Util::MakeDelegate(this, &EngineRecorder::onProgress);
    }

    // Hooks, set before the requests: run on the driver thread inside the delegate.
    std::function<void(unsigned int id)> onStartedHook;
    // Called from the two details delegates before their details are stored and before their event
    // is added, without m_lock held, so it may call back into the engine or the recorder.
    std::function<void(unsigned int id, const httpengine::RequestDetails&)> onEndedHook;
    // Its result goes back to the engine as the number of bytes put in buffer; with no hook onRead
    // supplies 0 bytes.
    std::function<unsigned int(unsigned int id, void* buffer, unsigned int bytes)> readHook;
    // Runs after each body piece was recorded.
    std::function<void(unsigned int id)> writeHook;
    // The share of each body piece the write listener takes (1.0: all of it).
    double writeShare = 1.0;

    // Waits until at least atLeast events of that kind (of that id; 0: of any id)
    // were recorded, or the deadline passes.
    bool waitCount(const std::string& kind, unsigned int id, size_t atLeast, int timeoutMs = 30000) {
        // wait_for checks the predicate under m_lock each time it wakes; false means the timeout
        // ran out first, e.g. waitCount("write", 1, 1) fails if no body piece of request 1 came
        // within 30 s.
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return countLocked(kind, id) >= atLeast; });
    }
    // A release is the last delegate a request gets in these tests, so this waits for the whole
    // request to end.
    bool waitReleased(unsigned int id, int timeoutMs = 30000) { return waitCount("willRelease", id, 1, timeoutMs); }
    // Counts over every id: waitStarted(4) holds once any four requests, or one request four
    // times, fired OnStarted.
    bool waitStarted(size_t count, int timeoutMs = 30000) { return waitCount("started", 0, count, timeoutMs); }

    // Kinds of the events of one request, in order, with repeated data events folded
    // into one ("header", "write").
    std::vector<std::string> sequence(unsigned int id) {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<std::string> out;
        for (const Event& e : m_events) {
            if (e.id != id)
                continue;
            // Only a repeat right after the same kind is folded: header, header, write, write,
            // completed gives header, write, completed, while header, write, header stays three
            // entries.
            if (!out.empty() && out.back() == e.kind && (e.kind == "header" || e.kind == "write" ||
                                                          e.kind == "read" || e.kind == "progress"))
                continue;
            out.push_back(e.kind);
        }
        return out;
    }
    // With the default id 0 the events of every request are counted.
    size_t count(const std::string& kind, unsigned int id = 0) {
        std::lock_guard<std::mutex> hold(m_lock);
        return countLocked(kind, id);
    }
    // Copies, in recording order, of every request's events of that kind.
    std::vector<Event> events(const std::string& kind) {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<Event> out;
        for (const Event& e : m_events)
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }
    // The last ending ("errored" or "completed") of a request.
    Event ending(unsigned int id) {
        std::lock_guard<std::mutex> hold(m_lock);
        Event found;
        for (const Event& e : m_events)
            if (e.id == id && (e.kind == "errored" || e.kind == "completed" || e.kind == "stopped"))
                found = e;
        return found;
    }
    std::string body(unsigned int id) {
        std::lock_guard<std::mutex> hold(m_lock);
        // operator[] adds an empty entry for an id never seen, so an unknown request gives an
        // empty string; headers and details behave alike.
        return m_bodies[id];
    }
    std::string headers(unsigned int id) {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_headers[id];
    }
    httpengine::RequestDetails details(unsigned int id) {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_details[id];
    }
    // Codes that the body pieces of a request came with.
    std::vector<std::pair<int, int>> pieceCodes(unsigned int id) {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_pieceCodes[id];
    }

private:
    // The caller must hold m_lock; id 0 matches every id, so events of a request whose id is 0
    // cannot be counted apart.
    size_t countLocked(const std::string& kind, unsigned int id) const {
        size_t n = 0;
        for (const Event& e : m_events)
            if (e.kind == kind && (id == 0 || e.id == id))
                ++n;
        return n;
    }
    // The lock is let go before notify_all, so woken waiters do not block again on a mutex still
    // held here.
    void add(Event e) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_events.push_back(std::move(e));
        }
        m_cond.notify_all();
    }

    // The event is added before readHook runs, so "read" is counted even when the hook supplies
    // nothing.
    unsigned int onRead(unsigned int id, void* buffer, unsigned int size, unsigned int count, int, int, void*) {
        add(Event{"read", id});
        return readHook ? readHook(id, buffer, size * count) : 0;
    }
    unsigned int onWrite(unsigned int id, void* buffer, unsigned int size, unsigned int count, int code,
                         int subCode, void*) {
        const unsigned int bytes = size * count;
        // With writeShare 0.5 and a piece of 5000 bytes, 2500 are kept and returned; a return
        // below the bytes offered is how a test makes the engine fail the transfer.
        const unsigned int taken = writeShare >= 1.0 ? bytes : static_cast<unsigned int>(bytes * writeShare);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // Only the taken bytes reach the body; the piece's codes are stored before the event
            // so a waiter on "write" finds them.
            m_bodies[id].append(static_cast<const char*>(buffer), taken);
            m_pieceCodes[id].emplace_back(code, subCode);
        }
        add(Event{"write", id, code, subCode});
        // Runs after the event was added, so a waiter may see the write before this hook has
        // finished.
        if (writeHook)
            writeHook(id);
        return taken;
    }
    unsigned int onHeader(unsigned int id, void* buffer, unsigned int size, unsigned int count, int, int, void*) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_headers[id].append(static_cast<const char*>(buffer), size * count);
        }
        add(Event{"header", id});
        // Header bytes are always taken whole.
        return size * count;
    }
    void onStarted(unsigned int id, int code, int subCode, void*) {
        // The hook runs before "started" is added, so waitStarted returns only after the request
        // options it sets were given to the engine.
        if (onStartedHook)
            onStartedHook(id);
        add(Event{"started", id, code, subCode});
    }
    void onErrored(unsigned int id, int code, int subCode, void*) { add(Event{"errored", id, code, subCode}); }
    void onCompleted(unsigned int id, int code, int subCode, void*) { add(Event{"completed", id, code, subCode}); }
    void onStopped(unsigned int id, int code, int subCode, void*) { add(Event{"stopped", id, code, subCode}); }
    void onWillRelease(unsigned int id, int code, int subCode, void*) {
        add(Event{"willRelease", id, code, subCode});
    }
    void onErroredDetails(unsigned int id, int code, int subCode, const httpengine::RequestDetails* d, void*) {
        record(id, d);
        add(Event{"erroredDetails", id, code, subCode});
    }
    void onCompletedDetails(unsigned int id, int code, int subCode, const httpengine::RequestDetails* d, void*) {
        record(id, d);
        add(Event{"completedDetails", id, code, subCode});
    }
    void onProgress(unsigned int id, double total, double done, double) {
        Event e{"progress", id};
        e.total = total;
        e.done = done;
        add(e);
    }
    // A null d leaves the last stored details of that id unchanged and skips the hook.
    void record(unsigned int id, const httpengine::RequestDetails* d) {
        if (onEndedHook && d)
            onEndedHook(id, *d);
        std::lock_guard<std::mutex> hold(m_lock);
        if (d)
            m_details[id] = *d;
    }

    // Held by reference; the engine must outlive the recorder.
    httpengine::IHttpEngine& m_engine;
    std::mutex m_lock;  // guards everything below
    // Signalled by add after every new event; waitCount waits on it.
    std::condition_variable m_cond;
    std::vector<Event> m_events;
    // Per id, only the bytes onWrite took, so with writeShare below 1 a body is shorter than what
    // was sent.
    std::map<unsigned int, std::string> m_bodies;
    std::map<unsigned int, std::string> m_headers;
    std::map<unsigned int, httpengine::RequestDetails> m_details;
    std::map<unsigned int, std::vector<std::pair<int, int>>> m_pieceCodes;
};

}  // namespace enginetest
