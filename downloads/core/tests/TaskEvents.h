/*
 * Provides shared test support: a gtest environment that owns one server process for the whole
 * program, a check for the server's byte pattern, and TaskEvents, which records a download
 * manager's notifications. TaskEvents binds seven handlers in its constructor and unbinds them in
 * its destructor. Each event handler appends to one vector under one mutex and wakes waiters
 * through a condition variable. Tests block in waitFor or waitUntil and then read back copies of
 * what was seen, while progress reports are kept apart and wake no one.
 */
#pragma once
// Test support for the download core: the development platform server for the
// whole test program, and a recorder of the task manager's events.
#include "DevPlatformProcess.h"
#include "IDownloadTaskManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dltest {

// The server, started once per test program.
class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(server().start()) << server().lastError();
    }
    void TearDown() override { server().stop(); }

    static devplatform::DevPlatformProcess& server()
    {
        // A function-local static, built on first call and shared by SetUp, TearDown and url.
        static devplatform::DevPlatformProcess instance;
        return instance;
    }
    // Joins the base address and path as plain text, so path begins with a slash, as in
    // "/files/...".
    static std::string url(const std::string& path) { return server().httpBase() + path; }
};

// Byte i of every file the server makes is i % 251.
inline bool isPattern(const std::string& bytes, size_t offset = 0)
{
    // With offset 249 the expected bytes run 249, 250, 0, 1; the first mismatch returns false, and
    // an empty string passes.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) != (offset + i) % 251)
            return false;
    return true;
}

enum class Kind { Create, Start, Delete, Pause, Error, Completed };

inline const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Create: return "create";
    case Kind::Start: return "start";
    case Kind::Delete: return "delete";
    case Kind::Pause: return "pause";
    case Kind::Error: return "error";
    case Kind::Completed: return "completed";
    }
    // Reached only for a value outside the six enumerators.
    return "?";
}

struct Event {
    Kind kind;
    uint32_t id;
    boost::shared_ptr<fd::DownloadTaskInfo> task;
    fd::DownloadState state;  // the record's state when the event fired
    std::thread::id thread;
};

// Binds to every notification of a manager and keeps what it saw.
class TaskEvents {
public:
    // Each handler is bound as a delegate on this object, so the recorder must stay where it is,
    // and its mutex member already makes it non-copyable; m_manager keeps the manager alive until
    // the destructor has unbound them.
    explicit TaskEvents(const boost::shared_ptr<fd::IDownloadTaskManager>& manager) : m_manager(manager)
    {
        m_manager->OnTaskCreateNotify += Util::MakeDelegate(this, &TaskEvents::onCreate);
        m_manager->OnTaskStartNotify += Util::MakeDelegate(this, &TaskEvents::onStart);
        m_manager->OnTaskDeleteNotify += Util::MakeDelegate(this, &TaskEvents::onDelete);
        m_manager->OnTaskPauseNotify += Util::MakeDelegate(this, &TaskEvents::onPause);
        m_manager->OnTaskErrorNotify += Util::MakeDelegate(this, &TaskEvents::onError);
        m_manager->OnTaskCompletedNotify += Util::MakeDelegate(this, &TaskEvents::onCompleted);
        m_manager->OnTaskProgressNotify += Util::MakeDelegate(this, &TaskEvents::onProgress);
    }
    ~TaskEvents()
    {
        m_manager->OnTaskCreateNotify -= Util::MakeDelegate(this, &TaskEvents::onCreate);
        m_manager->OnTaskStartNotify -= Util::MakeDelegate(this, &TaskEvents::onStart);
        m_manager->OnTaskDeleteNotify -= Util::MakeDelegate(this, &TaskEvents::onDelete);
        m_manager->OnTaskPauseNotify -= Util::MakeDelegate(this, &TaskEvents::onPause);
        m_manager->OnTaskErrorNotify -= Util::MakeDelegate(this, &TaskEvents::onError);
        m_manager->OnTaskCompletedNotify -= Util::MakeDelegate(this, &TaskEvents::onCompleted);
        m_manager->OnTaskProgressNotify -= Util::MakeDelegate(this, &TaskEvents::onProgress);
    }

    // Waits (at most 60 s) until an event of that kind for that id was seen.
    bool waitFor(Kind kind, uint32_t id, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // The predicate is checked under the lock before any wait, so an event recorded before
        // this call also counts; returns false if the limit passes first.
        return m_changed.wait_for(hold, limit, [&] { return findLocked(kind, id) != nullptr; });
    }
    // Waits until pred() holds; pred runs under the recorder's lock.
    bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // Only recorded events wake this wait, not progress reports; pred must not call count, has
        // or the other locking members, since m_lock is already held and is not recursive.
        return m_changed.wait_for(hold, limit, pred);
    }
    // Polls pred() (for changes that fire no event, such as bytes arriving).
    static bool pollUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // pred is tried before the deadline check, so a condition already true returns true even
        // with a zero limit.
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    int count(Kind kind, uint32_t id)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        int n = 0;
        for (const Event& e : m_events)
            if (e.kind == kind && e.id == id)
                ++n;
        return n;
    }
    bool has(Kind kind, uint32_t id)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return findLocked(kind, id) != nullptr;
    }
    Event first(Kind kind, uint32_t id)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const Event* e = findLocked(kind, id);
        // With no match this returns an event with a null task, so callers wait for the event or
        // check has before using task.
        return e ? *e : Event{kind, id, {}, fd::DS_QUEUED, {}};
    }
    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Returns a copy taken under the lock.
        return m_events;
    }
    int progressReports()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return static_cast<int>(m_progress.size());
    }
    std::vector<std::pair<double, double>> progress(uint32_t id)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<std::pair<double, double>> out;
        // Pairs of (total, done) for that id, in the order they arrived.
        for (const auto& p : m_progress)
            if (p.first == id)
                out.push_back(p.second);
        return out;
    }
    // Called with every event, on the thread that fires it, before it is recorded.
    std::function<void(const Event&)> hook;

private:
    // The caller must hold m_lock; the result points into m_events and is valid only while the
    // lock is held, since push_back may reallocate.
    const Event* findLocked(Kind kind, uint32_t id) const
    {
        for (const Event& e : m_events)
            if (e.kind == kind && e.id == id)
                return &e;
        return nullptr;
    }
    void record(Kind kind, unsigned int id, boost::shared_ptr<fd::DownloadTaskInfo>& task)
    {
        // The state is read now because the record's mState can change later; a null task records
        // DS_QUEUED.
        Event e{kind, id, task, task ? task->mState.load() : fd::DS_QUEUED, std::this_thread::get_id()};
        if (hook)
            hook(e);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_events.push_back(e);
        }
        m_changed.notify_all();
    }
    void onCreate(unsigned int id, boost::shared_ptr<fd::DownloadTaskInfo>& t) { record(Kind::Create, id, t); }
    void onStart(unsigned int id, boost::shared_ptr<fd::DownloadTaskInfo>& t) { record(Kind::Start, id, t); }
    void onDelete(unsigned int id, boost::shared_ptr<fd::DownloadTaskInfo>& t) { record(Kind::Delete, id, t); }
    void onPause(unsigned int id, boost::shared_ptr<fd::DownloadTaskInfo>& t) { record(Kind::Pause, id, t); }
    void onError(unsigned int id, boost::shared_ptr<fd::DownloadTaskInfo>& t) { record(Kind::Error, id, t); }
    void onCompleted(unsigned int id, boost::shared_ptr<fd::DownloadTaskInfo>& t) { record(Kind::Completed, id, t); }
    // The fourth value is ignored, and no waiter is notified.
    void onProgress(unsigned int id, double total, double done, double)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_progress.emplace_back(id, std::make_pair(total, done));
    }

    boost::shared_ptr<fd::IDownloadTaskManager> m_manager;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    std::vector<std::pair<uint32_t, std::pair<double, double>>> m_progress;
};

}  // namespace dltest
