#pragma once
// CPlainGameItem: a game tile without a view, for a plug-in built without the
// frame's tiles: it keeps what the library asks of a tile (list, game, visibility)
// so that records, launches and downloads work the same.
#include "library/IGameTile.h"

class CPlainGameItem : public IGameTile {
public:
    CPlainGameItem(GameListKind kind, std::string key, int64_t gameId) : m_kind(kind), m_key(std::move(key)), m_id(gameId) {}
    GameListKind GetListKind() const override { return m_kind; }
    int64_t GetGameId() const override { return m_id; }
    std::string GetGameKey() const override { return m_key; }
    void SetGameKey(const std::string& key) override { m_key = key; }
    bool CreateItemUI() override { return true; }
    void RemoveItemUI() override {}
    void UpdateItemUI() override {}
    const void* GetItemUI() const override { return nullptr; }
    void SetItemVisible(bool visible) override { m_visible = visible; }
    void ShowDownloadProgress(const std::wstring&, int, const std::wstring&) override {}

private:
    GameListKind m_kind;
    std::string m_key;
    int64_t m_id;
    bool m_visible = true;
};

class CPlainGameItemFactory : public IGameTileFactory {
public:
    std::unique_ptr<IGameTile> MakeLocalTile(GameListKind kind, const std::string& exepath) override
    {
        return std::make_unique<CPlainGameItem>(kind, exepath, 0);
    }
    std::unique_ptr<IGameTile> MakePurchaseTile(GameListKind kind, int64_t gameId) override
    {
        return std::make_unique<CPlainGameItem>(kind, std::string(), gameId);
    }
};
