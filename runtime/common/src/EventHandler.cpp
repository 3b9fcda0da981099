/*
 * Maps event codes to member functions of this handler; OnEvent returns -1000 for a code without
 * an entry, -1 for a null entry, else the handler's result.
 */
#include "comm/EventHandler.h"

namespace {
constexpr int kNoEntry = -1000;
constexpr int kNullEntry = -1;
}  // namespace

CEventHandler::~CEventHandler() {
    Clear();
}

int CEventHandler::OnEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2,
                           intptr_t param3) {
    auto it = m_handlers.find(hcode);
    if (it == m_handlers.end())
        return kNoEntry;
    if (!it->second)
        return kNullEntry;
    return (this->*(it->second))(param0, param1, param2, param3);
}

int CEventHandler::Add(uint32_t id, EventFunc handler) {
    // 1 when the id already has a handler, which is kept.
    return m_handlers.emplace(id, handler).second ? 0 : 1;
}

int CEventHandler::Remove(uint32_t id) {
    m_handlers.erase(id);
    return 0;
}

void CEventHandler::Clear() {
    m_handlers.clear();
}
