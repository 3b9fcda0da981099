#pragma once
// CFrameGameManager: the game library's manager as the frame sees it. It is the
// library's CGameManager (the service's IGameLibrary, the tiles' hover callback)
// and adds the frame's IFrameGameManager (mainwnd/FrameGameLink.h) on the same
// object, so that the frame, which finds its game manager by a cast of the
// service's game library, reaches the real records, launches and downloads.
// The library meets the frame only through those interfaces.
//
// Thread contract: the IFrameGameManager side runs on the user-interface thread
// (the frame's only); the rest is CGameManager's.
#include "library/CGameManager.h"
#include "mainwnd/FrameGameLink.h"

class CFrameGameManager final : public CGameManager, public IFrameGameManager {
public:
    // The frame shows its lists in windows: only the tiles in view are built.
    CFrameGameManager(IGameHost& host, IGameTileFactory& tiles) : CGameManager(host, tiles) { EnableTileWindows(); }

    // The library's own overloads stay visible beside the frame's.
    using CGameManager::FindItemByControl;
    using CGameManager::GetListSize;
    using CGameManager::LaunchGame;
    using CGameManager::ShowTiles;

    // IFrameGameManager
    IFrameGameTile* FindItemByControl(DuiLib::CControlUI* container) override;
    int GetListSize(GameListKind kind) override { return CGameManager::GetListSize(kind); }
    int CountUninstalledGames() override { return CGameManager::CountUninstalledGames(); }
    void CreateWaitingTiles() override { CGameManager::CreateWaitingTiles(); }
    void FilterPurchaseItems(bool all) override { CGameManager::FilterPurchaseItems(all); }
    std::optional<ShownGameTiles> ShowTiles(GameListKind kind, int first, int count) override {
        return CGameManager::ShowTiles(kind, first, count);
    }
    void DownloadAll() override { CGameManager::DownloadAll(); }
    void PauseAll() override { CGameManager::PauseAll(); }
    bool GetPurchaseGame(int64_t gameId, PurchasedGameRecord& record) override {
        return CGameManager::GetPurchaseGame(gameId, record);
    }
    bool GetLocalGameRecord(const std::string& key, LocalGameRecord& record) override {
        return CGameManager::GetLocalGame(key, record);
    }
    void SetGameStatus(int64_t gameId, int status) override { CGameManager::SetGameStatus(gameId, status); }
    void SetLocalStatus(const std::string& key, int status) override { CGameManager::SetLocalStatus(key, status); }
    void SetDownloadStartTime(int64_t gameId, int64_t when) override { CGameManager::SetDownloadStartTime(gameId, when); }
    void SetSeedPath(int64_t gameId, const std::string& path) override { CGameManager::SetSeedPath(gameId, path); }
    void SetDownloadFolder(int64_t gameId, const std::string& path) override {
        CGameManager::SetDownloadFolder(gameId, path);
    }
    void SetInstallFolder(int64_t gameId, const std::string& path) override {
        CGameManager::SetInstallFolder(gameId, path);
    }
    void LaunchGame(IFrameGameTile* tile) override;
    // Downloads go to the library's receiver; nothing while no user is signed in.
    // Start: the game was set to status 4 by the frame; its seed is asked for.
    void StartDownload(int64_t gameId) override;
    // Pause and delete let the next queued download start.
    void PauseDownload(int64_t gameId) override;
    void ResumeDownload(int64_t gameId) override;
    void DeleteDownload(int64_t gameId) override;
};
