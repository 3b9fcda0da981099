#pragma once
// CEventHandler: a ready-made event handler that routes each event id to a member
// function registered for it. A derived class registers its own members:
//   Add(E_EVENT_HCODE_LOGOUT, static_cast<CEventHandler::EventFunc>(&CMine::OnLogout));
#include <cstdint>
#include <map>

#include "IEventHandler.h"
#include "comm/CommExport.h"

class TVR_COMM_API CEventHandler : public IAPP_interface::IEventHandler {
public:
    // Called with the event's four parameters (not its id).
    typedef int (CEventHandler::*EventFunc)(intptr_t param0, intptr_t param1, intptr_t param2,
                                            intptr_t param3);

    CEventHandler() = default;
    CEventHandler(const CEventHandler&) = default;
    CEventHandler& operator=(const CEventHandler&) = default;
    virtual ~CEventHandler();

    // -1000 when hcode has no entry, -1 when its entry is null, else the member's result.
    int OnEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2,
                intptr_t param3) override;

    // 1 when id already has an entry (kept as it was), else 0; a null handler is
    // stored too.
    int Add(uint32_t id, EventFunc handler);
    // 0, whether or not id had an entry.
    int Remove(uint32_t id);
    void Clear();

private:
    // No lock: entries change while the owner sets itself up or shuts down, and
    // OnEvent runs on the sending thread (see IEventHandler).
    std::map<uint32_t, EventFunc> m_handlers;
};
