#pragma once
// A machine without states: every event meant for it is handed to the listener
// of OnAction, on the thread that runs MachineSet::process.
#include "util/Callback.h"
#include "util/MachineBase.h"

namespace Util {

class ActionMachine : public MachineBase {
public:
    using ActionCallback = Callback<void(ActionMachine*, Event*)>;

    ActionMachine(const MachineType& type, std::string name) : MachineBase(type, std::move(name)) {}
    bool handle(Event& event, uint64_t nowMs) override;

    ActionCallback OnAction;
};

}  // namespace Util
