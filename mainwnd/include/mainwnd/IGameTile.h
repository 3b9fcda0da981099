#pragma once
// What the game library asks of a game tile (the object behind one game in one
// of the four lists) and of the maker of tiles. The frame's tiles implement it;
// tests use recording tiles.
//
// Thread contract: user-interface thread only (the library posts its tile work
// there from other threads).
#include "GameRecords.h"

#include <cstdint>
#include <memory>
#include <string>

class IGameTile {
public:
    virtual ~IGameTile() = default;

    virtual GameListKind GetListKind() const = 0;
    virtual int64_t GetGameId() const = 0;          // purchased tiles
    virtual std::string GetGameKey() const = 0;     // local tiles: the executable path
    virtual void SetGameKey(const std::string& key) = 0;

    // Builds the tile's view in its list's container; false when it cannot.
    virtual bool CreateItemUI() = 0;
    virtual void RemoveItemUI() = 0;
    // Redraws the view from the game's record.
    virtual void UpdateItemUI() = 0;
    // The view's container control (what the hover callback names); may be null.
    virtual const void* GetItemUI() const = 0;
    virtual void SetItemVisible(bool visible) = 0;
    // The download panel: speed text, percent, size text.
    virtual void ShowDownloadProgress(const std::wstring& speed, int percent, const std::wstring& size) = 0;
};

class IGameTileFactory {
public:
    virtual ~IGameTileFactory() = default;
    virtual std::unique_ptr<IGameTile> MakeLocalTile(GameListKind kind, const std::string& exepath) = 0;
    virtual std::unique_ptr<IGameTile> MakePurchaseTile(GameListKind kind, int64_t gameId) = 0;
};
