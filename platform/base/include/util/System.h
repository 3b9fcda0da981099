#pragma once
// Version, device and time facts of the running client.
#include <cstdint>
#include <string>

namespace Util {

// The client's version. Every module of one build carries the build's version,
// so Read of any module reads the same four numbers.
class UtilVersion {
public:
    // Reads the version of the module at path (empty: the running program).
    // Returns false when the module does not exist.
    bool Read(const std::wstring& modulePath = std::wstring());
    // "1.0.0.1"; fields < 0 gives all four numbers, otherwise the first `fields`.
    std::wstring GetVersionString(int fields = -1) const;
    // Generation of the operating system, in the numbering the client's choices
    // use (7 or less: older systems). Linux always answers 10.
    static int GetShellType();

private:
    unsigned m_parts[4] = {0, 0, 0, 0};
};

class DiskId {
public:
    // A text that identifies this machine (its machine id), empty when unknown.
    static std::string getDeviceInfo();
};

class TimeUtil {
public:
    // Milliseconds of a monotonic clock.
    static uint64_t getTimeMs();
    // Milliseconds since the Unix epoch.
    static uint64_t getEpochMs();
};

}  // namespace Util
