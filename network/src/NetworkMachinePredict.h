#pragma once
// The guard of the login machine's event transitions: accepts a
// NetworkMachineEvent with its id that belongs to no attempt or to the
// machine's current one.
#include "util/Predicate.h"

namespace network {

class NetworkMachinePredict : public Util::IPredicate {
public:
    explicit NetworkMachinePredict(int id) : m_id(id) {}
    bool operator()(const Util::Event* event, const Util::StateMachine& machine) const override;

private:
    int m_id;
};

}  // namespace network
