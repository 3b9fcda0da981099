#pragma once
// The kind of a state machine. Machines, events and time-out predicates that
// belong together share one MachineType object; two types are the same only when
// they are the same object (the name is for the log).
#include <string>

namespace Util {

class MachineType {
public:
    explicit MachineType(std::string name) : m_name(std::move(name)) {}
    MachineType(const MachineType&) = delete;
    MachineType& operator=(const MachineType&) = delete;

    const std::string& name() const { return m_name; }
    bool operator==(const MachineType& other) const { return this == &other; }

private:
    std::string m_name;
};

}  // namespace Util
