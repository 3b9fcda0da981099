#pragma once
// Where the main frame and the game library meet. The game library's manager
// implements IFrameGameManager (next to IGameLibrary, on the same object: the
// frame finds it by dynamic_cast of the service's game library); its tiles
// implement IFrameGameTile; the frame implements IGameFrame for them.
//
// Thread contract: user-interface thread only, except IGameFrame::Post*, which
// any thread may call (they post to the frame's window).
#include "GameRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace DuiLib {
class CControlUI;
class CContainerUI;
}  // namespace DuiLib

// One game tile as the frame and its menus use it.
class IFrameGameTile {
public:
    virtual ~IFrameGameTile() = default;
    virtual bool IsPurchase() const = 0;      // a purchased-game tile
    virtual int64_t GetGameId() const = 0;    // purchased tiles; 0 for local ones
    virtual std::string GetGameKey() const = 0;  // local tiles: the executable path
    virtual void CreateDesktopShutcut() = 0;
    virtual void OpenDownloadFolder() = 0;
    virtual void OpenInstallFolder() = 0;
    // Purchased tiles: the game's download (start, pause, resume, delete with its files).
    virtual void OpenDownLoadGame() = 0;
    virtual void PauseDownload() = 0;
    virtual void ResumeDownload() = 0;
    virtual void DeleteDownload() = 0;
};

// The views of one tile list as a manager that builds only the tiles in view
// keeps them (IFrameGameManager::ShowTiles).
struct ShownGameTiles {
    int shown = 0;                   // games the list shows (the purchased list under its filter)
    std::vector<const void*> views;  // the tile containers of the positions asked for, in shown order
};

// What the frame asks of the game manager.
class IFrameGameManager {
public:
    virtual ~IFrameGameManager() = default;
    // The tile whose container is that control; null when none. The control
    // may have been freed (a posted command outlives its tile): it is compared,
    // never read.
    virtual IFrameGameTile* FindItemByControl(DuiLib::CControlUI* container) = 0;
    virtual int GetListSize(GameListKind kind) = 0;
    // Purchased games not installed yet (statuses 1, 4, 5 and 6).
    virtual int CountUninstalledGames() = 0;
    // Builds the views of tiles listed before the frame's window existed.
    virtual void CreateWaitingTiles() = 0;
    // true: every purchased tile shown; false: only those of games not installed yet.
    virtual void FilterPurchaseItems(bool all) = 0;
    // Only the tiles in view are built: the games at shown positions [first,
    // first + count) of that list (newest first) get views, the others' views
    // are dropped and their games stay records. The frame puts the returned
    // views in that order. nullopt: the manager builds every tile itself (the
    // frame then lays out all the tiles it holds).
    virtual std::optional<ShownGameTiles> ShowTiles(GameListKind kind, int first, int count) {
        (void)kind, (void)first, (void)count;
        return std::nullopt;
    }
    virtual void DownloadAll() = 0;
    virtual void PauseAll() = 0;
    // record is prepared by the caller (status 1, all else zero); false when unknown.
    virtual bool GetPurchaseGame(int64_t gameId, PurchasedGameRecord& record) = 0;
    virtual bool GetLocalGameRecord(const std::string& key, LocalGameRecord& record) = 0;
    virtual void SetGameStatus(int64_t gameId, int status) = 0;
    virtual void SetLocalStatus(const std::string& key, int status) = 0;
    virtual void SetDownloadStartTime(int64_t gameId, int64_t when) = 0;
    virtual void SetSeedPath(int64_t gameId, const std::string& path) = 0;
    virtual void SetDownloadFolder(int64_t gameId, const std::string& path) = 0;
    virtual void SetInstallFolder(int64_t gameId, const std::string& path) = 0;
    virtual void LaunchGame(IFrameGameTile* tile) = 0;
    // A purchased game's download (the library's download manager).
    virtual void StartDownload(int64_t gameId) = 0;
    virtual void PauseDownload(int64_t gameId) = 0;
    virtual void ResumeDownload(int64_t gameId) = 0;
    virtual void DeleteDownload(int64_t gameId) = 0;
};

// What the tiles and the game manager ask of the frame.
class IGameFrame {
public:
    virtual ~IGameFrame() = default;
    // A new tile container at the front of the list of that kind; null when the
    // window does not exist or the tile layout cannot be built.
    virtual DuiLib::CContainerUI* AddGameTile(GameListKind kind) = 0;
    virtual bool RemoveGameTile(GameListKind kind, DuiLib::CContainerUI* container) = 0;
    // Any thread: a request message to the frame (see FrameCommands.h).
    virtual void PostGameRequest(uint32_t message, int64_t gameId) = 0;
    virtual void PostTip(const std::wstring& text) = 0;
};
