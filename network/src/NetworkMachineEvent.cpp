/*
 * Stores an event's id, its owned LoginError and its attempt number, and names ids for logging.
 */
#include "NetworkMachineEvent.h"

namespace network {

NetworkMachineEvent::NetworkMachineEvent(Util::MachineBase& machine, int id, LoginError* userData, uint32_t attempt)
    : Util::Event(machine), m_id(id), m_userData(userData), m_attempt(attempt) {}

const char* NetworkMachineEvent::idName(int id) {
    // Indexed by the id, so the order must follow NetworkEventId; for example, id 10 gives
    // "EVT_LOGIN_OPTION_FAILED".
    static const char* const names[] = {
        "EVT_APP_AUTH",        "EVT_APP_AUTHDONE",       "EVT_APIREADY_DONE",  "EVT_LOGOUT",
        "EVT_NETWORK_LOST",    "EVT_NETWORK_RECOVER",    "EVT_NETWORK_CANNOTREACH", "EVT_LOGGEDOUT_DONE",
        "EVT_EXITING",         "EVT_EXITED",             "EVT_LOGIN_OPTION_FAILED", "EVT_LOGIN_CANCEL",
        "EVT_NETWORK_TESTING",
    };
    // Ids outside 0..12 give an empty name, so toString yields only the prefix.
    return id >= 0 && id < static_cast<int>(sizeof names / sizeof names[0]) ? names[id] : "";
}

std::string NetworkMachineEvent::toString() const { return std::string("NetworkMachineEvent::") + idName(m_id); }

}  // namespace network
