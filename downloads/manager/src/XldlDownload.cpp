/*
 * Runs the vendor-engine BitTorrent tasks on a worker thread. Start loads and initialises the
 * library on the calling thread, then starts the thread. Run executes queued commands against the
 * library and polls every held task, reporting progress through the shared reporter until asked to
 * stop; CleanUp then releases the tasks and the library. Folders are remembered only for tasks
 * that started, which limits file deletion to those tasks.
 */
#include "XldlDownload.h"

#include "XldlWrapper.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <cstring>
#include <ctime>
#include <exception>

namespace {

constexpr const char* kLogCategory = "DOWNLOADMGR";

}  // namespace

CXldlDownload::CXldlDownload(CDownloadReporter& reporter) : m_reporter(reporter) {}

CXldlDownload::~CXldlDownload() {
    StopThread();
    m_wrapper.reset();
}

bool CXldlDownload::Start() {
    if (HasThread())
        return false;
    const std::string library =
        Util::StringEncoding::toUtf8(Util::FilePathUtil::GetExeDirFilePath(Util::StringEncoding::fromUtf8(kLibraryName)));
    auto wrapper = std::make_unique<CXldlWrapper>();
    if (!wrapper->Load(library)) {
        TVR_LOG_ERR(kLogCategory) << "CXldlDownload::Start | " << wrapper->Error();
        return false;
    }
    // The wrapper is kept only after XL_Init succeeds. If the thread cannot start, the
    // initialisation is undone and the library released.
    if (!wrapper->Init()()) {
        TVR_LOG_ERR(kLogCategory) << "CXldlDownload::Start | XL_Init failed";
        return false;
    }
    m_wrapper = std::move(wrapper);
    if (!StartThread()) {
        m_wrapper->UnInit()();
        m_wrapper.reset();
        return false;
    }
    return true;
}

int CXldlDownload::Stop() {
    return StopThread() ? 1 : 0;
}

ENUM_DOWNLOAD_STATUS CXldlDownload::MapStatus(int32_t status, bool* flag) {
    *flag = false;
    switch (status) {
    case XL_BT_STATUS_DOWNLOADING:
        return DOWNLOAD_STATUS_DOWNLOADING;
    // A paused task has no report status of its own, so it is reported as unknown with the flag
    // set.
    case XL_BT_STATUS_PAUSED:
        *flag = true;
        return DOWNLOAD_STATUS_UNKNOWN;
    case XL_BT_STATUS_FINISHED:
        return DOWNLOAD_STATUS_FINISHED;
    case XL_BT_STATUS_FAILED:
        return DOWNLOAD_STATUS_FAILED;
    default:
        return DOWNLOAD_STATUS_UNKNOWN;
    }
}

void CXldlDownload::Fill(XlBtTaskRecord& record, const std::wstring& seed, const std::wstring& folder) {
    // Zeroing first and copying one character fewer than each array holds leaves both strings
    // terminated; a longer string is cut short.
    std::memset(&record, 0, sizeof record);
    seed.copy(record.seedPath, std::size(record.seedPath) - 1);
    folder.copy(record.saveFolder, std::size(record.saveFolder) - 1);
}

std::list<CXldlDownload::Task>::iterator CXldlDownload::Find(const std::wstring& seed) {
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it)
        if (seed == it->record.seedPath)
            return it;
    return m_tasks.end();
}

void CXldlDownload::Run() {
    while (!IsStopping()) {
        try {
            // Queued commands run before the poll; an exception from either is logged and the loop
            // goes on.
            m_queue.TakeFront([this](const DownloadCommand& command) { Execute(command); });
            Poll();
        } catch (const std::exception& e) {
            TVR_LOG_ERR(kLogCategory) << "CXldlDownload::Run | " << e.what();
        }
        SleepPass();
    }
    CleanUp();
}

void CXldlDownload::Execute(const DownloadCommand& command) {
    const std::string name = CommandText(command.name);
    const std::string path = CommandText(command.path);
    const std::wstring seed = Util::StringEncoding::mbcsToUnicode(name.c_str());
    const std::wstring folder = Util::StringEncoding::mbcsToUnicode(path.c_str());
    switch (command.op) {
    case DOWNLOAD_CMD_ADD: {
        // A second add of the same seed is ignored, and the first task keeps its folder.
        if (Find(seed) != m_tasks.end())
            break;
        Task task;
        Fill(task.record, seed, folder);
        task.handle = m_wrapper->CreateBTTask()(&task.record);
        if (task.handle && m_wrapper->StartTask()(task.handle)) {
            m_tasks.push_back(task);
            // Only a started task's folder is remembered, so a failed add never allows its files
            // to be deleted later.
            m_folders.Remember(name, path);
        } else {
            if (task.handle)
                m_wrapper->DeleteTask()(task.handle);
            TVR_LOG_ERR(kLogCategory) << "CXldlDownload::Execute | cannot create or start a task for " << name;
            m_reporter.Report(name, 0, 0, 0.0, 0, false, DOWNLOAD_STATUS_FAILED);
        }
        break;
    }
    case DOWNLOAD_CMD_DELETE:
    case DOWNLOAD_CMD_DELETE_FILES: {
        auto it = Find(seed);
        if (it != m_tasks.end()) {
            // The task is dropped only when both stop and delete succeed; otherwise it stays held
            // and is still polled.
            if (m_wrapper->StopTask()(it->handle) && m_wrapper->DeleteTask()(it->handle))
                m_tasks.erase(it);
            else
                TVR_LOG_ERR(kLogCategory) << "CXldlDownload::Execute | cannot delete the task of " << name;
        }
        if (command.op != DOWNLOAD_CMD_DELETE_FILES)
            break;
        // Only the files of a task this engine added, in the folder it was added
        // with, inside its download root.
        std::string why;
        if (!m_folders.MayDeleteFrom(name, path, &why)) {
            TVR_LOG_WARN(kLogCategory) << "CXldlDownload::Execute | files of " << name << " not deleted: " << why;
        } else if (Find(seed) == m_tasks.end()) {
            XlBtTaskRecord record;
            Fill(record, seed, folder);
            m_wrapper->DelBTTempFile()(&record);
        }
        break;
    }
    default:
        break;
    }
}

void CXldlDownload::Poll() {
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        int32_t status = 0;
        int64_t total = 0;
        int64_t done = 0;
        int64_t transferred = 0;
        int64_t extra = 0;
        if (!m_wrapper->QueryBTBaseInfo()(it->handle, &status, &total, &done, &transferred, &extra)) {
            ++it;
            continue;
        }
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        const int64_t elapsed = now - it->lastPoll;
        it->lastPoll = now;
        // Example: 1 MiB received at the last poll, 3 MiB now, 2 seconds later gives (3145728 -
        // 1048576) / 1024 = 2048 kilobytes, a speed of 1024 per second. At the first poll lastPoll
        // is 0, so elapsed is the whole time since 1970 and the speed is near zero.
        const uint64_t kilobytes = (static_cast<uint64_t>(transferred) - it->lastTransferred) / 1024;
        it->lastTransferred = static_cast<uint64_t>(transferred);
        // Two polls within one second: keep the last speed rather than divide by zero.
        if (elapsed > 0)
            it->lastSpeed = static_cast<double>(kilobytes) / static_cast<double>(elapsed);
        // A done of 512 out of a total of 2048 gives 25; a total of 0 reports 1 instead of
        // dividing by zero.
        const int percent = total != 0 ? static_cast<int>(done * 100 / total) : 1;
        bool flag = false;
        const ENUM_DOWNLOAD_STATUS mapped = MapStatus(status, &flag);
        m_reporter.Report(Util::StringEncoding::unicodeToMbcs(it->record.seedPath), total, done, it->lastSpeed, percent,
                          flag, mapped);
        // A finished or failed task is dropped after its report. If stopping or deleting it fails,
        // it stays and is reported again in the next pass.
        if ((status == XL_BT_STATUS_FINISHED || status == XL_BT_STATUS_FAILED) &&
            m_wrapper->StopTask()(it->handle) && m_wrapper->DeleteTask()(it->handle)) {
            it = m_tasks.erase(it);
        } else {
            ++it;
        }
    }
}

void CXldlDownload::CleanUp() {
    // A task whose stop fails is not deleted. The list is cleared either way, and any commands
    // still queued are dropped before the library is uninitialised and unloaded.
    for (Task& task : m_tasks)
        if (m_wrapper->StopTask()(task.handle))
            m_wrapper->DeleteTask()(task.handle);
    m_tasks.clear();
    m_queue.Clear();
    m_wrapper->UnInit()();
    m_wrapper.reset();
}
