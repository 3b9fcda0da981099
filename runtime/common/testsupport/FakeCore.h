#pragma once
// A stand-in application core for unit tests and benchmarks: a registry of
// services by name that refuses a second registration of a name and counts its
// look-ups; remove() takes a service away as if its plug-in were gone. Events go
// nowhere. Shared by the tests of the common library, the host, the main window
// and the game library, and the main window's benchmark (target
// TvrCommTestSupport).
//
// Thread safety: every member function may be called from any thread (the main
// window's workers look services up beside the test's thread); the registry is
// guarded by m_lock and the count is atomic.
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "IAppCore.h"

class FakeCore : public IAPP_interface::IAppCore {
public:
    void* RegisterInterface(const wchar_t* name, void* object) override {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!name || !object || m_services.count(name))
            return nullptr;
        m_services[name] = object;
        return object;
    }
    int UnregisterInterface(void* handle) override {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_services.begin(); it != m_services.end(); ++it)
            if (it->second == handle) {
                m_services.erase(it);
                break;
            }
        return 0;
    }
    int QueryInterface(const wchar_t* name, void** out) override {
        ++queries;
        if (!name || !out)
            return -1;
        void* found = find(name);
        if (!found)
            return -1;
        *out = found;
        return 0;
    }
    int SendEvent(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t) override { return -1; }
    int PostEvent(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t) override { return -1; }

    void remove(const std::wstring& name) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_services.erase(name);
    }
    // The service registered under name, nullptr when there is none (not counted).
    void* find(const std::wstring& name) {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_services.find(name);
        return it == m_services.end() ? nullptr : it->second;
    }

    // QueryInterface calls so far, failed ones included.
    std::atomic<int> queries{0};

private:
    std::mutex m_lock;  // guards m_services
    std::map<std::wstring, void*> m_services;
};
