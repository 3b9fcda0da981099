#pragma once
// The rules that turn what the machine reports into the texts the client shows
// and uploads: name clean-ups, the DirectX level and the field limit.
#include "sysinfo/SysInfo.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ConfigureRules {

// Characters a text field of a configuration record holds.
inline constexpr size_t kFieldChars = 128;

// Cut at the first non-ASCII character, the first "(R)" and the first "(TM)"
// removed, blanks trimmed at both ends, at most kFieldChars characters.
std::wstring CleanProcessorName(const std::wstring& raw);
// The first "(R)" and the first "(TM)" removed, the first "ATI" made "AMD",
// trimmed, at most kFieldChars characters.
std::wstring CleanGraphicsCardName(const std::wstring& raw);
// Cut before the first "|", cut at the first non-ASCII character, trimmed, at
// most kFieldChars characters.
std::wstring CleanOsName(const std::wstring& raw);
// At most kFieldChars characters (a wide character is a whole character here).
std::wstring CutToField(const std::wstring& text);

// A file version major.minor.build.revision, 16 bits each.
constexpr uint64_t FileVersion(uint16_t major, uint16_t minor, uint16_t build, uint16_t revision)
{
    return (uint64_t{major} << 48) | (uint64_t{minor} << 32) | (uint64_t{build} << 16) | revision;
}
struct DirectXLevel {
    int major = 0;
    int minor = 0;
};
// The DirectX level from the versions of the system's graphics files: the file
// name ("ddraw.dll") gives its version, nothing when the file is missing or has
// no version.
DirectXLevel DirectXFromFiles(const std::function<std::optional<uint64_t>(const std::wstring&)>& fileVersion);
// On Linux the files stand for what the OpenGL driver offers: 4.0 or later
// counts as d3d11.dll, 3.0 as d3d10.dll, 2.0 as d3d9.dll. The record's text:
// "DirectX 11.0", or "DirectX " alone when no OpenGL version could be read.
std::wstring DirectXText(const std::optional<SysInfo::GLVersion>& gl);
// What was read, as shown to the user: "OpenGL 4.5"; empty when nothing was read.
std::wstring GraphicsApiText(const std::optional<SysInfo::GLVersion>& gl);

}  // namespace ConfigureRules
