/*
 * Drives the tile of a game the user added from disk; its key is the executable path. CreateItemUI
 * names the container's controls so their click notifications can be told apart. UpdateItemUI
 * rereads the record each time and shows the picture, the name and only the controls that match
 * the status. WriteShortcut rebuilds the name, arguments and icon from the record before the base
 * class writes the entry.
 */
#include "mainframe/GameShortcut.h"
#include "mainframe/GameTile.h"

#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include "duilib/UIlib.h"

using namespace DuiLib;

namespace {
// Child indices of the menu button, the launch button and the removed panel within the tile
// container.
constexpr int kMenu = 3, kLaunch = 7, kRemoved = 8;
std::wstring Wide(const char* s) { return Util::StringEncoding::mbcsToUnicode(s); }
}  // namespace

CGameItemLocal::CGameItemLocal(std::shared_ptr<const GameTileContext> context, GameListKind kind, const std::string& key)
    : CGameItem(std::move(context), kind) {
    m_strGameKey = key;
}

bool CGameItemLocal::CreateItemUI() {
    if (!CGameItem::CreateItemUI()) return false;
    if (CControlUI* c = Child(kMenu)) c->SetName(L"GameItemLocal_menu");
    if (CControlUI* c = Child(kLaunch)) c->SetName(L"GameItemLocal_launch");
    // The removed panel's third child gets the undo name; a child that is not a container is
    // skipped.
    if (auto* removed = static_cast<CContainerUI*>(Child(kRemoved) ? Child(kRemoved)->GetInterface(L"Container") : nullptr))
        if (CControlUI* undo = removed->GetItemAt(2)) undo->SetName(L"GameItemLocal_revoke");
    return true;
}

void CGameItemLocal::UpdateItemUI() {
    if (!m_context || !m_context->games || !m_pItemUI) return;
    LocalGameRecord record;
    if (!m_context->games->GetLocalGameRecord(m_strGameKey, record)) return;
    // An empty icon name falls back to the built-in default picture. Otherwise the picture is
    // "<icon>.png" in the user's picture folder.
    const std::wstring picture = PictureAttribute(
        record.icon[0] != '\0' ? PictureFolder() + Wide(record.icon) + L".png" : L"MainWnd\\default_lgpic.png",
        L"dest='99,34,131,66'");
    if (CControlUI* c = Child(1)) c->ApplyAttributeList(picture.c_str());
    if (CControlUI* c = Child(2)) c->SetText(Wide(record.name).c_str());
    // All three are hidden first. An active game then shows the menu and launch buttons, a removed
    // game shows the removed panel, and any other status shows none.
    for (int i : {kMenu, kLaunch, kRemoved})
        if (CControlUI* c = Child(i)) c->SetVisible(false);
    if (record.status == GAME_STATUS_ACTIVE) {
        if (CControlUI* c = Child(kMenu)) c->SetVisible(true);
        if (CControlUI* c = Child(kLaunch)) c->SetVisible(true);
    } else if (record.status == GAME_STATUS_REMOVED) {
        if (CControlUI* c = Child(kRemoved)) c->SetVisible(true);
    }
    if (m_nListKind == GAME_LIST_RECENT_LOCAL) ShowPlayedWhen(record.playtime);
}

bool CGameItemLocal::WriteShortcut() {
    if (!m_context || !m_context->games) return false;
    LocalGameRecord record;
    if (!m_context->games->GetLocalGameRecord(m_strGameKey, record)) return false;
    m_strGameName = Wide(record.name);
    const std::wstring exe = Wide(record.exepath);
    m_shortcutArgs = {L"-LG", exe};
    // The local game's own picture, when it has one, stands in for a missing icon.
    const std::wstring picture = record.icon[0] ? PictureFolder() + Wide(record.icon) + L".png" : std::wstring();
    // An empty result here makes the base WriteShortcut refuse and return false.
    m_strIconName = GameShortcut::WriteIcon(exe, picture, PictureFolder());
    return CGameItem::WriteShortcut();
}
