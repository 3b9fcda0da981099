#include "HEDriver.h"

#include "CurlGlobal.h"
#include "TlsTrust.h"

#include "util/Log.h"
#include "util/LogMask.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <vector>

namespace httpengine {
namespace {

// How long the thread waits when nothing is live: as long as libcurl lets it
// (it has no endless wait), since a command wakes it at once
// (curl_multi_wakeup) and nothing else can give it work.
constexpr int kIdleWaitMs = std::numeric_limits<int>::max();
// Longest wait while transfers run; progress reports are checked at least this often.
constexpr int kLiveWaitMs = 250;
// Easy handles of ended transfers kept for the next ones (a new handle per
// transfer costs more than the small request it carries).
constexpr size_t kMaxSpareHandles = 16;

}  // namespace

HEDriver::HEDriver() : m_caFile(TlsTrust::curlCaFile()) {
    CurlGlobal::acquire();
    m_multi = curl_multi_init();
    if (!m_multi) {
        TVR_LOG_ERR("HttpPorter") << "HEDriver | libcurl gave no multi handle; the engine performs no transfer";
        Util::Lock hold(m_commandLock);
        m_accepting = false;
    }
}

HEDriver::~HEDriver() {
    shutdown();
    join();
    if (m_multi)
        curl_multi_cleanup(m_multi);
    CurlGlobal::release();
}

int HEDriver::queueAdd(const boost::shared_ptr<HESessionInfo>& session, int64_t maxLive) {
    {
        Util::Lock hold(m_commandLock);
        if (!m_accepting)
            return HE_REQ_FAILED;
        if (maxLive < 0 || m_liveCount.load() + m_pendingAdds >= maxLive)
            return HE_REQ_LIMIT;
        ++m_pendingAdds;
        m_commands.push_back(Command{Command::Add, session->details().id, session});
    }
    wake();
    return HE_OK;
}

void HEDriver::queueStop(unsigned int id) { push(Command{Command::Stop, id, {}}); }

void HEDriver::queueClear() { push(Command{Command::Clear, 0, {}}); }

void HEDriver::push(Command command) {
    {
        Util::Lock hold(m_commandLock);
        if (!m_accepting)
            return;
        m_commands.push_back(std::move(command));
    }
    wake();
}

void HEDriver::wake() {
    // On the driver thread (a request from a delegate) the loop looks at the
    // queue before it waits again: a wake-up through the multi handle would only
    // cost a pipe write and one more pass.
    if (m_multi && !onDriverThread())
        curl_multi_wakeup(m_multi);
}

bool HEDriver::hasCommands() {
    Util::Lock hold(m_commandLock);
    return !m_commands.empty();
}

void HEDriver::shutdown() {
    {
        Util::Lock hold(m_commandLock);
        m_accepting = false;
    }
    Util::ThreadIf::shutdown();
    wake();
}

boost::shared_ptr<HESessionInfo> HEDriver::find(unsigned int id) const {
    const auto it = m_table.find(id);
    return it == m_table.end() ? boost::shared_ptr<HESessionInfo>() : it->second;
}

void HEDriver::thread() {
    m_threadId.store(std::this_thread::get_id());
    if (!m_multi) {
        drainAfterStop();
        return;
    }
    while (!isShutdown()) {
        executeCommands();
        bool again = pass();
        int running = 0;
        curl_multi_perform(m_multi, &running);
        readCompletions();
        // What ended in this perform is reported now, not one wait later; a
        // listener that issues the next request from its callback queues it
        // without a wake-up (see wake), and the loop goes round at once for it.
        again |= pass();
        sendProgress();
        if (isShutdown())
            break;
        if (again || hasCommands())
            continue;
        curl_multi_poll(m_multi, nullptr, 0, waitMs(), nullptr);
    }
    drainAfterStop();
    releaseAll();
    for (CURL* easy : m_spareHandles)
        curl_easy_cleanup(easy);
    m_spareHandles.clear();
}

bool HEDriver::executeCommands() {
    std::deque<Command> commands;
    {
        Util::Lock hold(m_commandLock);
        commands.swap(m_commands);
    }
    for (Command& command : commands) {
        switch (command.kind) {
        case Command::Add: {
            // The table and the pending count change together, so Request never
            // sees the transfer in neither of them.
            Util::Lock hold(m_commandLock);
            // An id that is already live: the new request is dropped silently.
            m_table.emplace(command.id, command.session);
            setLiveCount();
            --m_pendingAdds;
            break;
        }
        case Command::Stop: {
            const auto it = m_table.find(command.id);
            if (it != m_table.end())
                it->second->setState(HESessionInfo::HS_STOPPING);
            break;
        }
        case Command::Clear:
            releaseAll();
            break;
        }
        setLiveCount();
    }
    return !commands.empty();
}

bool HEDriver::pass() {
    bool again = false;
    for (auto it = m_table.begin(); it != m_table.end();) {
        const boost::shared_ptr<HESessionInfo> session = it->second;
        RequestDetails& d = session->details();
        IHttpEngine* engine = session->engine();
        switch (session->state()) {
        case HESessionInfo::HS_RUNNING:
            if (!session->easy()) {
                CURL* spare = nullptr;
                if (!m_spareHandles.empty()) {
                    spare = m_spareHandles.back();
                    m_spareHandles.pop_back();
                }
                const CURLMcode added = session->setUp(m_multi, m_caFile, spare);
                if (added != CURLM_OK) {
                    TVR_LOG_WARN("HttpPorter") << "HEDriver | libcurl refused request " << d.id << " ("
                                               << static_cast<int>(added) << ")";
                    d.code = HE_ERR_TRANSPORT;
                    d.subCode = static_cast<int>(added);
                    session->setState(HESessionInfo::HS_FAILED);
                    again = true;
                } else {
                    TVR_LOG_DEBUG("HttpPorter") << "HEDriver | started " << d.id << " "
                                                << Util::LogMask::url(d.url);
                    engine->OnStarted(d.id, 0, 0, d.userData);
                    session->finishSetUp();
                }
            }
            ++it;
            break;
        case HESessionInfo::HS_STOPPING:
            engine->OnStopped(d.id, d.code, d.subCode, d.userData);
            it = release(it);
            break;
        case HESessionInfo::HS_DONE:
            session->setState(HESessionInfo::HS_REPORTING);
            [[fallthrough]];
        case HESessionInfo::HS_REPORTING:
            session->updateFigures(true);
            engine->OnCompletedDetails(d.id, d.code, d.subCode, &d, d.userData);
            engine->OnCompleted(d.id, d.code, d.subCode, d.userData);
            it = release(it);
            break;
        case HESessionInfo::HS_FAILED:
            session->updateFigures(true);
            TVR_LOG_DEBUG("HttpPorter") << "HEDriver | failed " << d.id << " code " << d.code << " sub "
                                        << d.subCode;
            engine->OnErroredDetails(d.id, d.code, d.subCode, &d, d.userData);
            engine->OnErrored(d.id, d.code, d.subCode, d.userData);
            it = release(it);
            break;
        default:
            ++it;
            break;
        }
    }
    return again;
}

void HEDriver::readCompletions() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        HESessionInfo* session = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&session));
        if (!session || session->state() != HESessionInfo::HS_RUNNING)
            continue;
        RequestDetails& d = session->details();
        if (message->data.result != CURLE_OK) {
            d.code = HE_ERR_TRANSPORT;
            // A body that did not decode made the engine abort the transfer:
            // that is the cause, not the abort.
            d.subCode = session->bodyFault() != 0 ? session->bodyFault() : static_cast<int>(message->data.result);
        } else if (d.code == HE_OK) {
            long status = 0;
            curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 400) {
                d.code = HE_ERR_HTTP_STATUS;
                d.subCode = static_cast<int>(status);
            } else if (!session->bodyComplete()) {
                TVR_LOG_WARN("HttpPorter") << "HEDriver | request " << d.id
                                           << ": the compressed body ended before its stream did";
                d.code = HE_ERR_TRANSPORT;
                d.subCode = CURLE_PARTIAL_FILE;
            }
        }
        session->setState(d.code != HE_OK ? HESessionInfo::HS_FAILED : HESessionInfo::HS_DONE);
    }
}

void HEDriver::sendProgress() {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    for (auto& entry : m_table) {
        HESessionInfo& session = *entry.second;
        if (session.state() != HESessionInfo::HS_RUNNING || !session.easy() || session.progressInterval() <= 0)
            continue;
        if (now - session.lastProgress() < session.progressInterval())
            continue;
        double total = 0, done = 0, speed = 0;
        session.progressFigures(total, done, speed);
        if (total > 0 || done > 0)
            session.engine()->OnProgress(entry.first, total, done, speed);
        session.setLastProgress(now);
    }
}

int HEDriver::waitMs() const {
    if (m_table.empty())
        return kIdleWaitMs;
    bool pending = false;
    for (const auto& entry : m_table) {
        const int32_t state = entry.second->state();
        if (state != HESessionInfo::HS_RUNNING || !entry.second->easy())
            pending = true;
    }
    if (pending)
        return 0;
    long suggested = -1;
    curl_multi_timeout(m_multi, &suggested);
    if (suggested < 0 || suggested > kLiveWaitMs)
        return kLiveWaitMs;
    return static_cast<int>(suggested);
}

HEDriver::Table::iterator HEDriver::release(Table::iterator it) {
    const boost::shared_ptr<HESessionInfo> session = it->second;
    it = m_table.erase(it);
    setLiveCount();
    if (CURL* easy = session->detach(m_multi)) {
        if (m_spareHandles.size() < kMaxSpareHandles)
            m_spareHandles.push_back(easy);
        else
            curl_easy_cleanup(easy);
    }
    const RequestDetails& d = session->details();
    session->engine()->OnWillRelease(d.id, d.code, d.subCode, d.userData);
    return it;
}

void HEDriver::releaseAll() {
    for (auto it = m_table.begin(); it != m_table.end();)
        it = release(it);
}

void HEDriver::drainAfterStop() {
    std::deque<Command> commands;
    {
        Util::Lock hold(m_commandLock);
        m_accepting = false;
        commands.swap(m_commands);
        m_pendingAdds = 0;
    }
    // Requests that were accepted but never reached the table still end with
    // their OnWillRelease, as every accepted request does.
    for (Command& command : commands) {
        if (command.kind != Command::Add || m_table.count(command.id))
            continue;
        const RequestDetails& d = command.session->details();
        command.session->engine()->OnWillRelease(d.id, d.code, d.subCode, d.userData);
    }
}

}  // namespace httpengine
