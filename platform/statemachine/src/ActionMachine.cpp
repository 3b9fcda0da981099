/*
 * Hands every event to OnAction and reports no change, since nothing is kept.
 */
#include "util/ActionMachine.h"

#include "util/Event.h"

namespace Util {

bool ActionMachine::handle(Event& event, uint64_t /*nowMs*/) {
    OnAction(this, &event);
    return false;
}

}  // namespace Util
