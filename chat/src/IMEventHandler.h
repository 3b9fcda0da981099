#pragma once
#include "IEventHandler.h"

// The chat plug-in's place among the event handlers (level 3). It takes no event.
class CIMEventHandler : public IAPP_interface::IEventHandler {
public:
    int OnEvent(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t) override { return 0; }
};
