/*
 * Supplies version numbers, a machine id and two millisecond clocks. The version comes from the
 * build-time TVR_VERSION_STRING, not from the module file, which Read only checks exists. Read
 * must succeed before GetVersionString shows anything but the zeroed parts.
 */
#include "util/System.h"

#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

#ifndef TVR_VERSION_STRING
#define TVR_VERSION_STRING "0.0.0.0"
#endif

namespace Util {

bool UtilVersion::Read(const std::wstring& modulePath) {
    // An empty argument means the running executable; a path that cannot be found fails Read and
    // leaves m_parts untouched.
    const std::wstring path = modulePath.empty() ? FilePathUtil::GetExePath() : modulePath;
    struct stat st {};
    if (path.empty() || ::stat(StringEncoding::toUtf8(path).c_str(), &st) != 0)
        return false;
    unsigned p[4] = {0, 0, 0, 0};
    // sscanf stops at the first field it cannot read, so "1.2" gives 1, 2, 0, 0; only a string
    // with no leading number fails.
    if (std::sscanf(TVR_VERSION_STRING, "%u.%u.%u.%u", &p[0], &p[1], &p[2], &p[3]) < 1)
        return false;
    for (int i = 0; i < 4; ++i)
        m_parts[i] = p[i];
    return true;
}

std::wstring UtilVersion::GetVersionString(int fields) const {
    if (fields < 0 || fields > 4)
        fields = 4;
    std::wstring out;
    for (int i = 0; i < fields; ++i) {
        if (i)
            out += L'.';
        out += std::to_wstring(m_parts[i]);
    }
    return out;
}

int UtilVersion::GetShellType() { return 10; }

std::string DiskId::getDeviceInfo() {
    // The first file whose first line is non-empty wins; with neither, the id is empty.
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(file);
        std::string id;
        if (in && std::getline(in, id) && !id.empty())
            return id;
    }
    return std::string();
}

uint64_t TimeUtil::getTimeMs() {
    using namespace std::chrono;
    // The steady clock only moves forward and is not wall time, so it suits intervals; getEpochMs
    // below is the wall clock.
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t TimeUtil::getEpochMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace Util
