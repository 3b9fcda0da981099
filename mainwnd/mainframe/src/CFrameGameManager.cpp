/*
 * Adapts the library's game manager to the frame's view. A tile is found by its container and
 * launched through its IGameTile side. Download requests for a game id go to the download manager,
 * and each one is dropped when there is none.
 */
#include "CFrameGameManager.h"

#include "library/CDownloadMgr.h"

#include "duilib/UIlib.h"

IFrameGameTile* CFrameGameManager::FindItemByControl(DuiLib::CControlUI* container) {
    if (!container) return nullptr;
    // A tile's container carries its list kind as its tag (CGameItem::CreateItemUI).
    IGameTile* tile = CGameManager::FindItemByControl(static_cast<int>(container->GetTag()), container);
    // Null when the tile found is not also a frame tile.
    return dynamic_cast<IFrameGameTile*>(tile);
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
