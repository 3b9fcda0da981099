#pragma once
// A machine without states: every event meant for it is handed to the listeners
// of OnAction, on the thread that runs MachineSet::process.
#include "comm/Delegate.h"
#include "util/MachineBase.h"

namespace Util {

class ActionMachine : public MachineBase {
public:
    using ActionDelegate = Delegate<void(ActionMachine*, Event*), PolicySingleThreaded>;

    ActionMachine(const MachineType& type, std::string name) : MachineBase(type, std::move(name)) {}
    bool handle(Event& event, uint64_t nowMs) override;

    ActionDelegate OnAction;
};

}  // namespace Util
