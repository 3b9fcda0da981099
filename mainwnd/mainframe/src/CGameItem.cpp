/*
 * Holds what both tile kinds share. The container comes from the frame and is tagged with its list
 * kind, so the manager can find the tile again from it. The class also supplies the played-when
 * label, the per-user picture folder and folder opening. Shortcut writing uses the name, icon and
 * arguments that each subclass's WriteShortcut fills in before it calls the base version.
 */
#include "mainframe/GameShortcut.h"
#include "mainframe/GameTile.h"

#include "desktop/PageOpener.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include "duilib/UIlib.h"

#include <filesystem>

using namespace DuiLib;

namespace {
constexpr const char* kLog = "TVRMainWnd";
// Child indices, within a tile container, of the recently-played mark and its label.
constexpr int kRecentMark = 9, kPlayedWhen = 10;
}  // namespace

CGameItem::CGameItem(std::shared_ptr<const GameTileContext> context, GameListKind kind)
    : m_context(std::move(context)), m_nListKind(kind) {}

CGameItem::~CGameItem() = default;

CControlUI* CGameItem::Child(int index) const { return m_pItemUI ? m_pItemUI->GetItemAt(index) : nullptr; }

bool CGameItem::CreateItemUI() {
    if (!m_context || !m_context->frame) return false;
    m_pItemUI = m_context->frame->AddGameTile(m_nListKind);
    if (!m_pItemUI) return false;
    // CFrameGameManager::FindItemByControl reads this tag back to search the right list.
    m_pItemUI->SetTag(static_cast<UINT_PTR>(m_nListKind));
    return true;
}

void CGameItem::RemoveItemUI() {
    // m_pItemUI stays set when the frame reports that it could not remove the container.
    if (m_pItemUI && m_context && m_context->frame && m_context->frame->RemoveGameTile(m_nListKind, m_pItemUI))
        m_pItemUI = nullptr;
}

void CGameItem::SetItemVisible(bool visible) {
    if (m_pItemUI) m_pItemUI->SetVisible(visible);
}

void CGameItem::ShowDownloadProgress(const std::wstring&, int, const std::wstring&) {}

std::wstring CGameItem::PlayedWhenText(int64_t age) {
    // An age of 90000 seconds, just over a day, gives the week label. Any negative age, meaning a
    // time ahead, gives the first label.
    if (age <= 86400) return L"今天玩过";
    if (age <= 604800) return L"本周玩过";
    return L"本月玩过";
}

void CGameItem::ShowPlayedWhen(int64_t when) {
    if (CControlUI* mark = Child(kRecentMark)) mark->SetVisible(true);
    if (CControlUI* label = Child(kPlayedWhen)) {
        // Without a now callback, now is 0, so a past time gives a negative age and the first
        // label.
        const int64_t now = m_context && m_context->now ? m_context->now() : 0;
        label->SetText(PlayedWhenText(now - when).c_str());
        label->SetVisible(true);
    }
}

std::wstring CGameItem::PictureFolder() const {
    const std::wstring user = m_context && m_context->userName ? m_context->userName() : std::wstring();
    std::wstring folder = Util::FilePathUtil::GetAppDataUsersPath() + Util::FilePathUtil::UserFolderName(user) + L"/LocalGameImage/";
    std::error_code ec;
    // Creation errors are caught in ec and not acted on; the folder path is returned either way.
    std::filesystem::create_directories(Util::StringEncoding::toUtf8(folder), ec);
    return folder;
}

std::wstring CGameItem::PictureAttribute(const std::wstring& file, const std::wstring& fields) {
    // The description sits inside the list's quotes, so it is escaped once more
    // as a whole: the list's value is decoded before the description is read.
    const CDuiString description =
        CDuiString(L"file='") + EscapeAttributeValue(file.c_str()) + L"'" + (fields.empty() ? L"" : L" ") + fields.c_str();
    return std::wstring(L"bkimage=\"") + EscapeAttributeValue(description).GetData() + L"\"";
}

bool CGameItem::WriteShortcut() {
    // A subclass's WriteShortcut fills these three before it calls this, so a direct call without
    // them only logs and fails.
    if (m_strGameName.empty() || m_strIconName.empty() || m_shortcutArgs.empty()) {
        TVR_LOG_ERR(kLog) << "CGameItem::CreateDesktopShutcut | m_strIconName is null.";
        return false;
    }
    // The game id's decimal text is the fallback file name when nothing is left of the sanitised
    // game name.
    return GameShortcut::Write(Util::FilePathUtil::GetDesktopPath(), m_strGameName, m_shortcutArgs,
                               PictureFolder() + m_strIconName, std::to_wstring(m_nGameId));
}

bool CGameItem::OpenFolder(bool downloadFolder) {
    // Both folders stay empty unless a subclass fills them, and an empty one returns false without
    // calling the opener.
    const std::wstring& folder = downloadFolder ? m_strDownloadFolder : m_strInstallFolder;
    if (folder.empty()) return false;
    return Platform::PageOpener::OpenFolder(folder);
}
