/*
 * Test doubles for the host's plug-in loader and core, keeping their state in public fields that a
 * test can set up or inspect directly. FakeCore's registry maps each name to one object pointer,
 * and that pointer is also the handle RegisterInterface hands back.
 */
#pragma once
// A small stand-in core for unit tests of the host's parts: a name registry and a
// plug-in loader that records what it was asked to load.
#include "IAppCore.h"
#include "IPluginMagr.h"

#include <map>
#include <string>
#include <vector>

class FakePluginMagr : public IAPP_interface::IPluginMagr {
public:
    // Every call is recorded, with a null path stored as an empty string. The call fails with -1
    // when the path is any key in failing, whatever its bool value.
    int LoadPlugin(const wchar_t* path) override {
        loaded.emplace_back(path ? path : L"");
        return failing.count(loaded.back()) ? -1 : 0;
    }
    int UnloadPlugin(const wchar_t*) override { return 0; }

    std::vector<std::wstring> loaded;
    std::map<std::wstring, bool> failing;
};

class FakeCore : public IAPP_interface::IAppCore {
public:
    // Refuses a null name or object, or a name already taken, by returning nullptr; otherwise the
    // object itself serves as the handle.
    void* RegisterInterface(const wchar_t* name, void* object) override {
        if (!name || !object || services.count(name))
            return nullptr;
        services[name] = object;
        return object;
    }
    // Removes the first entry holding this object; an unknown handle is ignored and still gives 0.
    int UnregisterInterface(void* handle) override {
        for (auto it = services.begin(); it != services.end(); ++it)
            if (it->second == handle) {
                services.erase(it);
                break;
            }
        return 0;
    }
    // Gives -1 for null arguments or an unknown name, leaving *out untouched.
    int QueryInterface(const wchar_t* name, void** out) override {
        if (!name || !out)
            return -1;
        const auto it = services.find(name);
        if (it == services.end())
            return -1;
        *out = it->second;
        return 0;
    }
    // Events are never delivered; both calls always report -1.
    int SendEvent(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t) override { return -1; }
    int PostEvent(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t) override { return -1; }

    std::map<std::wstring, void*> services;
};
