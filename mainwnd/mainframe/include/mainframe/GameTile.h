#pragma once
// The game tiles: CGameItemLocal (a game the user added from disk) and
// CGameItemPurchase (a game bought in the store), both CGameItem. A tile knows
// its game by key or id, reads the record from the game manager whenever it
// needs it, and drives one tile container in one of the frame's four lists.
//
// The game library reaches a tile through its IGameTile (and makes them
// through CGameTileFactory); the frame through IFrameGameTile.
//
// Thread contract: user-interface thread only.
#include "mainwnd/IGameTile.h"
#include "mainwnd/FrameGameLink.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DuiLib {
class CContainerUI;
}
namespace IAPP_interface {
class IAppCore;
}

// What every tile shares: its frame, its game manager and its surroundings.
struct GameTileContext {
    IGameFrame* frame = nullptr;
    IFrameGameManager* games = nullptr;
    IAPP_interface::IAppCore* core = nullptr;  // the resource manager for pictures (may be null)
    std::function<int64_t()> now;               // seconds since 1970 (UTC)
    std::function<std::wstring()> userName;     // the signed-in user's name
};

class CGameItem : public IFrameGameTile, public IGameTile {
public:
    CGameItem(std::shared_ptr<const GameTileContext> context, GameListKind kind);
    ~CGameItem() override;
    CGameItem(const CGameItem&) = delete;
    CGameItem& operator=(const CGameItem&) = delete;

    GameListKind GetListKind() const override { return m_nListKind; }
    int64_t GetGameId() const override { return m_nGameId; }
    std::string GetGameKey() const override { return m_strGameKey; }
    void SetGameKey(const std::string& key) override { m_strGameKey = key; }
    void SetGameId(int64_t id) { m_nGameId = id; }

    bool CreateItemUI() override;
    void RemoveItemUI() override;
    void UpdateItemUI() override = 0;
    const void* GetItemUI() const override { return m_pItemUI; }
    DuiLib::CContainerUI* ItemUI() const { return m_pItemUI; }
    void SetItemVisible(bool visible) override;
    void ShowDownloadProgress(const std::wstring& speed, int percent, const std::wstring& size) override;

    void CreateDesktopShutcut() override { WriteShortcut(); }
    void OpenDownloadFolder() override { OpenFolder(true); }
    void OpenInstallFolder() override { OpenFolder(false); }
    void OpenDownLoadGame() override {}
    void PauseDownload() override {}
    void ResumeDownload() override {}
    void DeleteDownload() override {}

    // The desktop shortcut; false when it was not written.
    virtual bool WriteShortcut();
    virtual bool OpenFolder(bool downloadFolder);

    // "今天玩过" up to a day (and for times ahead), "本周玩过" up to a week, else "本月玩过".
    static std::wstring PlayedWhenText(int64_t ageSeconds);
    // The user's picture folder (ends with '/'; created when missing).
    std::wstring PictureFolder() const;
    // The "bkimage" attribute showing the picture file with the description's
    // other fields; the path may hold any character (a quote in a user name).
    static std::wstring PictureAttribute(const std::wstring& file, const std::wstring& fields);

protected:
    // Shows the recently-played mark and label for a game last played at when.
    void ShowPlayedWhen(int64_t when);
    DuiLib::CControlUI* Child(int index) const;

    std::shared_ptr<const GameTileContext> m_context;
    GameListKind m_nListKind;
    DuiLib::CContainerUI* m_pItemUI = nullptr;
    int64_t m_nGameId = 0;
    std::string m_strGameKey;
    std::wstring m_strGameName;
    std::wstring m_strIconName;  // a file name in the picture folder, with its extension
    std::wstring m_strDownloadFolder, m_strInstallFolder;
    std::vector<std::wstring> m_shortcutArgs;  // the shortcut's arguments after the program
};

class CGameItemLocal : public CGameItem {
public:
    CGameItemLocal(std::shared_ptr<const GameTileContext> context, GameListKind kind, const std::string& key);
    bool IsPurchase() const override { return false; }
    bool CreateItemUI() override;
    void UpdateItemUI() override;
    bool WriteShortcut() override;
    bool OpenFolder(bool) override { return false; }  // a local game's folders are never set
};

class CGameItemPurchase : public CGameItem {
public:
    CGameItemPurchase(std::shared_ptr<const GameTileContext> context, GameListKind kind, int64_t gameId);
    ~CGameItemPurchase() override;
    bool IsPurchase() const override { return true; }
    bool CreateItemUI() override;
    void UpdateItemUI() override;
    void ShowDownloadProgress(const std::wstring& speed, int percent, const std::wstring& size) override;
    bool WriteShortcut() override;
    bool OpenFolder(bool downloadFolder) override;
    void OpenDownLoadGame() override;
    void PauseDownload() override;
    void ResumeDownload() override;
    void DeleteDownload() override;

    // The picture arrived (or failed) at that local path.
    void OnPicture(const std::wstring& url, bool available, const std::wstring& localPath);
    // Deletes the set-up's own desktop shortcut named name, only when it is a
    // Desktop Entry in the desktop folder whose program lies inside installFolder.
    static bool DeleteShutcut(const std::wstring& name, const std::wstring& installFolder);

private:
    struct PictureQuery;
    // The download panel's texts as the last progress left them; they outlive
    // the view, so a tile built again while its game downloads shows them.
    void ShowProgressTexts();

    std::wstring m_strPicURL;
    std::wstring m_strPicturePath;  // the picture's local file, once it arrived
    std::unique_ptr<PictureQuery> m_picture;
    std::wstring m_progressText, m_progressSize;
    int m_progressPercent = 0;
    bool m_progressShown = false;  // the progress overwrites the status texts
    bool m_freshView = false;      // built since the last UpdateItemUI
};

// The game library's maker of tiles: the frame's tiles, sharing one context.
class CGameTileFactory : public IGameTileFactory {
public:
    explicit CGameTileFactory(std::shared_ptr<const GameTileContext> context) : m_context(std::move(context)) {}
    std::unique_ptr<IGameTile> MakeLocalTile(GameListKind kind, const std::string& exepath) override {
        return std::make_unique<CGameItemLocal>(m_context, kind, exepath);
    }
    std::unique_ptr<IGameTile> MakePurchaseTile(GameListKind kind, int64_t gameId) override {
        return std::make_unique<CGameItemPurchase>(m_context, kind, gameId);
    }

private:
    std::shared_ptr<const GameTileContext> m_context;
};
