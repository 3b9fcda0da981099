/*
 * Maps names to interface pointers behind one mutex. Add returns the address of a new heap cell as
 * the handle, Remove finds a registration by comparing that address against each cell, and Find
 * looks up by name through the transparent comparator without building a string.
 */
#include "InterfaceRegistry.h"

#include <string_view>

namespace IAPP_interface {

InterfaceRegistry::InterfaceRegistry(IAppCore* core) : m_core(core) {}

InterfaceRegistry::~InterfaceRegistry() = default;

void* InterfaceRegistry::Add(const wchar_t* name, void* pInterface)
{
    std::wstring_view key(name);
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_entries.find(key) != m_entries.end())
        return nullptr;
    auto cell = std::make_unique<Cell>(Cell{pInterface});
    // Taken before the move. The cell keeps this address inside the map, so the handle stays valid
    // until Remove erases it.
    void* handle = cell.get();
    m_entries.emplace(std::wstring(key), std::move(cell));
    return handle;
}

bool InterfaceRegistry::Remove(void* handle, std::wstring* removedName)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Handles are few and removals rare; a lookup by name stays the fast path.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // A handle matches only the cell Add created for it, never another name's.
        if (it->second.get() == handle) {
            *removedName = it->first;
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

bool InterfaceRegistry::Find(const wchar_t* name, void** out) const
{
    std::wstring_view key(name);
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return false;
    *out = it->second->pInterface;
    return true;
}

}  // namespace IAPP_interface
