#pragma once
// CTrayIconCore: the tray's event handler (level 4). It switches the tray icon
// between online and offline, tells the user when the network is lost, shows
// each message the platform pushes in the reminder and keeps it in the user's
// message store. Events may arrive on any thread; the window work always runs
// on the user-interface thread.
#include "IAppCore.h"
#include "IEventHandler.h"
#include "MessageManager.h"

#include <QObject>

#include <memory>
#include <string>

class CRemindWnd;

class CTrayIconCore : public IAPP_interface::IEventHandler {
public:
    // Made on the user-interface thread.
    explicit CTrayIconCore(IAPP_interface::IAppCore* core);
    ~CTrayIconCore();

    // Registers with the event manager "core_eventmagr" at level 4.
    bool Register();
    // Closes the reminder and unregisters.
    void Shutdown();

    int OnEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2, intptr_t param3) override;

    CMessageManager& Messages() { return m_messages; }
    CRemindWnd* GetRemindWnd() const { return m_remind.get(); }
    bool IsOffline() const { return m_offline; }

private:
    void OnNetworkLost();
    void OnOwnInfo();
    void OnPushedMessage(const std::wstring& sender, const std::wstring& body);

    IAPP_interface::IAppCore* m_core;
    // Where work from other threads is queued; its pending work goes with it.
    std::unique_ptr<QObject> m_uiContext;
    bool m_registered = false;
    CMessageManager m_messages;
    std::unique_ptr<CRemindWnd> m_remind;  // user-interface thread only
    bool m_offline = false;                // user-interface thread only
};
