#pragma once
// Names the installer writes and the uninstaller, the updater and the settings
// plug-in read: one definition each.
namespace setup {

// The installation's uninstall key (HKEY_LOCAL_MACHINE of the file-backed
// registry) and its values.
inline constexpr const wchar_t* kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tolvaren";
inline constexpr const wchar_t* kInstallPathValue = L"InstallPath";          // <software folder>/bin/TVR
inline constexpr const wchar_t* kGameInstallPathValue = L"GameInstallPath";
inline constexpr const wchar_t* kVersionNumValue = L"VersionNum";

// An older installation's record: its software folder in install_dir of the
// settings key (read, never written, by the installer; removed with its root
// key once a newer installation took its place).
inline constexpr const wchar_t* kLegacyRootKey = L"SOFTWARE\\Tolvaren";
inline constexpr const wchar_t* kLegacySettingsKey = L"SOFTWARE\\Tolvaren\\Settings";
inline constexpr const wchar_t* kLegacyInstallDirValue = L"install_dir";

// Titles of the Desktop Entry files (their file names come from
// Platform::DesktopEntryFile::FileName): the client on the desktop and in the
// menu, the uninstaller in the menu.
inline constexpr const wchar_t* kClientEntryTitle = L"托瓦伦";
inline constexpr const wchar_t* kUninstallEntryTitle = L"卸载 托瓦伦";

// The program's icon in the software folder (drawn with the skin), and its
// name in the user's icon theme: <size>x<size>/apps/tolvaren.png, named by the
// entries' Icon key.
inline constexpr const char* kProgramIconFile = "bin/tolvaren.png";
inline constexpr const char* kProgramIconName = "tolvaren";

// The uninstaller in the software folder, and the statistics record's name for it
// (the platform's own spelling).
inline constexpr const char* kUninstallerName = "Uninstall";
inline constexpr const char* kUninstallPackageName = "Unistall";

}  // namespace setup
