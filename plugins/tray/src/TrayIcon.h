#pragma once
// CTrayIcon: the tray icon service "call_tvrTrayManager". It keeps the icon in
// the system tray (through ITrayBackend), its online/offline state and tip,
// flashes it from a timer of its hidden window, opens the tray menu on a right
// click and hands what the icon and the menu ask for to the main window
// ("core_TvrMainWnd", looked up at every use). Toasts: CTipsWnd.
// User-interface thread only; no lock.
#include "IAppCore.h"
#include "ITrayIcon.h"
#include "TrayBackend.h"
#include "duilib/UIlib.h"
#include "frame/MenuWnd.h"

#include <memory>
#include <string>

// Messages of the hidden window: the icon's callback and the tray menu's commands.
inline constexpr DuiLib::UINT kTrayCallbackMessage = 1438;
inline constexpr DuiLib::UINT kTrayCmdShop = 2024;
inline constexpr DuiLib::UINT kTrayCmdMyGame = 2025;
inline constexpr DuiLib::UINT kTrayCmdExit = 2026;
inline constexpr DuiLib::UINT_PTR kFlashTimerId = 10011;
// What the shell's record holds (characters, without the terminator).
inline constexpr size_t kMaxTip = 126;
inline constexpr size_t kMaxBalloonText = 254;
inline constexpr size_t kMaxBalloonTitle = 62;

class CTrayIcon : public ITrayIcon, public IDealNotify {
public:
    CTrayIcon(IAPP_interface::IAppCore* core, std::unique_ptr<ITrayBackend> backend);
    ~CTrayIcon() override;
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // Registers the service and makes the hidden window.
    void Start();

    int AddIcon() override;
    void RemoveIcon() override;
    int SetIconState(int state) override;
    int SetTip(const std::wstring& tip) override;
    int ShowBalloon(const std::wstring& text, int timeoutMs, const std::wstring& title, int flags) override;
    void ShowTipsWnd(int timeoutMs, int iconKind, const std::wstring& text, const std::wstring& buttonText) override;
    void Flash(bool on) override;

    // The tray menu's choice.
    bool DealNotify(DuiLib::CControlUI* ownerControl, int menuType, const DuiLib::CDuiString& itemName) override;

    DuiLib::HWND GetHiddenWnd() const;
    int GetState() const { return m_state; }
    bool IsAdded() const { return m_added; }
    ITrayBackend& Backend() { return *m_backend; }

    // The hidden window's messages; bHandled false sends them on to the default.
    DuiLib::LRESULT OnHiddenMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam, bool& bHandled);

private:
    class HiddenWnd;
    void OpenTrayMenu();
    void TrayCommand(const std::wstring& command);
    void ExitApp();

    IAPP_interface::IAppCore* m_core;
    void* m_registration = nullptr;
    std::unique_ptr<HiddenWnd> m_hiddenWnd;
    std::unique_ptr<ITrayBackend> m_backend;
    bool m_added = false;
    int m_state = 1;  // 1 online, 2 offline
    std::wstring m_tip;
};
