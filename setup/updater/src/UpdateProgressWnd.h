#pragma once
// CUpdateProgressWnd: the updater's window for the windowed update types, with
// three views in one layout: the forced prompt, the check prompt with the
// release notes, and the download progress. Closing it ends the updater.
//
// Threads: a window of the user-interface thread. The controller reaches it
// only through IUpdateWindowSink, whose calls post messages; the progress of
// many blocks is folded into one pending message (atomics), and every control
// is touched on the user-interface thread alone.
#include "ProgressText.h"
#include "UpdateWindowSink.h"
#include "frame/FramedDialog.h"
#include "host/UpgradeManifest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class CUpgradeMgr;

inline constexpr DuiLib::UINT WM_UPDATE_DOWNLOAD_DONE = 1225;
inline constexpr DuiLib::UINT WM_UPDATE_DOWNLOAD_FAILED = 1226;
inline constexpr DuiLib::UINT WM_UPDATE_ASK_CANCEL = 2000;
inline constexpr DuiLib::UINT WM_UPDATE_OPEN_FILE = 2001;
// The latest progress figures are waiting in the window's atomics.
inline constexpr DuiLib::UINT WM_UPDATE_PROGRESS = 2002;

class CUpdateProgressWnd : public CFramedDialog, public IUpdateWindowSink {
public:
    // mgr: the controller, not owned; null in tests that drive the window alone.
    explicit CUpdateProgressWnd(CUpgradeMgr* mgr);

    void SetUpdateInfo(const UpdateInfo& info) { m_info = info; }
    const UpdateInfo& GetUpdateInfo() const { return m_info; }

    // IUpdateWindowSink: any thread.
    void PostDownloadDone() override;
    void PostDownloadFailed() override;
    void PostGiveUp() override;
    void PostProgress(uint64_t downloaded, uint64_t fileSize) override;

    // The progress display (user-interface thread).
    void ShowProgress(uint64_t downloaded, uint64_t fileSize);
    bool IsFailed() const { return m_failed; }
    bool IsApplying() const { return m_applying; }
    static constexpr const wchar_t* kApplyingText = L"正在安装更新…";

    // Seams for tests: the calendar clock in seconds, how the cancel question is
    // asked (the modal cancel window by default; 1 continue, else cancel), and how
    // a program is started (detached, no shell).
    std::function<int64_t()> clock;
    std::function<DuiLib::UINT()> askCancel;
    std::function<bool(const std::string& program)> startProgram;
    // What the window's end does: ends the updater's message loop by default.
    std::function<void()> onDestroyed;

    // The updater's message loop: runs until the window ends it, then delivers
    // what was posted on the way (the shadow's own close, which the window
    // posts as it closes) and the deletions that causes, so that no window
    // outlives the loop. Returns the loop's exit code.
    static int RunLoop();

    DuiLib::LPCTSTR GetWindowClassName() const override { return L"UpdateProgressWnd"; }
    DuiLib::UINT GetClassStyle() const override { return DuiLib::CS_DBLCLKS; }
    void Notify(DuiLib::TNotifyUI& msg) override;

protected:
    DuiLib::CDuiString GetLayoutFile() const override { return L"UpdateClient\\UpdateProgress.xml"; }
    DuiLib::CControlUI* CreateCustomControl(DuiLib::LPCTSTR pstrClass) override;
    bool HideShadowOnClose() const override { return false; }
    void OnLayoutBuilt() override;
    DuiLib::LRESULT HandleDialogMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                        bool& bHandled) override;

private:
    void StartDownload();
    void ShowView(const wchar_t* name);
    // Opens the downloaded package: a set-up program is started, an update
    // archive applied in the background. True when the window closes now.
    bool OpenPackage();
    void ShowApplying();
    void AskCancel();
    void GiveUpManifest();
    void ShowProgressLabels(bool show);
    // Moves the marker along the bar to the end of its filled barWidth pixels:
    // its left edge at the bar's start when empty, its right edge at the bar's
    // end when full, never past either.
    void PlaceMarker(int barWidth);
    // The full bar's width in pixels.
    static int TrackWidth(DuiLib::CControlUI* bar);

    CUpgradeMgr* m_mgr;
    UpdateInfo m_info;
    ProgressClock m_progress;
    bool m_failed = false;
    bool m_applying = false;  // the package is being applied: no cancel any more
    std::wstring m_clientPath;

    std::atomic<uint64_t> m_pendingDownloaded{0};
    std::atomic<uint64_t> m_pendingSize{0};
    std::atomic<bool> m_progressPosted{false};
};
