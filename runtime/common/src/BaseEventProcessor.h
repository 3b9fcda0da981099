#pragma once
// The base event processor: the common library's event handler at level 4, which
// turns events 100 to 104 into IBaseModel calls fired through its delegates to
// the models of the ModelManager. One per process, made on first use and kept
// for the life of the library.
#include <boost/shared_ptr.hpp>

#include "IAppCore.h"
#include "IEventHandler.h"
#include "comm/BaseModel.h"

class BaseEventEventProcessor : public IAPP_interface::IEventHandler, public BaseModelEventDelegate {
public:
    static const boost::shared_ptr<BaseEventEventProcessor>& Instance();

    // Runs on the sending thread (the user-interface thread); returns the result
    // of the model call it made.
    int OnEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2,
                intptr_t param3) override;

    // Not owned; set by Dll_Startup, cleared by Dll_Shutdown.
    IAPP_interface::IAppCore* core = nullptr;
};
