#include "library/CFrameGameManager.h"

#include "library/CDownloadMgr.h"

IFrameGameTile* CFrameGameManager::FindItemByControl(DuiLib::CControlUI* container) {
    if (!container) return nullptr;
    // The control may be gone already (a command posted for a tile that a
    // logout removed since): it is only compared, never read, so every list
    // is searched rather than the one its tag would name.
    for (int kind = GAME_LIST_LOCAL; kind <= GAME_LIST_RECENT_PURCHASED; ++kind)
        if (IGameTile* tile = CGameManager::FindItemByControl(kind, container))
            return dynamic_cast<IFrameGameTile*>(tile);
    return nullptr;
}

void CFrameGameManager::LaunchGame(IFrameGameTile* tile) {
    if (auto* own = dynamic_cast<IGameTile*>(tile)) CGameManager::LaunchGame(own);
}

void CFrameGameManager::StartDownload(int64_t gameId) {
    if (auto downloads = DownloadMgr()) downloads->OpenDownLoadGame(gameId);
}

void CFrameGameManager::PauseDownload(int64_t gameId) {
    if (auto downloads = DownloadMgr()) downloads->StopDownload(gameId, true);
}

void CFrameGameManager::ResumeDownload(int64_t gameId) {
    if (auto downloads = DownloadMgr()) downloads->ResumeDownload(gameId);
}

void CFrameGameManager::DeleteDownload(int64_t gameId) {
    if (auto downloads = DownloadMgr()) downloads->DeleteDownload(gameId, true);
}
