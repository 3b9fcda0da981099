#pragma once
// A stand-in application core for unit tests: a name registry that counts its
// look-ups. Shared by the tests of the common library and of the host (target
// TvrCommTestSupport).
#include <map>
#include <string>

#include "IAppCore.h"

class FakeCore : public IAPP_interface::IAppCore {
public:
    void* RegisterInterface(const wchar_t* name, void* object) override {
        if (!name || !object || services.count(name))
            return nullptr;
        services[name] = object;
        return object;
    }
    int UnregisterInterface(void* handle) override {
        for (auto it = services.begin(); it != services.end(); ++it)
            if (it->second == handle) {
                services.erase(it);
                break;
            }
        return 0;
    }
    int QueryInterface(const wchar_t* name, void** out) override {
        ++queries;
        if (!name || !out)
            return -1;
        auto it = services.find(name);
        if (it == services.end())
            return -1;
        *out = it->second;
        return 0;
    }
    int SendEvent(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t) override { return -1; }
    int PostEvent(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t) override { return -1; }

    std::map<std::wstring, void*> services;
    int queries = 0;
};
