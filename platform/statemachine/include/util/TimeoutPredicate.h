#pragma once
// Accepts the time-out of the current state of a machine of its type: the
// TimeoutEvent that the MachineSet delivers once the state's time-out has run
// out since the state was entered.
#include "util/Predicate.h"

namespace Util {

class MachineType;

class TimeoutPredicate : public IPredicate {
public:
    explicit TimeoutPredicate(const MachineType& type) : m_type(&type) {}
    bool operator()(const Event* event, const StateMachine& machine) const override;

private:
    const MachineType* m_type;
};

}  // namespace Util
