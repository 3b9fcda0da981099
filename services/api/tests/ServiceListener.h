/*
 * Records each callback from an ITolvaren service as an Outcome, filed under the task name taken
 * from its UserTaskInfo. The constructor subscribes three handlers. Each handler fills in an
 * Outcome and hands it to add, which appends it under m_lock and then wakes every waiter on
 * m_cond. The wait and query methods read the same records under that lock, and release events
 * also append to a separate ordered list.
 */
#pragma once
// Binds to the three delegates of a service object and records, per task name,
// what fired. Tests wait on it with a deadline.
#include "ITolvaren.h"
#include "tolvaren/ParsingObject.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace apitest {

// One record per callback; fields that a kind does not set keep their defaults of zero, false,
// empty or null.
struct Outcome {
    std::string kind;  // "complete", "error", "release"
    unsigned int optionId = 0;
    int code = 0;
    int subCode = 0;
    bool usable = false;
    std::string reply;
    std::string headers;
    void* context = nullptr;
};

// The struct is value-initialized and strncpy copies at most size minus one characters, so the
// name stays terminated; longer names are cut, so names sharing that prefix share one record.
inline tolvaren::UserTaskInfo Task(const std::string& name, void* context = nullptr) {
    tolvaren::UserTaskInfo task{};
    std::strncpy(task.name, name.c_str(), sizeof(task.name) - 1);
    task.context = context;
    return task;
}

class ServiceListener {
public:
    explicit ServiceListener(tolvaren::ITolvaren& service) : m_service(service) {
        m_service.OnComplete += Util::MakeDelegate(this, &ServiceListener::onComplete);
        m_service.OnError += Util::MakeDelegate(this, &ServiceListener::onError);
        m_service.OnDelegateWillRelease += Util::MakeDelegate(this, &ServiceListener::onRelease);
    }
    // Unbind only while no request can fire (after Stop, or once all are released).
    ~ServiceListener() {
        m_service.OnComplete -= Util::MakeDelegate(this, &ServiceListener::onComplete);
        m_service.OnError -= Util::MakeDelegate(this, &ServiceListener::onError);
        m_service.OnDelegateWillRelease -= Util::MakeDelegate(this, &ServiceListener::onRelease);
    }

    // Counts are cumulative and the predicate is checked before the first wait, so releases that
    // fired before this call count too; returns false if the deadline passes first.
    bool waitReleased(const std::string& task, size_t count = 1, int timeoutMs = 30000) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return countLocked(task, "release") >= count; });
    }
    // Sums matching outcomes across every task, so with two tasks each released once,
    // waitTotal("release", 2) succeeds.
    bool waitTotal(const std::string& kind, size_t count, int timeoutMs = 30000) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            size_t n = 0;
            for (const auto& entry : m_outcomes)
                for (const Outcome& o : entry.second)
                    n += o.kind == kind;
            return n >= count;
        });
    }
    // operator[] inserts an empty list for an unknown task, so the caller gets an empty vector.
    std::vector<Outcome> outcomes(const std::string& task) {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_outcomes[task];
    }
    size_t count(const std::string& task, const std::string& kind) {
        std::lock_guard<std::mutex> hold(m_lock);
        return countLocked(task, kind);
    }
    // The order in which tasks were released.
    std::vector<std::string> releaseOrder() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_releaseOrder;
    }

private:
    // Caller must already hold m_lock.
    size_t countLocked(const std::string& task, const std::string& kind) {
        size_t n = 0;
        for (const Outcome& o : m_outcomes[task])
            n += o.kind == kind;
        return n;
    }
    void add(const tolvaren::UserTaskInfo* task, Outcome o) {
        // A null task is filed under the empty name with a null context; strnlen stops at the
        // array end if the name fills it unterminated.
        const std::string name = task ? std::string(task->name, strnlen(task->name, sizeof(task->name))) : "";
        o.context = task ? task->context : nullptr;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (o.kind == "release")
                m_releaseOrder.push_back(name);
            m_outcomes[name].push_back(std::move(o));
        }
        // Notifying after the lock is released keeps woken waiters from immediately blocking on it
        // again.
        m_cond.notify_all();
    }
    void onComplete(unsigned int optionId, const char* headers, tolvaren::ParsingObject* reply,
                    const tolvaren::UserTaskInfo* task, const httpengine::RequestDetails*) {
        Outcome o;
        o.kind = "complete";
        o.optionId = optionId;
        // A null reply records usable as false and reply as empty.
        o.usable = reply && reply->isUseable();
        o.reply = reply ? reply->getOriginString() : "";
        o.headers = headers ? headers : "";
        add(task, o);
    }
    void onError(unsigned int optionId, int code, int subCode, tolvaren::ParsingObject* reply,
                 const tolvaren::UserTaskInfo* task, const httpengine::RequestDetails*) {
        Outcome o;
        o.kind = "error";
        o.optionId = optionId;
        o.code = code;
        o.subCode = subCode;
        o.usable = reply && reply->isUseable();
        o.reply = reply ? reply->getOriginString() : "";
        add(task, o);
    }
    void onRelease(unsigned int optionId, const tolvaren::UserTaskInfo* task) {
        Outcome o;
        o.kind = "release";
        o.optionId = optionId;
        add(task, o);
    }

    tolvaren::ITolvaren& m_service;
    std::mutex m_lock;  // guards the records
    std::condition_variable m_cond;
    std::map<std::string, std::vector<Outcome>> m_outcomes;
    std::vector<std::string> m_releaseOrder;
};

}  // namespace apitest
