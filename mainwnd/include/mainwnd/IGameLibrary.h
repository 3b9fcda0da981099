#pragma once
// What the main-window service asks of the game library (the game manager with
// its launch queue and download-status receiver).
//
// Thread contract: user-interface thread only.
#include "GameRecords.h"

#include <string>

class ITvrDownloadMgr;

class IGameLibrary {
public:
    virtual ~IGameLibrary() = default;

    // Makes the launch queue and the download-status receiver when they are missing.
    virtual void Init() = 0;
    // Drops the launch queue and the download-status receiver.
    virtual void ReleaseWorkers() = 0;
    // The receiver's progress handler on the download manager's delegate (added once).
    virtual void BindDownloadProgress(ITvrDownloadMgr& downloads) = 0;
    virtual void UnbindDownloadProgress(ITvrDownloadMgr& downloads) = 0;

    // true when a tile was added.
    virtual bool AddLocalGame(GameListKind kind, const LocalGameRecord& record) = 0;
    // A game of the platform's list pages: shown after the games listed before
    // it, so pages keep the platform's order, each below the last.
    virtual bool AddPurchaseGame(GameListKind kind, const PurchasedGameRecord& record) = 0;
    // A game bought or added during the session: shown before every game of
    // the pages (the latest first).
    virtual bool AddSessionPurchaseGame(GameListKind kind, const PurchasedGameRecord& record) {
        return AddPurchaseGame(kind, record);
    }
    virtual bool UpdatePurchaseGame(const PurchasedGameRecord& record) = 0;
    virtual bool GetLocalGame(const std::string& exepath, LocalGameRecord& out) = 0;
    virtual void ReplaceLocalGame(const LocalGameRecord& record, const std::string& oldKey) = 0;
    virtual void SetLocalName(const std::string& key, const std::string& name) = 0;
    virtual void SetLocalImage(const std::string& key, const std::string& icon) = 0;
    virtual void SetLocalParams(const std::string& key, const std::string& command) = 0;
    // Logout: write the list's records back to the data service and drop its tiles.
    virtual void ClearLocalList(GameListKind kind) = 0;
    virtual void ClearPurchaseList(GameListKind kind) = 0;

    // Launches: the purchased game's tile in that list (false when none), the
    // local game stored under that executable path (false when none).
    virtual bool HasPurchaseItem(GameListKind kind, int64_t gameId) = 0;
    virtual bool LaunchPurchaseGame(GameListKind kind, int64_t gameId) = 0;
    virtual bool LaunchLocalGame(const std::string& exepath) = 0;
};
