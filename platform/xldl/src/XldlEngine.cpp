/*
 * Keeps one BitTorrent session for the whole process and maps handles, counted up from 1, to the
 * seed paths the session names its tasks by. Init builds the session's arguments from settings and
 * starts a thread that lets the session update every 250 ms; the last matching UnInit stops that
 * thread, forgets every task while keeping its files, and drops the session. Each task call takes
 * m_lock and finds its session task through NameOf, so a deleted or ended handle gets 0.
 */
#include "XldlEngine.h"

#include "torrent/TorrentSession.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"
#include "util/Thread.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kLogCategory = "XLDL";

void SessionLog(int level, const char* text) {
    TVR_LOG(static_cast<Util::Log::Level>(level), kLogCategory) << "TorrentSession | " << (text ? text : "");
}

// Reads a fixed field of 260 wide characters up to its first NUL; a field with no NUL is taken
// whole, so nothing is read past the array.
std::string Text(const wchar_t (&field)[260]) {
    size_t n = 0;
    while (n < 260 && field[n] != L'\0')
        ++n;
    return Util::StringEncoding::toUtf8(std::wstring_view(field, n));
}

}  // namespace

XldlEngine& XldlEngine::Instance() {
    static XldlEngine engine;
    return engine;
}

XldlEngine::~XldlEngine() {
    Shut();
}

int XldlEngine::Init() {
    std::unique_lock<std::mutex> guard(m_lock);
    // Later calls only count; each needs a matching UnInit before the session goes.
    if (m_initCount > 0) {
        ++m_initCount;
        return 1;
    }
    const std::wstring resume = Util::FilePathUtil::GetAppDataUsersPath() + L"download_cache/.xldl/";
    Util::FilePathUtil::CreatePath(resume);
    std::vector<std::string> args{"-m", Util::StringEncoding::toUtf8(resume)};
    if (Util::Settings::GetInt("BtPeerDiscovery", 1) != 0) {
        args.push_back("-H");
        args.push_back("-X");
    }
    const std::string address = Util::Settings::Get("BtListenAddress");
    if (!address.empty()) {
        args.push_back("-i");
        args.push_back(address);
    }
    int port = Util::Settings::GetInt("XldlListenPort", 0);
    if (port < 0 || port > 65535)
        port = 0;
    try {
        m_session = std::make_unique<libtorrent::TorrentSession>(args, &SessionLog, nullptr, port);
        m_session->set_print_debug(false);
    } catch (const std::exception& e) {
        TVR_LOG_ERR(kLogCategory) << "XL_Init | no session: " << e.what();
        // The count stays 0, so the engine stays unstarted and the next Init tries again.
        return 0;
    }
    m_initCount = 1;
    m_stopService = false;
    m_service = Util::startThread([this] { Serve(); });
    return 1;
}

int XldlEngine::UnInit() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_initCount == 0)
            return 0;
        // Only the call that brings the count to zero shuts down. Shut runs outside the lock
        // because it joins the service thread, which must take m_lock again to leave its wait.
        if (--m_initCount > 0)
            return 1;
    }
    Shut();
    return 1;
}

void XldlEngine::Shut() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopService = true;
    }
    m_wake.notify_all();
    if (m_service.joinable())
        m_service.join();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_session) {
        // Each live task is forgotten with its files kept, the same way DeleteTask forgets one.
        for (const auto& task : m_tasks)
            m_session->del(task.second, false, false);
        m_session.reset();
    }
    m_tasks.clear();
    m_initCount = 0;
}

void XldlEngine::Serve() {
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_stopService) {
        if (m_session)
            m_session->update();
        // The predicate makes the wait return at once when the flag was set before waiting, so
        // Shut's notify cannot be missed; the lock is held during every update.
        m_wake.wait_for(guard, std::chrono::milliseconds(250), [this] { return m_stopService; });
    }
}

std::string XldlEngine::NameOf(XL_TASK_HANDLE task) const {
    auto it = m_tasks.find(reinterpret_cast<uintptr_t>(task));
    return it == m_tasks.end() ? std::string() : it->second;
}

XL_TASK_HANDLE XldlEngine::CreateBTTask(const XlBtTaskRecord* record) {
    if (!record)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_session)
        return nullptr;
    const std::string seed = Text(record->seedPath);
    const std::string folder = Text(record->saveFolder);
    if (seed.empty() || folder.empty() || !m_session->add(seed, folder, true))
        return nullptr;
    // Handles are never reused, so a deleted handle never comes to name a later task.
    const uintptr_t handle = m_nextHandle++;
    m_tasks[handle] = seed;
    return reinterpret_cast<XL_TASK_HANDLE>(handle);
}

int XldlEngine::StartTask(XL_TASK_HANDLE task) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string name = NameOf(task);
    return !name.empty() && m_session && m_session->resume(name) ? 1 : 0;
}

int XldlEngine::StopTask(XL_TASK_HANDLE task) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string name = NameOf(task);
    return !name.empty() && m_session && m_session->pause(name) ? 1 : 0;
}

int XldlEngine::DeleteTask(XL_TASK_HANDLE task) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string name = NameOf(task);
    if (name.empty() || !m_session)
        return 0;
    m_session->del(name, false, false);
    m_tasks.erase(reinterpret_cast<uintptr_t>(task));
    return 1;
}

int XldlEngine::DelBTTempFile(const XlBtTaskRecord* record) {
    if (!record)
        return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_session)
        return 0;
    const std::string seed = Text(record->seedPath);
    const std::string folder = Text(record->saveFolder);
    // An empty seed or folder is refused, and so is a relative folder, before any file is deleted.
    if (seed.empty() || folder.empty() || !std::filesystem::path(folder).is_absolute())
        return 0;
    // A live handle for this seed is dropped, since its session task goes below; the loop stops at
    // the first match.
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if (it->second == seed) {
            m_tasks.erase(it);
            break;
        }
    }
    // The session knows which files the seed describes: add the task stopped,
    // then remove it with its files.
    m_session->del(seed, true, true);
    // The first del, whose result is ignored, clears any task of this seed so that the add can
    // succeed. A seed that does not parse fails the add and gives 0 with nothing deleted.
    if (!m_session->add(seed, folder, true) || !m_session->del(seed, true, true))
        return 0;
    std::error_code ec;
    std::filesystem::remove(folder, ec);  // only when it is left empty
    return 1;
}

int XldlEngine::QueryBTBaseInfo(XL_TASK_HANDLE task, int32_t* status, int64_t* total, int64_t* done,
                                int64_t* transferred, int64_t* extra) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string name = NameOf(task);
    libtorrent::TorrentStatus st;
    if (name.empty() || !m_session || !m_session->get_status(name, st))
        return 0;
    // The checks run in the order error, finished, paused. A paused task with an error reports
    // XL_BT_STATUS_FAILED, and a finished one that is also paused reports XL_BT_STATUS_FINISHED.
    int32_t code = XL_BT_STATUS_DOWNLOADING;
    if (!st.error.empty())
        code = XL_BT_STATUS_FAILED;
    else if (st.state == libtorrent::TorrentStatus::Finished)
        code = XL_BT_STATUS_FINISHED;
    else if (st.paused)
        code = XL_BT_STATUS_PAUSED;
    // Each output is written only when its pointer is non-null, so any of them may be null.
    if (status)
        *status = code;
    if (total)
        *total = st.total;
    if (done)
        *done = st.done;
    if (transferred)
        *transferred = st.total_download;
    if (extra)
        *extra = st.total_upload;
    return 1;
}
