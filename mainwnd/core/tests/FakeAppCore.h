#pragma once
// An application core for unit tests: a thread-safe registry of services by
// name, shared by the main window's and the game library's tests. It refuses a
// second registration of a name; remove() takes a
// service away as if its plug-in were gone. Events go nowhere.
#include "IAppCore.h"

#include <map>
#include <mutex>
#include <string>

namespace mwtest {

class FakeAppCore : public IAPP_interface::IAppCore {
public:
    void* RegisterInterface(const wchar_t* name, void* object) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!name || !object || m_services.count(name))
            return nullptr;
        m_services[name] = object;
        return object;
    }
    int UnregisterInterface(void* handle) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_services.begin(); it != m_services.end(); ++it)
            if (it->second == handle) {
                m_services.erase(it);
                break;
            }
        return 0;
    }
    int QueryInterface(const wchar_t* name, void** out) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!name || !out)
            return -1;
        auto it = m_services.find(name);
        if (it == m_services.end())
            return -1;
        *out = it->second;
        return 0;
    }
    int SendEvent(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t) override { return -1; }
    int PostEvent(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t) override { return -1; }

    void remove(const std::wstring& name)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_services.erase(name);
    }
    void* find(const std::wstring& name)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_services.find(name);
        return it == m_services.end() ? nullptr : it->second;
    }

private:
    std::mutex m_lock;
    std::map<std::wstring, void*> m_services;
};

}  // namespace mwtest
