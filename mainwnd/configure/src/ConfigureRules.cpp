/*
 * Turns raw machine readings into the texts the record shows. Each name clean-up works on a copy,
 * runs its steps in a fixed order and ends with Trim and then CutToField, so blanks that are
 * trimmed away never use up the 128-character field. The DirectX level comes from one table of
 * file bounds, and DirectXText feeds that same table from the OpenGL major version instead of from
 * real file versions.
 */
#include "configure/ConfigureRules.h"

#include <cwctype>

namespace ConfigureRules {

namespace {

// Replaces only the first match and leaves text without a match unchanged. With the default empty
// replacement, it deletes the match.
void RemoveFirst(std::wstring& text, const std::wstring& what, const std::wstring& with = L"")
{
    const size_t at = text.find(what);
    if (at != std::wstring::npos)
        text.replace(at, what.size(), with);
}

// Keeps everything before the first character whose code is 0x80 or above. For example, "Hygon C86
// 处理器 3185" becomes "Hygon C86 ".
void CutAtNonAscii(std::wstring& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (static_cast<uint32_t>(text[i]) >= 0x80) {
            text.resize(i);
            return;
        }
    }
}

// Blanks are whatever std::iswspace reports. A text made only of blanks gives an empty text.
std::wstring Trim(const std::wstring& text)
{
    size_t first = 0;
    while (first < text.size() && std::iswspace(text[first]))
        ++first;
    size_t last = text.size();
    while (last > first && std::iswspace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

}  // namespace

// Counts wide characters, so a cut never splits one: a 129-character text keeps its first 128.
std::wstring CutToField(const std::wstring& text)
{
    return text.size() <= kFieldChars ? text : text.substr(0, kFieldChars);
}

std::wstring CleanProcessorName(const std::wstring& raw)
{
    std::wstring name = raw;
    // The non-ASCII cut comes first, so text after a non-ASCII character is gone before "(R)" is
    // looked for.
    CutAtNonAscii(name);
    RemoveFirst(name, L"(R)");
    RemoveFirst(name, L"(TM)");
    return CutToField(Trim(name));
}

std::wstring CleanGraphicsCardName(const std::wstring& raw)
{
    // Non-ASCII characters are kept here, unlike in the processor and system names.
    std::wstring name = raw;
    RemoveFirst(name, L"(R)");
    RemoveFirst(name, L"(TM)");
    RemoveFirst(name, L"ATI", L"AMD");
    return CutToField(Trim(name));
}

std::wstring CleanOsName(const std::wstring& raw)
{
    // When there is no "|", find gives npos and the whole text is kept.
    std::wstring name = raw.substr(0, raw.find(L'|'));
    CutAtNonAscii(name);
    return CutToField(Trim(name));
}

DirectXLevel DirectXFromFiles(const std::function<std::optional<uint64_t>(const std::wstring&)>& fileVersion)
{
    // A bound: major 4 with at least `four`, or major 5 with at least `five`
    // (0: any version of the file; a bound of 0 for a major: that major fails).
    struct Step {
        const wchar_t* file;
        uint64_t atLeast;   // used when both majors bounds are 0
        uint64_t four;
        uint64_t five;
        bool any;
        DirectXLevel level;
    };
    const Step steps[] = {
        {L"ddraw.dll", FileVersion(4, 2, 0, 95), 0, 0, false, {1, 0}},
        {L"ddraw.dll", FileVersion(4, 3, 0, 1096), 0, 0, false, {2, 0}},
        {L"ddraw.dll", FileVersion(4, 4, 0, 68), 0, 0, false, {3, 0}},
        {L"d3drg8x.dll", FileVersion(4, 4, 0, 70), 0, 0, false, {3, 0}},
        {L"ddraw.dll", FileVersion(4, 5, 0, 155), 0, 0, false, {5, 0}},
        {L"ddraw.dll", FileVersion(4, 6, 0, 318), 0, 0, false, {6, 0}},
        {L"ddraw.dll", FileVersion(4, 6, 0, 436), 0, 0, false, {6, 1}},
        {L"dplayx.dll", FileVersion(4, 6, 3, 518), 0, 0, false, {6, 1}},
        {L"ddraw.dll", FileVersion(4, 7, 0, 700), 0, 0, false, {7, 0}},
        {L"dinput.dll", FileVersion(4, 7, 0, 716), 0, 0, false, {7, 0}},
        {L"ddraw.dll", 0, FileVersion(4, 8, 0, 400), FileVersion(5, 1, 2258, 400), false, {8, 0}},
        {L"d3d8.dll", 0, FileVersion(4, 8, 1, 881), FileVersion(5, 1, 2600, 881), false, {8, 1}},
        {L"d3d8.dll", 0, FileVersion(4, 8, 1, 901), FileVersion(5, 1, 2600, 901), false, {8, 1}},
        {L"mpg2splt.ax", FileVersion(6, 3, 1, 885), 0, 0, false, {8, 1}},
        {L"dpnet.dll", 0, FileVersion(4, 9, 0, 134), FileVersion(5, 2, 3677, 134), false, {8, 2}},
        {L"d3d9.dll", 0, 0, 0, true, {9, 0}},
        {L"d3d10.dll", 0, 0, 0, true, {10, 0}},
        {L"d3d11.dll", 0, 0, 0, true, {11, 0}},
    };
    // Every step is tried in table order and the last one that holds wins. For example, ddraw.dll
    // 5.1.2600.0 passes each ddraw atLeast step up to 7.0, because its major 5 is above 4. Then
    // the major-5 bound 5.1.2258.400 raises it to 8.0.
    DirectXLevel level;
    for (const Step& step : steps) {
        const std::optional<uint64_t> version = fileVersion(step.file);
        if (!version)
            continue;
        bool holds = false;
        if (step.any) {
            holds = true;
        } else if (step.four || step.five) {
            // The top 16 bits are the major part, as FileVersion packs it. Any major other than 4
            // or 5 fails these steps.
            const uint64_t major = *version >> 48;
            holds = (major == 4 && *version >= step.four) || (major == 5 && *version >= step.five);
        } else {
            holds = *version >= step.atLeast;
        }
        if (holds)
            level = step.level;
    }
    return level;
}

std::wstring DirectXText(const std::optional<SysInfo::GLVersion>& gl)
{
    if (!gl)
        return L"DirectX ";
    const int major = gl->major;
    // A file that the OpenGL major stands for reports version 0. This is enough because the d3d9,
    // d3d10 and d3d11 steps accept any version. Every other file reads as missing. OpenGL 3.3
    // gives d3d9 and d3d10, and d3d10 comes later, so the result is "DirectX 10.0"; OpenGL 1.5
    // gives "DirectX 0.0".
    const DirectXLevel level = DirectXFromFiles([major](const std::wstring& file) -> std::optional<uint64_t> {
        const bool present = (file == L"d3d11.dll" && major >= 4) || (file == L"d3d10.dll" && major >= 3) ||
                             (file == L"d3d9.dll" && major >= 2);
        return present ? std::optional<uint64_t>(0) : std::nullopt;
    });
    return L"DirectX " + std::to_wstring(level.major) + L"." + std::to_wstring(level.minor);
}

std::wstring GraphicsApiText(const std::optional<SysInfo::GLVersion>& gl)
{
    if (!gl)
        return std::wstring();
    return L"OpenGL " + std::to_wstring(gl->major) + L"." + std::to_wstring(gl->minor);
}

}  // namespace ConfigureRules
