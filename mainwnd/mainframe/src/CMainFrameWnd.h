#pragma once
// CMainFrameWnd: the client's main window ("MainWnd\MainWnd.xml", class
// "TvrMainFrame"): the title strip, the store view and the game area with its
// sub-tabs, download bar, tile lists and recommendations. It handles its
// clicks, the frame requests and menu commands (FrameCommands.h), the second
// instance's command line (WM_COPYDATA) and wheel paging.
//
// Lifetime: the service's IMainFrame object (CMainFrame) makes it and asks for
// its destruction; the window object deletes itself in OnFinalMessage. While
// modal dialogs of the frame run, a destruction request closes them (result 2)
// and the window goes only after their loops returned; a handler whose dialog
// returned into a frame about to go returns at once.
//
// Threads: user-interface thread only; other threads post messages.
#include "frame/MenuWnd.h"
#include "mainwnd/FrameGameLink.h"
#include "mainframe/FrameCommands.h"
#include "mainframe/MainFrameDialogs.h"
#include "store/LocalGameDialogs.h"

#include "duilib/UIlib.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IMainWndCore;
class CFrameStoreLink;
class CMenuManager;
class CStoreBrowser;
class CUpdateHandOver;
class IBrowserWnd;
class IStoreFrame;

class CMainFrameWnd : public DuiLib::CWindowWnd, public DuiLib::INotifyUI, public IGameFrame {
public:
    CMainFrameWnd(IMainWndCore* core, FrameDialogFactories dialogs);
    ~CMainFrameWnd() override;

    // The service went (or is going): the frame stops calling it.
    void DetachCore() { m_core = nullptr; }
    // Destroys the window now, or, while modal dialogs run, closes them and
    // destroys it when the last of their loops returned.
    void RequestDestroy();
    bool DestroyPending() const { return m_bDestroyPending; }

    // Operations of the frame.
    void ShowStore();
    void ShowMyGame(int subTab);
    void SelectChannel(const std::wstring& name);
    void SelectTab(const std::wstring& name);
    void RefreshGameArea();
    void RelayoutGameLists();
    bool SetRecommendGame(int index, const std::wstring& picture, const std::wstring& name, const std::wstring& price);
    bool ClearRecommendGames();
    void ShowCdKeyWnd(const std::wstring& cdKeys, const std::wstring& gameName, const std::wstring& logo);
    bool CheckOnline();
    void SetLoginState(bool signedIn);
    void AwaitLoginAnswer(bool waiting);
    void ShowLoginUser(const std::wstring& nick);
    void SetUserLevel(int level);
    void SetUserFace(const std::wstring& picturePath);
    void DisableUserArea();

    // The store side (made with the window; null before and after it).
    CStoreBrowser* Store() const { return m_store.get(); }
    CUpdateHandOver* Update() const { return m_update.get(); }
    IStoreFrame* StoreLink() const;
    // After a store page finished loading.
    void UpdateUICtrl();
    bool IsStoreTabSelected() const { return Selected(m_pShopOpt); }
    // Selects "shopopt" and deselects "mygameopt"; the game area stays.
    void MarkStoreTab();
    // The configuration-check window now open (null when none).
    DuiLib::CWindowWnd* CheckConfigWnd() const { return m_pCheckConfigWnd.get(); }
    // The chooser, picture writer and clock of the local-game dialogs (tests).
    void SetLocalGameSeams(LocalGameSeams seams) { m_localGameSeams = std::move(seams); }

    // IGameFrame
    DuiLib::CContainerUI* AddGameTile(GameListKind kind) override;
    bool RemoveGameTile(GameListKind kind, DuiLib::CContainerUI* container) override;
    void PostGameRequest(uint32_t message, int64_t gameId) override;
    void PostTip(const std::wstring& text) override;

    void Notify(DuiLib::TNotifyUI& msg) override;

    // For the menus and tests.
    DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }
    IMainWndCore* Core() const { return m_core; }
    IFrameGameManager* Games() const;
    IBrowserWnd* Browser() const;
    bool IsLoggedIn() const;
    CMenuManager& Menus() { return *m_pMenus; }
    // The tile list of a kind (0 to 3); null otherwise or before the layout.
    DuiLib::CContainerUI* GameList(GameListKind kind) const;
    // Shows a message box of the frame (modal, centred, the frame as owner);
    // 0 when the frame is about to go.
    DuiLib::UINT MessageBox(int type, const wchar_t* text, const wchar_t* okText);

    // The pages of the help and account items (empty when the setting is unusable).
    static std::wstring HelpPageAddress();
    static std::wstring PassportPageAddress();

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override;
    DuiLib::UINT GetClassStyle() const override;
    DuiLib::LRESULT HandleMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam) override;
    void OnFinalMessage(DuiLib::HWND hWnd) override;

private:
    DuiLib::LRESULT OnCreate();
    DuiLib::LRESULT OnNcHitTest(DuiLib::LPARAM lParam);
    bool OnFrameMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam);
    void OnMenuCommand(DuiLib::UINT uMsg, const MainFrameMsg::TileCommand& what);
    void RunLocalGameDialog(CFramedDialog& dialog, const wchar_t* title, bool refresh);
    void OnClick(DuiLib::TNotifyUI& msg);
    void OnPurchaseOpt(DuiLib::CControlUI* sender);
    void OnPurchaseDownloadOpt(DuiLib::CControlUI* sender);
    void InstallOrAskPaths(int64_t gameId, const PurchasedGameRecord& record, IFrameGameTile* tile);
    void ResetPurchasedGame(int64_t gameId);
    void ClearDownloadFields(int64_t gameId);
    void ShowTip(const std::wstring& text);
    void Report(int actionId);
    void Post(DuiLib::UINT uMsg, DuiLib::WPARAM wParam = 0, DuiLib::LPARAM lParam = 0);
    // One refresh request at a time: many tiles added in one pass of the loop
    // redraw the game area once.
    void PostRefresh();
    // RefreshGameArea's choice of the views, labels and lists shown.
    void ShowGameAreaViews();
    // After a tile came or went: the lists laid out again (a windowed list's
    // by the posted refresh) and the refresh posted.
    void RelayoutTileList(GameListKind kind);
    // Moves the list's tile containers into the order of views (the game
    // manager's views, compared, never read).
    static void PutInOrder(DuiLib::CContainerUI& list, const std::vector<const void*>& views);
    // After a modal loop, which may have run a logout: the game manager when
    // it still holds the purchased game, else null.
    IFrameGameManager* GameStillListed(int64_t gameId);
    // The purchased tile of a container and its record; null when either is missing.
    IFrameGameTile* PurchasedTile(DuiLib::CControlUI* container, PurchasedGameRecord* record);
    // Runs a dialog of the frame modally; false when the frame is to go now
    // (the caller returns at once without touching the frame).
    bool RunModal(DuiLib::CWindowWnd& dialog, DuiLib::UINT* result = nullptr);
    bool IsRunningModal(const DuiLib::CWindowWnd& dialog) const;
    // Adds a wheel step (WM_MOUSEWHEEL's delta, 120 a notch, negative towards
    // the user); true when the steps towards the user made a whole notch.
    bool WheelNotchTowardsUser(int delta);
    void Select(DuiLib::COptionUI* option);
    bool Selected(DuiLib::COptionUI* option) const;

    IMainWndCore* m_core;
    FrameDialogFactories m_dialogs;
    DuiLib::CPaintManagerUI m_pm;
    std::unique_ptr<CMenuManager> m_pMenus;
    // The store side: the link is the frame as IStoreFrame; the browser and the
    // hand-over live from WM_CREATE to WM_DESTROY.
    std::unique_ptr<CFrameStoreLink> m_storeLink;
    std::unique_ptr<CStoreBrowser> m_store;
    std::unique_ptr<CUpdateHandOver> m_update;
    LocalGameSeams m_localGameSeams;
    std::unique_ptr<DuiLib::CWindowWnd> m_pCheckConfigWnd;
    // The tile layout, read once and built again for every tile.
    std::unique_ptr<DuiLib::CDialogBuilder> m_pTileBuilder;

    // Named controls (null until the layout is built, or when it lacks them).
    DuiLib::CControlUI *m_pUnloginFace = nullptr, *m_pUnloginName = nullptr, *m_pLoginFaceBk = nullptr,
                       *m_pLoginFace = nullptr, *m_pLoginLevel = nullptr, *m_pLoginName = nullptr,
                       *m_pBrowserMenu = nullptr, *m_pUserSelect = nullptr, *m_pOptBtn = nullptr,
                       *m_pMinBtn = nullptr, *m_pMaxBtn = nullptr, *m_pCloseBtn = nullptr,
                       *m_pGameArea = nullptr, *m_pAddLocalGame = nullptr, *m_pActivation = nullptr,
                       *m_pDownloadLayout = nullptr, *m_pAllStart = nullptr, *m_pAllStop = nullptr,
                       *m_pGameLayout = nullptr, *m_pRecommend = nullptr, *m_pRecommendFirst = nullptr,
                       *m_pRecommendSecond = nullptr, *m_pRecommendThird = nullptr, *m_pRecommendMore = nullptr,
                       *m_pAddLocalGameToo = nullptr, *m_pPurchaseLab = nullptr, *m_pLocalLab = nullptr;
    DuiLib::COptionUI *m_pShopOpt = nullptr, *m_pMyGameOpt = nullptr, *m_pRecentOpt = nullptr,
                      *m_pPurchaseOpt = nullptr, *m_pLocalOpt = nullptr, *m_pAllGameOpt = nullptr,
                      *m_pDownloadGameOpt = nullptr;
    DuiLib::CContainerUI* m_pLists[4] = {nullptr, nullptr, nullptr, nullptr};  // by GameListKind
    DuiLib::CContainerUI* m_pRecommendSlots[3] = {nullptr, nullptr, nullptr};

    // Modal dialogs of the frame now running, innermost last.
    std::vector<DuiLib::CWindowWnd*> m_modals;
    bool m_bDestroyPending = false;
    // A check request came while the check window ran: open it again after.
    bool m_bCheckConfigAgain = false;
    bool m_bSignedIn = false;
    bool m_bRefreshPosted = false;
    bool m_bPlacingTiles = false;  // RelayoutGameLists is running (its tiles' adds come back)
    int m_wheelGathered = 0;  // wheel steps towards the user not yet a notch (0 to -119)
};
