/*
 * Checks the event's type and id first, then compares its attempt with the machine's current one.
 */
#include "NetworkMachinePredict.h"

#include "NetworkMachine.h"
#include "NetworkMachineEvent.h"

namespace network {

bool NetworkMachinePredict::operator()(const Util::Event* event, const Util::StateMachine& machine) const {
    const auto* e = dynamic_cast<const NetworkMachineEvent*>(event);
    if (!e || e->id() != m_id)
        return false;
    if (e->attempt() == 0)
        return true;
    const auto* own = dynamic_cast<const NetworkMachine*>(&machine);
    // For example, an event of attempt 3 is refused once the machine is on attempt 4.
    return own && own->attempt() == e->attempt();
}

}  // namespace network
