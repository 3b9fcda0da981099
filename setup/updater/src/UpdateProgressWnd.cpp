/*
 * Drives the update window: it picks the forced, offered or progress view from m_info's
 * UpdateType, starts the download through CUpgradeMgr and reacts to its outcome. The Post methods
 * only store figures or post window messages, so they can be called off the window's thread;
 * HandleDialogMessage then updates labels, bar and marker on that thread. Progress figures travel
 * in two atomics plus a flag, so a burst of reports yields one message. A finished archive is
 * applied in the background with cancelling blocked, while any other package is started as a
 * program and the window closes.
 */
#include "UpdateProgressWnd.h"

#include "UpdateCancelWnd.h"
#include "UpgradeMgr.h"
#include "frame/BuilderCallbacks.h"
#include "process/ProcessSpawner.h"
#include "setup/ShellFolders.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <QApplication>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

using namespace DuiLib;

namespace {

constexpr const char* kLog = "TolvarenUpdate";
constexpr const wchar_t* kCloseHotImage = L"file='MainWnd\\bk_close.png'";

std::string Utf8(const std::wstring& text) { return Util::StringEncoding::toUtf8(text); }

// Starts the program detached with no arguments; a negative result counts as failure and is logged
// with the reason.
bool SpawnDetached(const std::string& program) {
    std::string why;
    if (Platform::ProcessSpawner::Spawn(program, {}, true, &why) >= 0)
        return true;
    TVR_LOG_ERR(kLog) << "CUpdateProgressWnd | cannot start " << program << ": " << why;
    return false;
}

}  // namespace

CUpdateProgressWnd::CUpdateProgressWnd(CUpgradeMgr* mgr) : m_mgr(mgr) {
    // Whole seconds, so ProgressClock shows at most one display for each change of this value.
    clock = [] { return static_cast<int64_t>(std::time(nullptr)); };
    askCancel = [this]() -> UINT {
        CUpdateCancelWnd question;
        // If the question cannot be created, 1 is returned, which AskCancel treats as continuing.
        if (!question.CreateWithShadow(GetHWND(), L"", CUpdateCancelWnd::kExStyle))
            return 1;
        question.CenterWindow();
        return question.ShowModal();
    };
    startProgram = SpawnDetached;
    onDestroyed = [] { PostQuitMessage(0); };
}

int CUpdateProgressWnd::RunLoop() {
    // After exec returns, events still posted and deferred deletions are delivered, so objects
    // scheduled for deletion are destroyed before the code is returned.
    const int code = QApplication::exec();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}

CControlUI* CUpdateProgressWnd::CreateCustomControl(LPCTSTR pstrClass) {
    CDialogBuildCallbackUpdate callback;
    return callback.CreateControl(pstrClass);
}

// Only the named view stays visible; a name not in the list hides all three.
void CUpdateProgressWnd::ShowView(const wchar_t* name) {
    for (const wchar_t* view : {L"progressupdate", L"forceupdate", L"checkupdate"})
        if (CControlUI* c = m_pm.FindControl(view))
            c->SetVisible(std::wstring(view) == name);
}

void CUpdateProgressWnd::OnLayoutBuilt() {
    BindClosePair(L"closebtn", L"progressbkclose", kCloseHotImage);
    BindClosePair(L"btnclose", L"forcetipbkclose", kCloseHotImage);
    BindClosePair(L"checkclosebtn", L"checkbkclose", kCloseHotImage);
    // The marker stays hidden until the percentage passes 1 or the package is applied.
    if (CControlUI* flag = m_pm.FindControl(L"labelprogressflag"))
        flag->SetVisible(false);
    if (auto* notes = dynamic_cast<CContainerUI*>(m_pm.FindControl(L"updatetext")))
        notes->SetScrollPos(SIZE{0, 0});

    // A ManualUpdate goes straight to the download; Force and Upgrade wait for a click that calls
    // StartDownload.
    const std::wstring type = m_info.UpdateType;
    if (type == L"Force") {
        ShowView(L"forceupdate");
        if (CControlUI* c = m_pm.FindControl(L"forceversionnum"))
            c->SetText(m_info.Version);
    } else if (type == L"Upgrade") {
        ShowView(L"checkupdate");
        if (CControlUI* c = m_pm.FindControl(L"checkversionnum"))
            c->SetText(m_info.Version);
        if (CControlUI* c = m_pm.FindControl(L"LabelUpdatetext"))
            c->SetText(m_info.UpdateContent);
    } else if (type == L"ManualUpdate") {
        StartDownload();
    }
    // Any other type keeps the layout's first view.
}

// Without a manager only the view switches and no download begins.
void CUpdateProgressWnd::StartDownload() {
    if (m_mgr)
        m_mgr->BeginDownload(m_info.Url, this);
    ShowView(L"progressupdate");
}

void CUpdateProgressWnd::GiveUpManifest() {
    // The one upgrade folder, whatever the window was told.
    Util::FilePathUtil::CreatePath(Util::FilePathUtil::GetAppDataUpgradePath());
    UpgradePaths::DeleteFile(UpgradePaths().Manifest());
}

void CUpdateProgressWnd::Notify(TNotifyUI& msg) {
    if (!msg.pSender)
        return;
    const CDuiString name = msg.pSender->GetName();
    if (msg.sType == L"setfocus") {
        // The read-only notes never keep the focus.
        if (name == L"LabelUpdatetext")
            RefuseFocus(msg);
        return;
    }
    if (msg.sType != L"click")
        return;
    // Btncancel's text decides: "取消" posts WM_UPDATE_ASK_CANCEL, so the modal question runs after
    // this notification has returned, while "完成" closes.
    if (name == L"closebtn" || (name == L"Btncancel" && msg.pSender->GetText() == L"取消")) {
        DuiLib::PostMessage(GetHWND(), WM_UPDATE_ASK_CANCEL, 0, 0);
    } else if (name == L"Btncancel" && msg.pSender->GetText() == L"完成") {
        Close(1);
    } else if (name == L"experibtn" || name == L"checkatonce") {
        StartDownload();
    } else if (name == L"ignorebtn" || name == L"btnclose") {
        // Giving up a forced update: the client stays closed.
        GiveUpManifest();
        Close(1);
    } else if (name == L"checkignorebtn" || name == L"checkclosebtn") {
        // Declining an offered update: the client starts again.
        m_clientPath = UpgradePaths().ClientProgram();
        // The path travels with the message as an owned string; the handler reads it from wParam
        // but uses it only when there is no manager.
        PostOwnedMessage(GetHWND(), WM_UPDATE_OPEN_FILE, std::make_unique<std::wstring>(m_clientPath));
        GiveUpManifest();
        Close(1);
    }
}

void CUpdateProgressWnd::PostDownloadDone() { DuiLib::PostMessage(GetHWND(), WM_UPDATE_DOWNLOAD_DONE, 0, 0); }
void CUpdateProgressWnd::PostDownloadFailed() { DuiLib::PostMessage(GetHWND(), WM_UPDATE_DOWNLOAD_FAILED, 0, 0); }
void CUpdateProgressWnd::PostGiveUp() { DuiLib::PostMessage(GetHWND(), WM_CLOSE, 0, 0); }

// Figures are stored before the flag is tested, so whichever message is pending reads at least
// these values.
void CUpdateProgressWnd::PostProgress(uint64_t downloaded, uint64_t fileSize) {
    m_pendingDownloaded.store(downloaded);
    m_pendingSize.store(fileSize);
    // One message carries the latest figures however many blocks came meanwhile.
    if (!m_progressPosted.exchange(true))
        DuiLib::PostMessage(GetHWND(), WM_UPDATE_PROGRESS, 0, 0);
}

int CUpdateProgressWnd::TrackWidth(CControlUI* bar) {
    // The layout's width: known before the progress view was first laid out.
    if (!bar)
        return 0;
    return bar->GetFixedWidth() > 0 ? bar->GetFixedWidth() : bar->GetWidth();
}

void CUpdateProgressWnd::ShowProgressLabels(bool show) {
    for (const wchar_t* name : {L"downloadSpeed", L"downloadTotal", L"downloadedSize"})
        if (CControlUI* c = m_pm.FindControl(name))
            c->SetVisible(show);
}

void CUpdateProgressWnd::ShowProgress(uint64_t downloaded, uint64_t fileSize) {
    CControlUI* bar = m_pm.FindControl(L"labelprogress");
    // Update returns nothing within the same second, so most calls change no control.
    const std::optional<ProgressView> view = m_progress.Update(clock(), downloaded, fileSize, TrackWidth(bar));
    if (!view)
        return;
    if (CControlUI* c = m_pm.FindControl(L"downloadSpeed"))
        c->SetText(view->speed.c_str());
    if (CControlUI* c = m_pm.FindControl(L"downloadTotal"))
        c->SetText(view->total.c_str());
    if (CControlUI* c = m_pm.FindControl(L"downloadedSize"))
        c->SetText(view->downloaded.c_str());
    if (CControlUI* c = m_pm.FindControl(L"labelprogressnum"))
        c->SetText(view->percentText.c_str());
    if (bar) {
        wchar_t image[128];
        // Source and dest are both cut to barWidth; a width of 0 clears the background instead of
        // drawing an empty image.
        std::swprintf(image, 128, L"file='UpdateClient/updateprogress.png'  source='0,0,%d,3' dest='0,0,%d,5'",
                      view->barWidth, view->barWidth);
        bar->SetBkImage(view->barWidth > 0 ? image : L"");
    }
    PlaceMarker(view->barWidth);
    // The marker is only ever shown here, never hidden again.
    if (CControlUI* flag = m_pm.FindControl(L"labelprogressflag"); flag && view->showMarker)
        flag->SetVisible(true);
}

void CUpdateProgressWnd::PlaceMarker(int barWidth) {
    CControlUI* bar = m_pm.FindControl(L"labelprogress");
    CControlUI* flag = m_pm.FindControl(L"labelprogressflag");
    if (!bar || !flag)
        return;
    // The bar and the marker lie in the same container. The marker travels the
    // bar's length less its own width, in step with the filled part.
    const int track = TrackWidth(bar);
    // Example: track 400, marker 20 and barWidth 200 give travel 380 and offset 190; barWidth 400
    // gives 380, the marker's right edge meeting the track's end.
    const int travel = std::max(0, track - flag->GetFixedWidth());
    const int filled = std::clamp(barWidth, 0, track);
    // The product is taken in 64 bits so a wide track cannot overflow int.
    const int offset = track > 0 ? static_cast<int>(static_cast<int64_t>(filled) * travel / track) : 0;
    flag->SetFixedXY(SIZE{bar->GetFixedXY().cx + offset, flag->GetFixedXY().cy});
}

void CUpdateProgressWnd::ShowApplying() {
    // From now on m_applying makes WM_UPDATE_ASK_CANCEL do nothing, and both cancel buttons are
    // disabled below.
    m_applying = true;
    // The download is whole: the bar stands full, and the window says what it
    // does now. Nothing may be cancelled half way through the swap.
    if (CControlUI* c = m_pm.FindControl(L"downloadSpeed"))
        c->SetText(kApplyingText);
    if (CControlUI* c = m_pm.FindControl(L"labelprogressnum"))
        c->SetText(L"100%");
    // The downloaded text shows the full size from the last progress report; with no size known it
    // keeps its last text.
    const uint64_t size = m_pendingSize.load();
    if (CControlUI* c = m_pm.FindControl(L"downloadedSize"); c && size > 0) {
        wchar_t text[100];
        std::swprintf(text, 100, L"已下载%.2fMB", static_cast<double>(size) / 1048576.0);
        c->SetText(text);
    }
    if (CControlUI* bar = m_pm.FindControl(L"labelprogress")) {
        wchar_t image[128];
        const int width = TrackWidth(bar);
        std::swprintf(image, 128, L"file='UpdateClient/updateprogress.png'  source='0,0,%d,3' dest='0,0,%d,5'", width,
                      width);
        bar->SetBkImage(width > 0 ? image : L"");
        PlaceMarker(width);
        if (CControlUI* flag = m_pm.FindControl(L"labelprogressflag"))
            flag->SetVisible(true);
    }
    for (const wchar_t* name : {L"Btncancel", L"closebtn"})
        if (CControlUI* c = m_pm.FindControl(name))
            c->SetEnabled(false);
}

bool CUpdateProgressWnd::OpenPackage() {
    bool closeNow = true;
    // The result tells the caller whether to close now: false for an archive, which keeps the
    // window up during the apply.
    if (m_mgr && m_mgr->PackageIsArchive()) {
        // An update archive: applied in place while the window stays on screen,
        // and the client comes back; the applying ends the run.
        ShowApplying();
        m_mgr->ApplyPackageInBackground();
        closeNow = false;
    } else if (m_mgr) {
        const std::string package = Utf8(m_mgr->Paths().Package(m_info.Url));
        // The set-up program passed its MD5 check; it runs as the user's own program.
        if (chmod(package.c_str(), 0700) != 0 || !startProgram(package))
            TVR_LOG_ERR(kLog) << "CUpdateProgressWnd::HandleMessage |  | Start upgrader exe failed.";
    }
    std::wstring cache = Util::FilePathUtil::GetAppDataCachePath();
    // Trailing slashes are stripped but never the last character, so a path of "/" stays "/".
    while (cache.size() > 1 && cache.back() == L'/')
        cache.pop_back();
    setup::DeleteTree(Utf8(cache));
    return closeNow;
}

void CUpdateProgressWnd::AskCancel() {
    // Result 1 means continue; after a failed download it also restarts the download from the same
    // URL and brings the progress labels back.
    if (askCancel() == 1) {
        if (m_failed) {
            m_failed = false;
            if (m_mgr)
                m_mgr->BeginDownload(m_info.Url);
            if (CControlUI* c = m_pm.FindControl(L"update_error"))
                c->SetVisible(false);
            ShowProgressLabels(true);
        }
        return;
    }
    // A partly downloaded package stays; the manifest goes. Only a forced update
    // given up leaves the client closed.
    GiveUpManifest();
    if (m_mgr && std::wstring(m_info.UpdateType) != L"Force")
        m_mgr->StartClientAgain(std::wstring());
    Close(1);
}

LRESULT CUpdateProgressWnd::HandleDialogMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
    switch (uMsg) {
    case WM_DESTROY:
        onDestroyed();
        // bHandled stays false, so the default destruction runs after onDestroyed, which by
        // default posts the quit that ends RunLoop.
        return 0;  // default processing follows
    case WM_UPDATE_DOWNLOAD_DONE:
        bHandled = true;
        // OpenPackage returns false while an archive is being applied, so only other packages
        // close the window here.
        if (OpenPackage())
            Close(1);
        return 0;
    case WM_UPDATE_DOWNLOAD_FAILED:
        bHandled = true;
        if (CControlUI* c = m_pm.FindControl(L"update_error"))
            c->SetVisible(true);
        ShowProgressLabels(false);
        // m_failed tells AskCancel that continuing means downloading again.
        m_failed = true;
        return 0;
    case WM_UPDATE_ASK_CANCEL:
        bHandled = true;
        if (!m_applying)
            AskCancel();
        return 0;
    case WM_UPDATE_OPEN_FILE:
        bHandled = true;
        if (m_mgr)
            m_mgr->StartClientAgain(std::wstring());  // gives up the updater's lock first
        else if (const auto* path = reinterpret_cast<const std::wstring*>(wParam))
            if (!startProgram(Utf8(*path)))
                TVR_LOG_ERR(kLog) << "CUpdateProgressWnd::HandleMessage |  | Start upgrader exe failed.";
        return 0;
    case WM_UPDATE_PROGRESS:
        bHandled = true;
        // The flag is cleared before the figures are read, so a report arriving meanwhile posts a
        // new message instead of being lost.
        m_progressPosted.store(false);
        ShowProgress(m_pendingDownloaded.load(), m_pendingSize.load());
        return 0;
    default:
        return 0;
    }
}
