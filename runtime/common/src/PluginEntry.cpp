// The common library is also a plug-in of the manifest: its start-up registers the
// base event processor with the event manager at level 4.
#include "PluginEntry.h"

#include "BaseEventProcessor.h"
#include "IEvent.h"

namespace {

constexpr int kProcessorLevel = 4;

IAPP_interface::IEvent* EventManager(IAPP_interface::IAppCore* core) {
    void* found = nullptr;
    if (core->QueryInterface(L"core_eventmagr", &found) != 0)
        return nullptr;
    return static_cast<IAPP_interface::IEvent*>(found);
}

}  // namespace

extern "C" int Dll_Startup(IAPP_interface::IAppCore* core) {
    BaseEventEventProcessor& processor = *BaseEventEventProcessor::Instance();
    if (!core)
        return 0;
    processor.core = core;
    if (IAPP_interface::IEvent* events = EventManager(core))
        events->RegisterHandler(kProcessorLevel, &processor);
    return 0;
}

extern "C" int Dll_Shutdown(void) {
    BaseEventEventProcessor& processor = *BaseEventEventProcessor::Instance();
    if (!processor.core)
        return 0;
    if (IAPP_interface::IEvent* events = EventManager(processor.core))
        events->UnregisterHandler(&processor);
    processor.core = nullptr;
    return 0;
}
