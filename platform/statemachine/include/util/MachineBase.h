#pragma once
// What a MachineSet drives: a named machine of a MachineType that takes the
// events meant for it and, on each pass, acts on its time-outs.
#include "util/MachineType.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Util {

class Event;

class MachineBase {
public:
    MachineBase(const MachineType& type, std::string name) : m_type(&type), m_name(std::move(name)) {}
    virtual ~MachineBase() = default;
    MachineBase(const MachineBase&) = delete;
    MachineBase& operator=(const MachineBase&) = delete;

    const MachineType& type() const { return *m_type; }
    const std::string& name() const { return m_name; }

    // Both run on the thread that runs MachineSet::process. nowMs is the set's clock.
    // handle: one event meant for this machine; true when it changed the machine.
    virtual bool handle(Event& event, uint64_t nowMs) = 0;
    // Once per pass, after the queued events.
    virtual void onPass(uint64_t nowMs) {}
    // When onPass next has something to do, on the set's clock (0: at the next
    // pass, whenever it comes); none while it has nothing to wait for.
    virtual std::optional<uint64_t> nextDeadline() const { return std::nullopt; }

private:
    const MachineType* m_type;
    std::string m_name;
};

}  // namespace Util
