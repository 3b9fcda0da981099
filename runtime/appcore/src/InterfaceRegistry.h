#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace IAPP_interface {

class IAppCore;

// Names (exact, case-sensitive wide strings) to interface pointers. The
// address of the heap cell that holds a pointer is its registration handle.
// Thread-safe: each operation holds m_lock for the map access only and never
// calls out while holding it. The registry owns the cells, not the interfaces.
class InterfaceRegistry final {
public:
    explicit InterfaceRegistry(IAppCore* core);
    ~InterfaceRegistry();
    InterfaceRegistry(const InterfaceRegistry&) = delete;
    InterfaceRegistry& operator=(const InterfaceRegistry&) = delete;

    // The new cell's address, or null when the name is taken. The check and
    // the insertion happen under one hold of the lock.
    void* Add(const wchar_t* name, void* pInterface);
    // Removes the registration whose cell is handle; false when there is none.
    // On success the removed name is copied to *removedName.
    bool Remove(void* handle, std::wstring* removedName);
    // False when the name is not registered; *out is then untouched.
    bool Find(const wchar_t* name, void** out) const;

private:
    struct Cell {
        void* pInterface;
    };

    IAppCore* m_core;  // back pointer, not owned
    std::map<std::wstring, std::unique_ptr<Cell>, std::less<>> m_entries;  // under m_lock
    mutable std::mutex m_lock;
};

}  // namespace IAPP_interface
