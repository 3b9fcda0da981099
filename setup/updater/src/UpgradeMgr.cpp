#include "UpgradeMgr.h"

#include "NetworkProbe.h"
#include "UpdateWindowSink.h"
#include "host/FileMd5.h"
#include "host/UpdateReadiness.h"
#include "process/ProcessSpawner.h"
#include "setup/InstalledFiles.h"
#include "setup/ProcessCloser.h"
#include "setup/StagedSwap.h"
#include "setup/SwapLock.h"
#include "unzip/UnzipAll.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"
#include "util/System.h"
#include "util/WholeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwctype>
#include <memory>
#include <utility>

namespace {

constexpr const char* kLog = "TolvarenUpdate";
using httpengine::IHttpEngine;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Utf8(const std::wstring& text) { return Util::StringEncoding::toUtf8(text); }

// A text that came from a package (its entry names) as one log line: control
// bytes and the backslash become "\xNN", so that a name cannot end the line and
// forge the next one.
std::string Escaped(const std::string& text) {
    static const char* const hex = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || byte == '\\') {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

std::wstring WithoutTrailingSlash(std::wstring path) {
    while (path.size() > 1 && path.back() == L'/')
        path.pop_back();
    return path;
}

// How long the updater waits for the installation's lock: a program's start
// holds it for a moment; a set-up program at work holds it far longer, and the
// update then waits for a later start.
constexpr int kSwapLockWaitMs = 2000;

}  // namespace

CUpgradeMgr::CUpgradeMgr(Options options) : m_options(std::move(options)) {
    m_engine = m_options.makeEngine ? m_options.makeEngine() : httpengine::HttpEngineFactory::createHttpEngine();
    if (m_engine) {
        m_engine->Start();
        BindEngine(true);
    } else {
        TVR_LOG_ERR(kLog) << "CUpgradeMgr | no HTTP engine; nothing can be downloaded.";
    }
    Touch();
}

CUpgradeMgr::~CUpgradeMgr() {
    {
        std::lock_guard<std::mutex> hold(m_stopLock);
        m_stopping = true;
    }
    m_stopCv.notify_all();
    // The watch and retry threads use the engine: they end before it goes. No
    // new one starts once m_stopping is set.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> hold(m_stopLock);
        threads.swap(m_threads);
    }
    for (std::thread& thread : threads)
        if (thread.joinable())
            thread.join();
    if (m_engine) {
        BindEngine(false);
        m_engine->Stop();
        m_engine.reset();
    }
    ClosePackageFile();
}

void CUpgradeMgr::BindEngine(bool bind) {
    IHttpEngine& e = *m_engine;
    auto ignored = std::make_pair(this, &CUpgradeMgr::OnDataIgnored);
    auto write = std::make_pair(this, &CUpgradeMgr::onTaskReportWrite);
    auto started = std::make_pair(this, &CUpgradeMgr::onTaskReportStarted);
    auto errored = std::make_pair(this, &CUpgradeMgr::onTaskReportErrored);
    auto progress = std::make_pair(this, &CUpgradeMgr::onTaskReportProgress);
    auto completed = std::make_pair(this, &CUpgradeMgr::onTaskReportComplated);
    auto nothing = std::make_pair(this, &CUpgradeMgr::OnNothing);
    if (bind) {
        e.OnReadData += ignored;
        e.OnHeaderData += ignored;
        e.OnWriteData += write;
        e.OnStarted += started;
        e.OnErrored += errored;
        e.OnProgress += progress;
        e.OnCompleted += completed;
        e.OnStopped += nothing;
        e.OnWillRelease += nothing;
    } else {
        e.OnReadData -= ignored;
        e.OnHeaderData -= ignored;
        e.OnWriteData -= write;
        e.OnStarted -= started;
        e.OnErrored -= errored;
        e.OnProgress -= progress;
        e.OnCompleted -= completed;
        e.OnStopped -= nothing;
        e.OnWillRelease -= nothing;
    }
}

int64_t CUpgradeMgr::ParseFileSize(const std::wstring& text) {
    int64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            break;
        if (value > (INT64_MAX - 9) / 10)
            return 0;  // no size a package can have
        value = value * 10 + (c - L'0');
    }
    return value;
}

void CUpgradeMgr::Touch() { m_lastActivityMs.store(NowMs()); }

void CUpgradeMgr::End(int code) {
    if (m_ended.exchange(true))
        return;
    TVR_LOG_INFO(kLog) << "CUpgradeMgr::End | Tvr upgrader end (" << code << ").";
    if (m_options.endProcess)
        m_options.endProcess(code);
}

bool CUpgradeMgr::Wait(std::chrono::milliseconds d) {
    if (m_options.wait) {
        m_options.wait(d);
        std::lock_guard<std::mutex> hold(m_stopLock);
        return !m_stopping;
    }
    std::unique_lock<std::mutex> hold(m_stopLock);
    return !m_stopCv.wait_for(hold, d, [this] { return m_stopping; });
}

void CUpgradeMgr::Init(const std::wstring& commandLineFolder) {
    const std::string root =
        m_options.installRoot.empty() ? Utf8(m_paths.InstallRoot()) : m_options.installRoot;
    // An earlier run killed in the middle of its swap left a journal: the
    // installation is made whole again (old files back, or the committed swap
    // finished) before anything else looks at it.
    // Only in an installation of ours: a journal planted in the home or a
    // system folder must not move anything there. A swap whose owner still runs
    // (it holds the lock) is left alone.
    std::string undoWhy;
    std::unique_ptr<setup::SwapLock> lock;
    if (!setup::IsDeletableInstallation(root))
        TVR_LOG_WARN(kLog) << "CUpgradeMgr::Init | " << Escaped(root) << " is no installation of ours; nothing is recovered there.";
    else if (setup::SwapLock::Acquire(root, kSwapLockWaitMs, lock, &undoWhy) != setup::SwapLock::Result::Acquired)
        TVR_LOG_WARN(kLog) << "CUpgradeMgr::Init | the installation is not checked now: " << Escaped(undoWhy);
    else if (setup::StagedSwap::Recover(*lock, &undoWhy) == setup::StagedSwap::Recovery::Failed)
        TVR_LOG_ERR(kLog) << "CUpgradeMgr::Init | an interrupted update could not be undone: " << Escaped(undoWhy);
    lock.reset();
    const std::wstring folder = m_paths.UpgradeFolder();
    if (WithoutTrailingSlash(commandLineFolder) != WithoutTrailingSlash(folder))
        TVR_LOG_WARN(kLog) << "CUpgradeMgr::Init | the command line names " << commandLineFolder
                           << "; only the user's upgrade folder " << folder << " is used.";
    Util::FilePathUtil::CreatePath(folder);
    if (!UpgradeManifest::Load(folder, m_info)) {
        TVR_LOG_ERR(kLog) << "CUpgradeMgr::Init | Load UpdateConfigFile Failed!";
        End(0);
        return;
    }
    m_fileSize = ParseFileSize(m_info.FileSize);
    m_packagePath = m_paths.Package(m_info.Url);
    // Every windowed type is handed over by a client that then closes. A silent
    // one runs beside the client: the host closes for it only when it found the
    // update ready and its package here, and then this run applies it and closes
    // the client itself (a refusal here means the host refused it as well).
    m_clientCloses = std::wstring(m_info.UpdateType) != L"Silence";
    // The host made the same check before it handed over; this one also covers
    // the main window's hand-over and a manifest changed in between.
    const UpdateReadiness::Verdict verdict = UpdateReadiness::Check(m_info, UpdateReadiness::Gather(root, m_info.MD5));
    if (verdict != UpdateReadiness::Verdict::Ready) {
        TVR_LOG_ERR(kLog) << "CUpgradeMgr::Init | refused: " << UpdateReadiness::Reason(verdict) << " ("
                          << std::wstring(m_info.UpdateType) << ", " << std::wstring(m_info.Url) << ", " << root
                          << ").";
        GiveUp(UpdateReadiness::UserText(verdict));
        return;
    }
    if (std::wstring(m_info.UpdateType) != L"Silence") {
        CreateWindow();
        return;
    }
    m_silent = true;
    if (m_options.startNetworkWatch) {
        std::lock_guard<std::mutex> hold(m_stopLock);
        m_threads.emplace_back(&CUpgradeMgr::NetworkWatch, this);
    }
    if (Util::WinFile::IsFileExists(m_packagePath) && PackageMatches()) {
        ApplyPackage();
        return;
    }
    if (BeginDownload(m_info.Url))
        TVR_LOG_DEBUG(kLog) << "CUpgradeMgr::Init | download silence patch";
}

bool CUpgradeMgr::PackageMatches() const { return CheckFileMd5(m_packagePath, m_info.MD5) == 1; }

bool CUpgradeMgr::DownloadMatches() {
    switch (std::exchange(m_digest, Digest::None)) {
    case Digest::Streaming:
        return Md5TextMatches(m_packageMd5.Finish(), m_info.MD5);
    case Digest::Broken:
        return false;
    case Digest::None:
        break;
    }
    // A completion without a start: whatever the file holds.
    return PackageMatches();
}

bool CUpgradeMgr::PackageIsArchive() const {
    const std::string path = Utf8(m_packagePath);
    // Non-blocking: a FIFO in the package's place reads nothing, at once.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char magic[4] = {};
    const bool zip = read(fd, magic, sizeof magic) == 4 && std::memcmp(magic, "PK\x03\x04", 4) == 0;
    close(fd);
    return zip;
}

void CUpgradeMgr::ApplyPackage() {
    // Init refused any installation without our install marker.
    const std::wstring root = m_options.installRoot.empty() ? m_paths.InstallRoot()
                                                            : Util::StringEncoding::fromUtf8(m_options.installRoot);
    std::string why;
    // Taken before the client is closed: while another set-up program changes
    // the installation, the update waits for a later start and the client is
    // that program's to start again.
    std::unique_ptr<setup::SwapLock> lock;
    if (setup::SwapLock::Acquire(Utf8(WithoutTrailingSlash(root)), kSwapLockWaitMs, lock, &why) !=
        setup::SwapLock::Result::Acquired) {
        TVR_LOG_ERR(kLog) << "CUpgradeMgr::ApplyPackage | not applied now: " << Escaped(why);
        End(0);
        return;
    }
    const std::string client = Utf8(m_paths.ClientProgram());
    if (!setup::ProcessCloser::CloseAllByProgram(client))
        TVR_LOG_WARN(kLog) << "CUpgradeMgr::ApplyPackage | the client could not be closed; unpacking all the same.";
    std::wstring note;
    bool packageFault = false;
    const std::wstring folder = m_paths.UpgradeFolder();
    if (UnzipAll(m_packagePath, WithoutTrailingSlash(root) + L"/", &why, lock.get(), &packageFault) == 1) {
        TVR_LOG_DEBUG(kLog) << "CUpgradeMgr::ApplyPackage | UnCompress  Successful!";
        // The platform may go on offering what the client now has: the host does
        // not hand this package over again to this installation as it now is.
        if (!UpdateReadiness::Remember(folder, m_info.MD5, UpdateReadiness::Outcome::Applied,
                                       UpdateReadiness::InstallationStamp(Utf8(WithoutTrailingSlash(root)))))
            TVR_LOG_WARN(kLog) << "CUpgradeMgr::ApplyPackage | the applied package could not be noted.";
    } else {
        TVR_LOG_ERR(kLog) << "CUpgradeMgr::ApplyPackage | UnCompress Failed! " << Escaped(why);
        note = L"更新失败！更新包无法解压，托瓦伦仍是原来的版本。";
        // A package that fails by its own bytes fails every time: it is never
        // handed over again. One that failed for want of space is tried again.
        if (packageFault && !UpdateReadiness::Remember(folder, m_info.MD5, UpdateReadiness::Outcome::Refused))
            TVR_LOG_WARN(kLog) << "CUpgradeMgr::ApplyPackage | the refused package could not be noted.";
    }
    UpgradePaths::DeleteFile(m_packagePath);
    UpgradePaths::DeleteFile(m_paths.Manifest());
    // The client's start takes the lock for its own check.
    lock.reset();
    StartClientAgain(note);
    End(0);
}

void CUpgradeMgr::ApplyPackageInBackground() {
    std::lock_guard<std::mutex> hold(m_stopLock);
    if (m_stopping)
        return;
    m_threads.emplace_back([this] { ApplyPackage(); });
}

void CUpgradeMgr::GiveUp(const std::wstring& note) {
    UpgradePaths::DeleteFile(m_paths.Manifest());
    // A package refused here is never used: nothing of it stays behind.
    if (!m_packagePath.empty())
        UpgradePaths::DeleteFile(m_packagePath);
    StartClientAgain(note);
    End(0);
}

void CUpgradeMgr::StartClientAgain(const std::wstring& note) {
    if (!note.empty() && !UpdateReadiness::LeaveNotice(m_paths.UpgradeFolder(), note))
        TVR_LOG_ERR(kLog) << "CUpgradeMgr::StartClientAgain | the note for the client could not be written.";
    // The client's start asks whether an updater runs; it must find none.
    if (!m_lockReleased.exchange(true) && m_options.releaseLock)
        m_options.releaseLock();
    if (m_options.startClient) {
        if (!m_options.startClient())
            TVR_LOG_ERR(kLog) << "CUpgradeMgr::StartClientAgain | Start tvr exe failed.";
        return;
    }
    const std::string client = Utf8(m_paths.ClientProgram());
    const std::vector<pid_t> running = setup::ProcessCloser::FindByProgram(client);
    if (running.empty()) {
        StartClient(client);
        return;
    }
    if (!m_clientCloses)
        return;  // it runs beside a silent download: the note waits for its next start
    // The client that handed over is still closing (a run that refuses ends long
    // before it): it is started again once it has ended. The wait runs on a
    // thread of the controller's, so that no window or engine thread stands
    // still; the destructor, and so the run's end, waits for it.
    TVR_LOG_INFO(kLog) << "CUpgradeMgr::StartClientAgain | the client is still closing; it starts again once it ended.";
    auto startAfterEnd = [this, client, running] {
        if (!setup::ProcessCloser::WaitForEnd(running, kClientEndWaitMs)) {
            TVR_LOG_ERR(kLog) << "CUpgradeMgr::StartClientAgain | the client did not end within " << kClientEndWaitMs
                              << " ms; it is not started again.";
            return;
        }
        // Another copy the user started meanwhile is the client: no second one.
        if (setup::ProcessCloser::FindByProgram(client).empty())
            StartClient(client);
    };
    std::unique_lock<std::mutex> hold(m_stopLock);
    if (!m_stopping) {
        m_threads.emplace_back(startAfterEnd);
        return;
    }
    hold.unlock();
    startAfterEnd();  // the controller is going: the wait is the caller's
}

void CUpgradeMgr::StartClient(const std::string& client) {
    std::string why;
    if (Platform::ProcessSpawner::Spawn(client, {Utf8(UpdateReadiness::kRestartSwitch)}, true, &why) < 0)
        TVR_LOG_ERR(kLog) << "CUpgradeMgr::StartClientAgain | Start tvr exe failed. " << why;
}

void CUpgradeMgr::CreateWindow() {
    if (!m_window.load() && m_options.makeWindow) {
        const std::wstring type = m_info.UpdateType;
        if (type == L"Force")
            TVR_LOG_DEBUG(kLog) << "CUpgradeMgr::createWindow | ForceUpdate to Download Setup.exe";
        else if (type == L"Upgrade")
            TVR_LOG_DEBUG(kLog) << "CUpgradeMgr::createWindow | AutoCheckUpdate";
        else if (type == L"ManualUpdate")
            TVR_LOG_DEBUG(kLog) << "CUpgradeMgr::createWindow | ManualCheckUpdate";
        // A manual update's window starts the download while it is made; it is
        // known to the controller from then on (BeginDownload).
        IUpdateWindowSink* made = m_options.makeWindow(*this, m_info);
        m_window.store(made);
    }
    if (!m_window.load()) {
        TVR_LOG_ERR(kLog) << "CUpgradeMgr::createWindow | no update window.";
        GiveUp(L"更新失败！更新窗口无法显示，本次未更新。");
    }
}

bool CUpgradeMgr::BeginDownload(const std::wstring& url, IUpdateWindowSink* window) {
    if (window)
        m_window.store(window);
    if (!UpdateReadiness::IsHttpsUrl(url)) {
        TVR_LOG_ERR(kLog) << "CUpgradeMgr::BeginDownload | refused a package address that is not HTTPS: " << url;
        if (m_silent)
            End(0);
        return false;
    }
    unsigned id = kPackageRequestId;
    const std::string address = Utf8(url);
    m_downloaded.store(0);
    const int rc = m_engine ? m_engine->Request(&id, address.c_str(), nullptr, httpengine::HM_GET, nullptr, nullptr)
                            : httpengine::HE_REQ_FAILED;
    if (rc != httpengine::HE_OK) {
        TVR_LOG_ERR(kLog) << "CUpgradeMgr::BeginDownload | start task error id:" << kPackageRequestId;
        // A silent run has nobody to wait for it.
        if (m_silent)
            End(0);
        return false;
    }
    Touch();
    TVR_LOG_DEBUG(kLog) << "CUpgradeMgr::BeginDownload | start download file:" << address;
    return true;
}

unsigned CUpgradeMgr::OnDataIgnored(unsigned, void*, unsigned size, unsigned count, int, int, void*) {
    Touch();
    return size * count;
}

void CUpgradeMgr::ClosePackageFile() {
    if (m_packageFd >= 0) {
        close(m_packageFd);
        m_packageFd = -1;
    }
}

void CUpgradeMgr::onTaskReportStarted(unsigned id, int code, int subCode, void*) {
    Touch();
    TVR_LOG_INFO(kLog) << "CUpgradeMgr::onTaskReportStarted | Start request task, requestId: " << id
                       << " | errorCode: " << code << " | subErrorCode: " << subCode;
    if (id != kPackageRequestId)
        return;
    ClosePackageFile();
    // File names are UTF-8 bytes here: no process locale is set (setlocale from
    // this thread would race with the user-interface thread).
    m_engine->SetRequestOption(id, httpengine::RO_LOW_SPEED_TIME, m_options.lowSpeedSeconds);
    const std::string path = Utf8(m_packagePath);
    // Never through a link someone left in the upgrade folder, and never
    // waiting on a FIFO there (this is the engine's thread).
    int error = 0;
    m_packageFd = Util::WholeFile::OpenForWriting(path, O_CREAT | O_TRUNC, 0600, nullptr, &error).release();
    // Every transfer writes the package from its first byte: its digest starts afresh.
    m_packageMd5.Restart();
    m_digest = m_packageFd >= 0 ? Digest::Streaming : Digest::Broken;
    if (m_packageFd < 0)
        TVR_LOG_ERR(kLog) << "CUpgradeMgr::onTaskReportStarted | cannot write " << path << ": "
                          << (error ? std::strerror(error) : "not a regular file");
}

unsigned CUpgradeMgr::onTaskReportWrite(unsigned id, void* data, unsigned size, unsigned count, int code, int,
                                        void*) {
    Touch();
    const unsigned n = size * count;
    if (id != kPackageRequestId)
        return n;
    if (m_packageFd >= 0) {
        const char* bytes = static_cast<const char*>(data);
        size_t left = n;
        while (left > 0) {
            const ssize_t w = write(m_packageFd, bytes, left);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                // The rest is dropped; the MD5 check then fails and the retry rules apply.
                TVR_LOG_ERR(kLog) << "CUpgradeMgr::onTaskReportWrite | write failed: " << std::strerror(errno);
                ClosePackageFile();
                m_digest = Digest::Broken;
                break;
            }
            bytes += w;
            left -= static_cast<size_t>(w);
        }
        // The digest takes a copy of the bytes now in the file (hashed on its own thread).
        if (m_digest == Digest::Streaming)
            m_packageMd5.Add(data, n);
    }
    uint64_t downloaded = m_downloaded.fetch_add(n) + n;
    if (IUpdateWindowSink* window = m_window.load()) {
        if (m_redownloadDisplay.load()) {
            downloaded = static_cast<uint64_t>(0.991 * static_cast<double>(m_fileSize));
            m_downloaded.store(downloaded);
        }
        window->PostProgress(downloaded, static_cast<uint64_t>(m_fileSize < 0 ? 0 : m_fileSize));
    }
    (void)code;
    return n;
}

void CUpgradeMgr::onTaskReportProgress(unsigned id, double total, double done, double speed) {
    Touch();
    TVR_LOG_DEBUG(kLog) << "CUpgradeMgr::onTaskReportProgress | total: " << total << "| complated :" << done
                        << "| speed :" << speed;
}

void CUpgradeMgr::OnNothing(unsigned, int, int, void*) {}

void CUpgradeMgr::onTaskReportComplated(unsigned id, int code, int subCode, void*) {
    Touch();
    TVR_LOG_INFO(kLog) << "CUpgradeMgr::onTaskReportComplated | Request task complete with requestId: " << id
                       << " | ErrCode:" << code << " | subErrorCode:" << subCode;
    if (id != kPackageRequestId || m_ended.load())
        return;
    ClosePackageFile();
    const bool matches = DownloadMatches();
    if (IUpdateWindowSink* window = m_window.load()) {
        UpgradePaths::DeleteFile(m_paths.Manifest());
        if (matches) {
            m_redownloadDisplay.store(false);
            window->PostDownloadDone();
        } else if (m_md5Retries.load() == 0) {
            m_md5Retries.fetch_add(1);
            m_redownloadDisplay.store(true);
            BeginDownload(m_info.Url);
        } else {
            UpgradePaths::DeleteFile(m_packagePath);
            StartClientAgain(L"更新失败！下载的更新包校验不通过，本次未更新。");
            window->PostGiveUp();
        }
        return;
    }
    if (matches) {
        // The next start of the client finds the package and hands over to us again.
        End(0);
    } else if (m_md5Retries.load() < kMaxSilentMd5Retries) {
        m_md5Retries.fetch_add(1);
        TVR_LOG_WARN(kLog) << "CUpgradeMgr::onTaskReportComplated | MD5 mismatch; downloading again.";
        BeginDownload(m_info.Url);
    } else {
        TVR_LOG_ERR(kLog) << "CUpgradeMgr::onTaskReportComplated | MD5 mismatch after every retry; giving up.";
        UpgradePaths::DeleteFile(m_packagePath);
        UpgradePaths::DeleteFile(m_paths.Manifest());
        End(0);
    }
}

void CUpgradeMgr::onTaskReportErrored(unsigned id, int code, int subCode, void*) {
    Touch();
    TVR_LOG_INFO(kLog) << "CUpgradeMgr::onTaskReportErrored | Request task failed with requestId:" << id
                       << " | ErrCode:" << code << " | subErrorCode:" << subCode;
    if (id != kPackageRequestId || m_ended.load())
        return;
    ClosePackageFile();
    if (IUpdateWindowSink* window = m_window.load()) {
        window->PostDownloadFailed();
        return;
    }
    if (!m_networkDown.load()) {
        // The network was up: the error is the server's or the package's; not retried.
        End(0);
        return;
    }
    if (m_errorRetries.load() < kMaxErrorRetries) {
        m_errorRetries.fetch_add(1);
        const std::wstring url = m_info.Url;
        std::lock_guard<std::mutex> hold(m_stopLock);
        if (!m_stopping)
            m_threads.emplace_back([this, url] {
                if (Wait(kErrorRetryWait))
                    BeginDownload(url);
            });
        return;
    }
    UpgradePaths::DeleteFile(m_paths.Manifest());
    End(0);
}

void CUpgradeMgr::WatchNetworkOnce() {
    TVR_LOG_DEBUG(kLog) << "CUpgradeMgr::IfNetworkAlive | 检测网络状况：IfNetworkAlive";
    const bool alive = m_options.networkAlive ? m_options.networkAlive() : HasDefaultRoute();
    if (alive) {
        m_networkDown.store(false);
        m_errorRetries.store(0);
    } else {
        TVR_LOG_DEBUG(kLog) << "CUpgradeMgr::IfNetworkAlive | 不在线";
        m_networkDown.store(true);
    }
}

void CUpgradeMgr::NetworkWatch() {
    do {
        WatchNetworkOnce();
        // A silent run that hears nothing from its download for this long is stuck:
        // it ends rather than hold the updater's lock.
        if (NowMs() - m_lastActivityMs.load() > m_options.silentIdleLimit.count()) {
            TVR_LOG_ERR(kLog) << "CUpgradeMgr::NetworkWatch | no progress for too long; ending.";
            End(0);
            return;
        }
    } while (Wait(m_options.probeInterval));
}
