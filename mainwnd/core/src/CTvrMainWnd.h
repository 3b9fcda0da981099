#pragma once
// CTvrMainWnd: the main-window plug-in's one object. It owns the service object
// and the heartbeat, listens to events at level 3 and turns them into session
// changes: start on the user's own information, end on logout, exit and network
// loss, the chat state, the kick-out, and the dispatch of every request-core
// reply to the handler that owns it.
//
// Threads: OnEvent, start-up and shut-down run on the user-interface thread; the
// heartbeat thread only copies m_pMainWndCore (under m_coreLock).
#include "IAppCore.h"
#include "IEventHandler.h"
#include "ITvrReqCore.h"
#include "TvrReplyRecords.h"
#include "mainwnd/MainWndParts.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <mutex>
#include <string>

class CMainWndCore;
class CHeartbeatThread;

class CTvrMainWnd : public IAPP_interface::IEventHandler {
public:
    // The plug-in's object, made on first use.
    static CTvrMainWnd& Instance();

    explicit CTvrMainWnd(const MainWndParts& parts = MainWndParts());
    ~CTvrMainWnd();
    CTvrMainWnd(const CTvrMainWnd&) = delete;
    CTvrMainWnd& operator=(const CTvrMainWnd&) = delete;

    // The parts the next service object is made with.
    void SetParts(const MainWndParts& parts) { m_parts = MainWndParts::WithDefaults(parts); }
    const MainWndParts& Parts() const { return m_parts; }

    // Dll_Startup: 0, or -1 when the service object could not be made.
    int Init(IAPP_interface::IAppCore* core);
    int InitMainWndCore();
    void UninitMainWndCore();
    // Dll_Shutdown's second step.
    void UnregisterHandler();

    int OnEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2, intptr_t param3) override;

    void OnLoginIM(const std::wstring& userName, const std::wstring& userId);
    void LogoutIM();
    void OnKickout();
    void ParseMyInfo(const UserInfoRecord* user, const RequestUserData* request);
    void ParseRecentlyPlayGame(const GameInfoRecord* games, int count);

    IAPP_interface::IAppCore* AppCore() const { return m_pAppCore; }
    boost::shared_ptr<CMainWndCore> MainWndCore() const;
    bool IsChatOffline() const { return m_bChatOffline; }
    bool HeartbeatRunning() const { return m_heartbeat != nullptr; }

private:
    void OnSuccess(intptr_t command, intptr_t payload, intptr_t count, const RequestUserData* request);
    void OnError(intptr_t command);
    void StopHeartbeat();

    IAPP_interface::IAppCore* m_pAppCore = nullptr;
    MainWndParts m_parts;
    // Guards m_pMainWndCore against the heartbeat thread's copy.
    mutable std::mutex m_coreLock;
    boost::shared_ptr<CMainWndCore> m_pMainWndCore;
    bool m_bChatOffline = false;
    std::shared_ptr<CHeartbeatThread> m_heartbeat;
    std::shared_ptr<char> m_lifeToken = std::make_shared<char>();
};
