#pragma once
// Folders and files of the client. Per-user folders follow the XDG base
// directories under a folder "tolvaren"; the program folder is that of the running
// executable. Every folder getter returns its folder with a trailing '/'; the
// getters do not create anything (CreatePath does).
#include <cstdint>
#include <string>

namespace Util {

class FilePathUtil {
public:
    static std::wstring GetAppDataPath();         // $XDG_DATA_HOME/tolvaren/
    static std::wstring GetAppDataUsersPath();    // $XDG_DATA_HOME/tolvaren/Users/
    static std::wstring GetAppDataConfigPath();   // $XDG_CONFIG_HOME/tolvaren/
    static std::wstring GetAppDataCachePath();    // $XDG_CACHE_HOME/tolvaren/Cache/
    static std::wstring GetPictureCachePath();    // $XDG_CACHE_HOME/tolvaren/Cache/Picture/
    static std::wstring GetAppDataLogPath();      // $XDG_STATE_HOME/tolvaren/Log/
    static std::wstring GetAppDataCrashPath();    // $XDG_STATE_HOME/tolvaren/Crash/
    static std::wstring GetAppDataUpgradePath();  // $XDG_STATE_HOME/tolvaren/Upgrade/
    static std::wstring GetRuntimePath();         // $XDG_RUNTIME_DIR/tolvaren/ (or a 0700 folder in /tmp)
    static std::wstring GetDesktopPath();         // XDG_DESKTOP_DIR, or $HOME/Desktop/
    static std::wstring GetExePath();             // the running program's file
    static std::wstring GetAppBinDirectory();     // the program folder
    static std::wstring GetAppDirectory();        // the program folder
    static std::wstring GetSkinPath();            // <program folder>/skin/
    static std::wstring GetExeDirFilePath(const std::wstring& name);
    // A file-name stem made of the process start's date and time, the same for
    // the whole run: "20261214-144632".
    static std::wstring GetAppLogFileName();
    // Creates the folder and its parents (mode 0700 for new per-user folders);
    // true when it exists afterwards.
    static bool CreatePath(const std::wstring& path);
};

class WinFile {
public:
    static bool IsFileExists(const std::wstring& path);
    static bool IsDirectoryExists(const std::wstring& path);
    // Free bytes available to the user on the file system holding path (0 when unknown).
    static uint64_t GetHDFreeSpace(const std::wstring& path);
};

}  // namespace Util
