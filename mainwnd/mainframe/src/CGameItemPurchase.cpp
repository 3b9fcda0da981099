/*
 * Drives the tile of a game bought in the store and rereads its record by id on each use.
 * CreateItemUI names the controls and sends at most one picture request through the core's
 * resource manager. OnPicture keeps the arrived path so that a view built later reuses it.
 * UpdateItemUI shows one panel per status. ShowDownloadProgress stores the speed, percent and size
 * and draws them. The m_freshView and m_progressShown flags decide whether the stored progress
 * survives the next update. Writing a shortcut first removes the set-up's own entry for the game.
 */
#include "mainframe/GameShortcut.h"
#include "mainframe/GameTile.h"

#include "IAppCore.h"
#include "IRcMgr.h"
#include "desktop/DesktopEntry.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include "duilib/UIlib.h"

#include <cwctype>
#include <filesystem>

using namespace DuiLib;

namespace {
constexpr const char* kLog = "TVRMainWnd";
// Child indices of the operation panel, the download panel, the installing mark and the launch
// button within the tile container.
constexpr int kOperation = 4, kDownload = 5, kInstalling = 6, kLaunch = 7;
std::wstring Wide(const char* s) { return Util::StringEncoding::mbcsToUnicode(s); }

// Compares the picture URLs character by character after towlower; strings of different lengths
// never match.
bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

// Rows gives three stacked image rows of height h, starting at firstRow. For example, w 45, h 20
// and firstRow 60 give normal '0,60,45,80', hot '0,80,45,100' and pushed '0,100,45,120'.
std::wstring Rows(const wchar_t* file, int w, int h, int firstRow) {
    wchar_t buf[512];
    std::swprintf(buf, 512,
                  L"normalimage=\"file='%ls' source='0,%d,%d,%d'\" hotimage=\"file='%ls' source='0,%d,%d,%d'\" "
                  L"pushedimage=\"file='%ls' source='0,%d,%d,%d'\"",
                  file, firstRow, w, firstRow + h, file, firstRow + h, w, firstRow + 2 * h, file, firstRow + 2 * h, w,
                  firstRow + 3 * h);
    return buf;
}
}  // namespace

// The picture request of one tile, cancelled when the tile goes.
struct CGameItemPurchase::PictureQuery {
    explicit PictureQuery(CGameItemPurchase* item) : owner(item), notify(new RcMgr::RcNotifyDelegate) {
        *notify += Util::MakeDelegate(this, &PictureQuery::OnNotifyCall);
    }
    ~PictureQuery() {
        // resources is set only just before the request goes out, so a query that was never sent
        // is not cancelled.
        if (resources) resources->CancelQuery(notify);
    }
    void OnNotifyCall(boost::shared_ptr<RcMgr::RcInfo> info, void*) {
        if (!info) return;
        // Only an available resource passes its local path. Any other state reports unavailable
        // with an empty path, which OnPicture ignores.
        const bool available = info->getState() == RcMgr::RC_STATE_AVAILABLE;
        owner->OnPicture(info->url, available, available ? info->localPath : std::wstring());
    }
    CGameItemPurchase* owner;
    // Not owned; it comes from the core's QueryInterface.
    RcMgr::IRcMgr* resources = nullptr;
    boost::shared_ptr<RcMgr::RcNotifyDelegate> notify;
};

CGameItemPurchase::CGameItemPurchase(std::shared_ptr<const GameTileContext> context, GameListKind kind, int64_t gameId)
    : CGameItem(std::move(context), kind) {
    m_nGameId = gameId;
}

CGameItemPurchase::~CGameItemPurchase() = default;

bool CGameItemPurchase::CreateItemUI() {
    if (!CGameItem::CreateItemUI() || !m_pItemUI) return false;
    if (CControlUI* c = Child(1)) c->ApplyAttributeList(L"bkimage=\"file='MainWnd\\gamepic_bk.png'\"");
    if (CControlUI* c = Child(3)) c->SetName(L"GameItemPurchase_menu");
    if (auto* op = static_cast<CContainerUI*>(Child(kOperation) ? Child(kOperation)->GetInterface(L"Container") : nullptr))
        if (CControlUI* b = op->GetItemAt(0)) b->SetName(L"GameItemPurchase_opt");
    if (auto* dl = static_cast<CContainerUI*>(Child(kDownload) ? Child(kDownload)->GetInterface(L"Container") : nullptr))
        if (CControlUI* b = dl->GetItemAt(2)) b->SetName(L"GameItemPurchase_downloadopt");
    if (CControlUI* c = Child(kLaunch)) c->SetName(L"GameItemPurchase_launch");

    // Lets the first UpdateItemUI after a build keep the stored progress texts instead of
    // resetting them.
    m_freshView = true;
    // A view built again shows the picture that came for the earlier one, or
    // waits for the request still on its way.
    if (!m_strPicturePath.empty()) {
        OnPicture(m_strPicURL, true, m_strPicturePath);
        return true;
    }
    if (m_picture) return true;
    PurchasedGameRecord record;
    record.status = GAME_STATUS_NOT_DOWNLOADED;
    // Without a game manager, a known game or a logo URL, the default background set above stays.
    if (!m_context->games || !m_context->games->GetPurchaseGame(m_nGameId, record) || record.info.gameLogo[0] == L'\0')
        return true;
    void* found = nullptr;
    // No request is made unless QueryInterface returns 0 and a non-null interface.
    if (!m_context->core || m_context->core->QueryInterface(L"call_tvrrccore", &found) != 0 || !found) return true;
    m_strPicURL = record.info.gameLogo;
    // The query and its delegate exist before QueryResource is called, so an answer can always
    // reach OnNotifyCall.
    m_picture = std::make_unique<PictureQuery>(this);
    m_picture->resources = static_cast<RcMgr::IRcMgr*>(found);
    m_picture->resources->QueryResource(m_strPicURL.c_str(), RcMgr::RC_TYPE_IMAGE, m_picture->notify, nullptr, 1, true);
    return true;
}

void CGameItemPurchase::OnPicture(const std::wstring& url, bool available, const std::wstring& localPath) {
    // Failed answers and answers for another URL are dropped. The path is kept even without a
    // view, so the next CreateItemUI shows it.
    if (!available || !EqualsNoCase(url, m_strPicURL)) return;
    m_strPicturePath = localPath;
    if (!m_pItemUI) return;
    if (CControlUI* c = Child(1)) c->ApplyAttributeList(PictureAttribute(localPath, L"").c_str());
}

void CGameItemPurchase::UpdateItemUI() {
    if (!m_context || !m_context->games) return;
    PurchasedGameRecord record;
    record.status = GAME_STATUS_NOT_DOWNLOADED;
    // An unknown game leaves the flags and the view untouched.
    if (!m_context->games->GetPurchaseGame(m_nGameId, record)) return;
    // A change of the record resets the progress texts (a paused download keeps
    // its size); a view just built shows them as they were.
    if (!m_freshView) {
        m_progressShown = false;
        if (record.status != GAME_STATUS_PAUSED) m_progressSize.clear();
    }
    m_freshView = false;
    // The flags are settled before this check, so a tile without a view still builds its next one
    // with the reset state.
    if (!m_pItemUI) return;
    if (CControlUI* c = Child(2)) c->SetText(record.info.gameName);
    // All four panels are hidden first; the status below shows at most one of them.
    for (int i : {kOperation, kDownload, kInstalling, kLaunch})
        if (CControlUI* c = Child(i)) c->SetVisible(false);
    auto* op = static_cast<CContainerUI*>(Child(kOperation) ? Child(kOperation)->GetInterface(L"Container") : nullptr);
    CControlUI* opButton = op ? op->GetItemAt(0) : nullptr;
    auto* dl = static_cast<CContainerUI*>(Child(kDownload) ? Child(kDownload)->GetInterface(L"Container") : nullptr);
    CControlUI* dlLabel = dl ? dl->GetItemAt(0) : nullptr;
    auto* dlBar = static_cast<CProgressUI*>(dl && dl->GetItemAt(1) ? dl->GetItemAt(1)->GetInterface(L"Progress") : nullptr);
    CControlUI* dlButton = dl ? dl->GetItemAt(2) : nullptr;
    CControlUI* dlSize = dl ? dl->GetItemAt(3) : nullptr;
    // A null file applies only the disabled image, which is used for an unreleased game; otherwise
    // the button's three rows start at the top of that image.
    auto operation = [&](const wchar_t* file, bool enabled) {
        if (op) op->SetVisible(true);
        if (!opButton) return;
        if (file) opButton->ApplyAttributeList(Rows(file, 134, 56, 0).c_str());
        else opButton->ApplyAttributeList(L"disabledimage=\"file='MainWnd\\download_btn.png' source='0,168,134,224'\"");
        opButton->SetEnabled(enabled);
    };
    // A buttonRow of -1 hides the download button. Otherwise its rows start there: 0 while
    // downloading, 60 when paused. The bar is set to 1 and the size text comes from the stored
    // progress.
    auto downloadPanel = [&](const wchar_t* text, const wchar_t* fore, int buttonRow) {
        if (dl) dl->SetVisible(true);
        if (dlLabel) dlLabel->SetText(text);
        if (dlBar) {
            dlBar->SetForeImage(fore);
            dlBar->SetValue(1);
        }
        if (dlButton) {
            dlButton->SetVisible(buttonRow >= 0);
            if (buttonRow >= 0) dlButton->ApplyAttributeList(Rows(L"MainWnd\\downopt_btn.png", 45, 20, buttonRow).c_str());
        }
        if (dlSize) dlSize->SetText(m_progressSize.c_str());
    };
    switch (record.status) {
    case GAME_STATUS_UNRELEASED: operation(nullptr, false); break;
    case GAME_STATUS_NOT_DOWNLOADED: operation(L"MainWnd\\download_btn.png", true); break;
    case GAME_STATUS_DOWNLOADED: operation(L"MainWnd\\install_btn.png", true); break;
    case GAME_STATUS_INSTALLED: operation(L"MainWnd\\startup_btn.png", true); break;
    case GAME_STATUS_QUEUED: downloadPanel(L"下载等待中...", L"file='MainWnd\\progressstart_bg.png'", -1); break;
    case GAME_STATUS_DOWNLOADING: downloadPanel(L"正在创建连接...", L"file='MainWnd\\progressstart_bg.png'", 0); break;
    case GAME_STATUS_PAUSED: downloadPanel(L"停止了下载", L"file='MainWnd\\progressstop_bg.png'", 60); break;
    case GAME_STATUS_ACTIVE:
        if (CControlUI* c = Child(kLaunch)) c->SetVisible(true);
        break;
    case GAME_STATUS_INSTALLING:
        if (CControlUI* c = Child(kInstalling)) c->SetVisible(true);
        break;
    // Other statuses show none of the four panels.
    default: break;
    }
    if (m_nListKind == GAME_LIST_RECENT_PURCHASED) ShowPlayedWhen(record.info.gameTime);
    // Stored progress overwrites the default texts just set, so an update during a download keeps
    // the last speed, percent and size.
    if (m_progressShown) ShowProgressTexts();
}

void CGameItemPurchase::ShowDownloadProgress(const std::wstring& speed, int percent, const std::wstring& size) {
    m_progressText = speed;
    m_progressPercent = percent;
    m_progressSize = size;
    m_progressShown = true;
    m_freshView = false;  // the next UpdateItemUI is a change of the record again
    ShowProgressTexts();
}

void CGameItemPurchase::ShowProgressTexts() {
    // Without a view or a download container nothing is drawn, but the stored values stay for the
    // next view.
    auto* dl = static_cast<CContainerUI*>(Child(kDownload) ? Child(kDownload)->GetInterface(L"Container") : nullptr);
    if (!dl) return;
    if (CControlUI* label = dl->GetItemAt(0)) label->SetText(m_progressText.c_str());
    if (auto* bar = static_cast<CProgressUI*>(dl->GetItemAt(1) ? dl->GetItemAt(1)->GetInterface(L"Progress") : nullptr))
        bar->SetValue(m_progressPercent);
    if (CControlUI* label = dl->GetItemAt(3)) label->SetText(m_progressSize.c_str());
}

bool CGameItemPurchase::DeleteShutcut(const std::wstring& name, const std::wstring& installFolder) {
    if (name.empty()) {
        TVR_LOG_ERR(kLog) << "CGameItemPurchase::DeleteShutcut | wstrGameShortcutName is empty.";
        return false;
    }
    const std::wstring desktop = Util::FilePathUtil::GetDesktopPath();
    // Both folders are needed: without an install folder, no entry can be shown to belong to the
    // game.
    if (desktop.empty() || installFolder.empty()) return false;
    // Only the set-up's own entry for this game: one file-name component in the
    // desktop folder, a Desktop Entry whose program lies inside the install folder.
    const std::wstring path = (desktop.back() == L'/' ? desktop : desktop + L'/') + Platform::DesktopEntryFile::FileName(name);
    const auto entry = Platform::DesktopEntryFile::Read(path);
    if (!entry || !Platform::DesktopEntryFile::ProgramInside(*entry, installFolder)) {
        TVR_LOG_WARN(kLog) << "CGameItemPurchase::DeleteShutcut | no entry of the game's own under that name.";
        return false;
    }
    std::error_code ec;
    // A failed removal is caught in ec and gives false.
    return std::filesystem::remove(Util::StringEncoding::toUtf8(path), ec);
}

bool CGameItemPurchase::WriteShortcut() {
    if (!m_context || !m_context->games) return false;
    PurchasedGameRecord record;
    record.status = GAME_STATUS_NOT_DOWNLOADED;
    if (!m_context->games->GetPurchaseGame(m_nGameId, record)) return false;
    m_strGameName = record.info.gameName;
    const std::wstring install = Wide(record.installpath);
    std::wstring exe;
    // The executable path is built only when both the install path and the executable name are
    // set. Otherwise it stays empty and WriteIcon falls back to the other sources.
    if (!install.empty() && record.info.exeName[0] != L'\0')
        exe = (install.back() == L'/' ? install : install + L'/') + record.info.exeName;
    // m_strPicturePath is empty until the store picture has arrived.
    m_strIconName = GameShortcut::WriteIcon(exe, m_strPicturePath, PictureFolder());
    m_shortcutArgs = {L"-PG", std::to_wstring(m_nGameId)};
    // The result is ignored, so a missing or foreign entry does not stop the new shortcut from
    // being written.
    DeleteShutcut(record.info.quickName, install);
    return CGameItem::WriteShortcut();
}

bool CGameItemPurchase::OpenFolder(bool downloadFolder) {
    if (!m_context || !m_context->games) return false;
    PurchasedGameRecord record;
    record.status = GAME_STATUS_NOT_DOWNLOADED;
    if (!m_context->games->GetPurchaseGame(m_nGameId, record)) return false;
    (downloadFolder ? m_strDownloadFolder : m_strInstallFolder) = Wide(downloadFolder ? record.savepath : record.installpath);
    return CGameItem::OpenFolder(downloadFolder);
}

void CGameItemPurchase::OpenDownLoadGame() {
    // Goes through the frame's game manager to the download manager; this does nothing when either
    // is missing.
    if (m_context && m_context->games) m_context->games->StartDownload(m_nGameId);
}
void CGameItemPurchase::PauseDownload() {
    if (m_context && m_context->games) m_context->games->PauseDownload(m_nGameId);
}
void CGameItemPurchase::ResumeDownload() {
    if (m_context && m_context->games) m_context->games->ResumeDownload(m_nGameId);
}
void CGameItemPurchase::DeleteDownload() {
    if (m_context && m_context->games) m_context->games->DeleteDownload(m_nGameId);
}
