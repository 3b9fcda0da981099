/*
 * Keeps the session autostart entry through DesktopEntryFile. Enable writes it with Exec set to
 * the program and "-autorun". Disable deletes the file. IsEnabledFor reads it back and compares
 * its whole argument vector.
 */
#include "desktop/Autostart.h"

#include "desktop/DesktopEntry.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <cerrno>
#include <unistd.h>

namespace Platform {
namespace {

std::wstring AutostartFolder() {
    // $XDG_CONFIG_HOME/autostart/, found as the folder above the client's own
    // configuration folder so that both follow the same rules.
    std::wstring config = Util::FilePathUtil::GetAppDataConfigPath();
    // Trailing slashes go first so rfind finds the slash before the last component:
    // "/h/.config/app/" gives "/h/.config/autostart/".
    while (config.size() > 1 && config.back() == L'/')
        config.pop_back();
    return config.substr(0, config.rfind(L'/') + 1) + L"autostart/";
}

}  // namespace

std::wstring Autostart::EntryPath() { return AutostartFolder() + L"tolvaren.desktop"; }

bool Autostart::Enable(const std::wstring& program, const std::wstring& name, std::string* errorText) {
    if (program.empty() || program[0] != L'/') {
        if (errorText)
            *errorText = "the program is not an absolute path";
        return false;
    }
    if (!Util::FilePathUtil::CreatePath(AutostartFolder())) {
        if (errorText)
            *errorText = "cannot create " + Util::StringEncoding::toUtf8(AutostartFolder());
        return false;
    }
    DesktopEntry entry;
    entry.name = name;
    entry.exec = {program, L"-autorun"};
    return DesktopEntryFile::Write(EntryPath(), entry, 0644, errorText);
}

bool Autostart::Disable() {
    // A missing file counts as success, since what matters is that no entry remains.
    return ::unlink(Util::StringEncoding::toUtf8(EntryPath()).c_str()) == 0 || errno == ENOENT;
}

bool Autostart::IsEnabledFor(const std::wstring& program) {
    const auto entry = DesktopEntryFile::Read(EntryPath());
    // An extra argument, another program path or Hidden=true each count as not enabled.
    return entry && !entry->hidden && entry->exec == std::vector<std::wstring>{program, L"-autorun"};
}

}  // namespace Platform
