/*
 * Implements the system queries of the settings plug-in. These are the default download folder
 * (from the installer's registry record, else the home folder), the session's autostart entry for
 * a given program, and a folder picker that a test-installed function can replace. The replacement
 * lives in a function-local static, so once set it answers every later ChooseFolder call until
 * cleared.
 */
#include "SettingSystem.h"

#include "desktop/Autostart.h"
#include "registry/RegistryStore.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <QFileDialog>
#include <QString>

#include <cstdlib>

namespace TvrSettingWnd {

namespace {

constexpr const char* kLog = "TvrSettingWnd";
// The product's uninstall key, where the installer records the games' folder.
constexpr const wchar_t* kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tolvaren";

std::function<std::wstring(DuiLib::HWND, const std::wstring&)>& FolderDialogSeam() {
    static std::function<std::wstring(DuiLib::HWND, const std::wstring&)> seam;
    return seam;
}

std::wstring WithSlash(std::wstring path) {
    // An empty path stays empty; a path already ending in "/" is returned unchanged.
    if (!path.empty() && path.back() != L'/') path += L'/';
    return path;
}

}  // namespace

std::wstring DefaultDownloadFolder() {
    // The installer's default, also when it left no value.
    const char* home = std::getenv("HOME");
    // With HOME=/home/ana this gives "/home/ana/Games/Tolvaren/". Without HOME it gives
    // "/Games/Tolvaren/".
    const std::wstring fallback = WithSlash(Util::StringEncoding::fromUtf8(home ? home : "") + L"/Games/Tolvaren");
    const Platform::RegistryStore registry;
    if (!registry.KeyExists(Platform::RegistryRoot::LocalMachine, kUninstallKey)) {
        // A run without the installer (a developer's build, a copied folder) has
        // no record; the default folder is what the installer would have chosen.
        TVR_LOG_INFO(kLog) << "CConfigFileInfo::OnReadGameDownloadPath | no installer record; the default download "
                              "folder is used.";
        return fallback;
    }
    std::wstring folder;
    // A failed read or an empty value falls back without the log line that a missing key gets.
    if (!registry.ReadString(Platform::RegistryRoot::LocalMachine, kUninstallKey, L"GameInstallPath", &folder) ||
        folder.empty())
        return fallback;
    return WithSlash(folder);
}

// The entry is always made for the running executable's own path.
bool SetAutoStart(bool enable, bool query) { return SetAutoStartFor(Util::FilePathUtil::GetExePath(), enable, query); }

bool SetAutoStartFor(const std::wstring& program, bool enable, bool query) {
    // A query returns the current state and ignores enable.
    if (query) {
        const bool on = Platform::Autostart::IsEnabledFor(program);
        TVR_LOG_TRACE(kLog) << "CSettingWndCore::SetAutoStart | query for " << program << " -autorun: " << on;
        return on;
    }
    if (enable) {
        std::string error;
        if (Platform::Autostart::Enable(program, L"Tolvaren", &error)) return true;
        // The error text filled in by Enable is the only detail of the failure; the caller sees
        // just false.
        TVR_LOG_ERR(kLog) << "CSettingWndCore::SetAutoStart | " << error;
        return false;
    }
    return Platform::Autostart::Disable();
}

std::wstring ChooseFolder(DuiLib::HWND owner, const std::wstring& title) {
    // An installed test function answers instead of the dialog. The Qt dialog itself returns an
    // empty string when cancelled.
    if (FolderDialogSeam()) return FolderDialogSeam()(owner, title);
    const QString dir = QFileDialog::getExistingDirectory(reinterpret_cast<QWidget*>(owner),
                                                          QString::fromStdWString(title));
    return dir.toStdWString();
}

void SetFolderDialogForTest(std::function<std::wstring(DuiLib::HWND, const std::wstring&)> dialog) {
    // An empty std::function tests false, so ChooseFolder falls back to the dialog.
    FolderDialogSeam() = std::move(dialog);
}

}  // namespace TvrSettingWnd
