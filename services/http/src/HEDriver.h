#pragma once
// The driver of one engine: a thread that owns a libcurl multi handle and the
// table of live transfers, takes the commands that API threads queue, moves the
// transfers and fires every delegate of the engine.
//
// Threads: queueAdd, queueStop, queueClear and shutdown may be called from any
// thread (they take the command lock and wake the driver at once); find runs on
// the driver thread only (from inside a delegate). Commands are taken whole: a
// wake-up drains everything that is queued.
#include "HESessionInfo.h"

#include "util/Thread.h"

#include <curl/curl.h>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <thread>
#include <string>
#include <vector>

namespace httpengine {

class HEDriver : public Util::ThreadIf {
public:
    HEDriver();
    // Stops and joins the thread. Never on the driver thread itself.
    ~HEDriver() override;

    // Queues a new transfer. HE_OK; HE_REQ_FAILED once the driver stops (or never
    // had a multi handle); HE_REQ_LIMIT when the live transfers plus the queued
    // ones reach maxLive (a negative maxLive refuses everything).
    int queueAdd(const boost::shared_ptr<HESessionInfo>& session, int64_t maxLive);
    void queueStop(unsigned int id);
    void queueClear();
    // Raises the stop flag and wakes the thread; requests are refused from now on.
    void shutdown() override;

    // Driver thread only: the live transfer with that id, empty when none.
    boost::shared_ptr<HESessionInfo> find(unsigned int id) const;
    bool onDriverThread() const { return std::this_thread::get_id() == m_threadId.load(); }

protected:
    void thread() override;

private:
    struct Command {
        enum Kind { Add, Stop, Clear } kind;
        unsigned int id;
        boost::shared_ptr<HESessionInfo> session;  // Add only
    };
    using Table = std::map<unsigned int, boost::shared_ptr<HESessionInfo>>;

    void push(Command command);
    void wake();
    // Takes every queued command and executes it. True when one was taken.
    bool executeCommands();
    bool hasCommands();
    // One pass over the table in id order: sets new transfers up and reports and
    // releases ended ones. True when some entry needs another pass at once.
    bool pass();
    void readCompletions();
    void sendProgress();
    int waitMs() const;
    // Takes the transfer out of the table, frees its handle and fires
    // OnWillRelease (the live count already excludes it then, so a listener may
    // issue the next request at once).
    Table::iterator release(Table::iterator it);
    void releaseAll();
    // After the loop: refuses further requests and releases what is still queued.
    void drainAfterStop();
    void setLiveCount() { m_liveCount.store(static_cast<int>(m_table.size())); }

    CURLM* m_multi = nullptr;  // made with the driver, freed after the thread ends
    // The settings' extra CA file when the engine was made: one read of the
    // settings an engine, not one a request.
    const std::string m_caFile;
    Table m_table;             // driver thread only
    std::vector<CURL*> m_spareHandles;  // driver thread only: reset handles for the next transfers
    std::atomic<int> m_liveCount{0};
    std::atomic<std::thread::id> m_threadId{};

    // m_commandLock guards m_commands, m_pendingAdds and m_accepting.
    Util::Mutex m_commandLock;
    std::deque<Command> m_commands;
    int m_pendingAdds = 0;  // Add commands queued and not yet executed
    bool m_accepting = true;
};

}  // namespace httpengine
