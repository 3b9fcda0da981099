/*
 * Records each handler registration as a (level, handler) pair and each unregistration as the
 * handler pointer, in call order. All four IEvent calls return 0, and no event is delivered.
 */
#pragma once
// A stand-in event manager for the common library's tests: records registrations.
#include <utility>
#include <vector>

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
