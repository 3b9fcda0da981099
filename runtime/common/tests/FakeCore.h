/*
 * Implements the two host interfaces for tests. FakeEventManager appends each RegisterHandler and
 * UnregisterHandler call to a vector, in call order, so a test can check the level and the
 * pointer, and it answers both event sends with 0. FakeCore keeps a map from wide names to object
 * pointers and counts every QueryInterface call, the failing ones included. A test first registers
 * an object under a name, then hands the core to code that looks the name up.
 */
#pragma once
// A stand-in application core for the common library's tests: a name registry and
// an event manager that records registrations.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "IAppCore.h"
#include "IEvent.h"

class FakeEventManager : public IAPP_interface::IEvent {
public:
    int RegisterHandler(int level, IAPP_interface::IEventHandler* handler) override {
        registered.emplace_back(level, handler);
        return 0;
    }
    int UnregisterHandler(IAPP_interface::IEventHandler* handler) override {
        unregistered.push_back(handler);
        return 0;
    }
    int SendEvent(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t) override { return 0; }
    int PostEvent(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t) override { return 0; }

    std::vector<std::pair<int, IAPP_interface::IEventHandler*>> registered;
    std::vector<IAPP_interface::IEventHandler*> unregistered;
};

class FakeCore : public IAPP_interface::IAppCore {
public:
    void* RegisterInterface(const wchar_t* name, void* object) override {
        // A null name, a null object or a name already present gives nullptr, so the first
        // registration under a name keeps its object.
        if (!name || !object || services.count(name))
            return nullptr;
        services[name] = object;
        return object;
    }
    int UnregisterInterface(void* handle) override {
        // The map is keyed by name, so the entry is found by comparing each stored pointer. Only
        // the first match is erased, and the result is 0 even when nothing matched.
        for (auto it = services.begin(); it != services.end(); ++it)
            if (it->second == handle) {
                services.erase(it);
                break;
            }
        return 0;
    }
    int QueryInterface(const wchar_t* name, void** out) override {
        // The count goes up before the argument checks, so tests can count lookups that fail.
        ++queries;
        if (!name || !out)
            return -1;
        auto it = services.find(name);
        if (it == services.end())
            return -1;
        *out = it->second;
        return 0;
    }
    // Unlike FakeEventManager, the core fails both event sends with -1.
    int SendEvent(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t) override { return -1; }
    int PostEvent(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t) override { return -1; }

    std::map<std::wstring, void*> services;
    int queries = 0;
};
