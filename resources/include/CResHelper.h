#pragma once
// CResHelper: a module's handle on the resource manager service "call_tvrrccore",
// which the main core registers. A module's service object derives from it (or
// holds one), calls InitResManager when it starts and UnInitResManager before the
// main core goes, and queries resources through GetResManager().
//
// Header-only: it needs nothing of libTvrRcCore.so but the interface. Not thread
// safe; the user-interface thread uses it.
#include "IAppCore.h"
#include "IRcMgr.h"

class CResHelper {
public:
    CResHelper() = default;
    CResHelper(const CResHelper&) = default;
    CResHelper& operator=(const CResHelper&) = default;
    ~CResHelper() = default;

    // Looks "call_tvrrccore" up; a null core, or no such service, leaves the
    // stored pointer as it was.
    void InitResManager(IAPP_interface::IAppCore* core)
    {
        if (!core)
            return;
        void* service = nullptr;
        if (core->QueryInterface(L"call_tvrrccore", &service) == 0 && service)
            m_resManager = static_cast<RcMgr::IRcMgr*>(service);
    }
    void UnInitResManager() { m_resManager = nullptr; }
    // Not owned; valid while the main core keeps the service registered.
    RcMgr::IRcMgr* GetResManager() const { return m_resManager; }

private:
    RcMgr::IRcMgr* m_resManager = nullptr;
};
