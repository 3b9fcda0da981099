#pragma once
// CUpgradeMgr: the updater's controller. It reads the update manifest from the
// user's upgrade folder, refuses what it must not act on (the same check the host
// makes before it hands over, host/UpdateReadiness.h), downloads the package it
// names over the HTTP engine, checks its MD5 and then applies it in place (close
// the client, unpack over the installation, start the client): the silent type
// always, a windowed type when its package is an update archive (zip). A windowed
// type's set-up program is handed to the update window, which starts it. A run
// that refuses or fails after the client closed starts the client again, with a
// note its next start shows.
//
// Threads: Init, CreateWindow and the destructor run on the user-interface
// thread; the engine's notifications arrive on its driver thread; the network
// watch (silent type), the retry after a download error and the wait for a
// closing client run on threads of their own, which the destructor stops (the
// bounded wait runs to its end) and joins; the package's digest is taken
// on a thread of its own as well (PackageDigest). Flags and counters shared
// between them are atomics. The controller never ends the process itself: it
// asks Options::endProcess, which lets the message loop return.
#include "IHttpEngine.h"
#include "PackageDigest.h"
#include "UpgradePaths.h"
#include "host/UpgradeManifest.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class IUpdateWindowSink;

class CUpgradeMgr {
public:
    struct Options {
        // Makes the HTTP engine (default: the engine library's factory).
        std::function<boost::shared_ptr<httpengine::IHttpEngine>()> makeEngine;
        // Whether the machine is online (default: a default route exists).
        std::function<bool()> networkAlive;
        // Waits before a retry or the next probe (default: a wait the destructor
        // cuts short). Tests pass a clock of their own.
        std::function<void(std::chrono::milliseconds)> wait;
        // Ends the run with an exit code; required. Called at most once.
        std::function<void(int)> endProcess;
        // Makes and shows the update window for the windowed types; null leaves them
        // without a window (they then start the client again and end).
        std::function<IUpdateWindowSink*(CUpgradeMgr&, const UpdateInfo&)> makeWindow;
        // The installation the package unpacks into (default: the program
        // folder's parent).
        std::string installRoot;
        // Gives up the updater's single-instance lock, so that the client started
        // again does not find an updater running (default: nothing to give up).
        // Called once, on the thread that starts the client.
        std::function<void()> releaseLock;
        // Starts the client again unless it runs (default: the program folder's
        // TVR, detached); true when it runs afterwards.
        std::function<bool()> startClient;
        bool startNetworkWatch = true;
        std::chrono::milliseconds probeInterval{3000};
        // A silent run with no engine notification for this long ends.
        std::chrono::milliseconds silentIdleLimit{std::chrono::minutes(3)};
        // A transfer below 1 byte/s for this long fails.
        int lowSpeedSeconds = 60;
    };

    static constexpr unsigned kPackageRequestId = 2;
    static constexpr int kMaxSilentMd5Retries = 3;
    static constexpr int kMaxErrorRetries = 3;
    static constexpr std::chrono::milliseconds kErrorRetryWait{2000};
    // How long a run that gives up waits for the client that handed it over to end.
    static constexpr int kClientEndWaitMs = 30000;

    explicit CUpgradeMgr(Options options);
    ~CUpgradeMgr();
    CUpgradeMgr(const CUpgradeMgr&) = delete;
    CUpgradeMgr& operator=(const CUpgradeMgr&) = delete;

    // Reads the manifest (from the user's upgrade folder; commandLineFolder is only
    // compared and logged) and runs its type's flow.
    void Init(const std::wstring& commandLineFolder);
    // Starts the package download from an HTTPS url; true when the engine took it.
    // window: the update window that follows this download, known to the
    // controller before the first notification can come (null: the one it has).
    bool BeginDownload(const std::wstring& url, IUpdateWindowSink* window = nullptr);
    // Closes the client, unpacks the downloaded package over the installation,
    // deletes package and manifest and starts the client again, then ends the run.
    // User-interface thread, or the thread that ends the run.
    void ApplyPackage();
    // ApplyPackage on a thread of the controller's own (joined by the
    // destructor), so that the update window stays on screen and painted while
    // the client closes and the package unpacks. User-interface thread.
    void ApplyPackageInBackground();
    // True when the downloaded package is an update archive (zip) rather than a
    // set-up program: a windowed update then applies it as the silent one does.
    bool PackageIsArchive() const;
    // Leaves the user a note (shown by the client's next start, empty: none),
    // gives up the lock and starts the client again unless it runs. A client
    // that handed this run over and is still closing is waited for (at most
    // kClientEndWaitMs, on a thread of the controller's that the destructor
    // joins) and then started again. Any thread.
    void StartClientAgain(const std::wstring& note);
    // One probe of the network watch (the watch thread calls it between waits).
    void WatchNetworkOnce();

    const UpdateInfo& Info() const { return m_info; }
    const UpgradePaths& Paths() const { return m_paths; }
    int64_t FileSize() const { return m_fileSize; }
    bool NetworkDown() const { return m_networkDown.load(); }
    int ErrorRetries() const { return m_errorRetries.load(); }
    int Md5Retries() const { return m_md5Retries.load(); }

    // FileSize's leading decimal digits as a 64-bit size (0 for no number).
    static int64_t ParseFileSize(const std::wstring& text);

private:
    // Engine notifications (driver thread).
    unsigned OnDataIgnored(unsigned id, void* data, unsigned size, unsigned count, int code, int subCode, void* user);
    unsigned onTaskReportWrite(unsigned id, void* data, unsigned size, unsigned count, int code, int subCode,
                               void* user);
    void onTaskReportStarted(unsigned id, int code, int subCode, void* user);
    void onTaskReportErrored(unsigned id, int code, int subCode, void* user);
    void onTaskReportProgress(unsigned id, double total, double done, double speed);
    void onTaskReportComplated(unsigned id, int code, int subCode, void* user);
    void OnNothing(unsigned id, int code, int subCode, void* user);

    void BindEngine(bool bind);
    void CreateWindow();
    // Ends a run that cannot go on: the manifest goes, the client comes back with
    // note. Caller: the thread that ends the run.
    void GiveUp(const std::wstring& note);
    // Starts the client program with the restart switch, detached.
    void StartClient(const std::string& client);
    bool PackageMatches() const;
    // Whether the transfer that just completed brought the package the manifest
    // names: its digest taken while it was written. Driver thread.
    bool DownloadMatches();
    void ClosePackageFile();
    void End(int code);
    // Waits d unless the controller is going; false when it is.
    bool Wait(std::chrono::milliseconds d);
    void NetworkWatch();
    void Touch();

    const Options m_options;
    const UpgradePaths m_paths;
    boost::shared_ptr<httpengine::IHttpEngine> m_engine;
    UpdateInfo m_info;           // written by Init before any other thread reads it
    int64_t m_fileSize = 0;      // likewise
    std::wstring m_packagePath;  // likewise
    bool m_silent = false;       // likewise
    bool m_clientCloses = false; // likewise: the client that started this run is closing

    std::atomic<IUpdateWindowSink*> m_window{nullptr};
    int m_packageFd = -1;  // driver thread only
    // The digest of the transfer under way (driver thread only). Streaming: every
    // byte received so far is in the package file and in m_packageMd5; Broken: a
    // byte could not be written (no file, a failed write), so the package cannot
    // match; None: no transfer started since the last completion.
    enum class Digest { None, Streaming, Broken };
    Digest m_digest = Digest::None;
    PackageDigest m_packageMd5;
    std::atomic<uint64_t> m_downloaded{0};
    std::atomic<bool> m_networkDown{false};
    std::atomic<bool> m_redownloadDisplay{false};
    std::atomic<int> m_errorRetries{0};
    std::atomic<int> m_md5Retries{0};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_lockReleased{false};
    std::atomic<int64_t> m_lastActivityMs{0};

    // The watch, retry, apply and client-wait threads; m_stopLock guards m_stopping and m_threads.
    std::mutex m_stopLock;
    std::condition_variable m_stopCv;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
