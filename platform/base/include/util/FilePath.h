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

    // The one file-name component made of a server's user name, for every
    // per-user folder and file. Percent escapes, "%" and two upper-case hex
    // digits, stand for "%" itself, "/", "\", the control characters U+0000 to
    // U+001F, U+007F and U+0080 to U+009F, and a leading "." (so "." and ".."
    // cannot occur); every other character stays as it is. The empty name is
    // "%" alone, which no other name gives. A name whose UTF-8 form would pass
    // 255 bytes is cut at a whole escape or character and ends in "%#" and
    // eight hex digits of a hash of the whole name: still one valid component,
    // but no longer reversible. Characters that are not Unicode scalar values
    // become U+FFFD in the file system, as every UTF-8 conversion here does.
    static std::wstring UserFolderName(const std::wstring& userName);
    // The inverse: the user name that UserFolderName turns into folderName.
    // False for any text that UserFolderName does not give (a bad or
    // non-canonical escape, a cut name).
    static bool UserNameFromFolderName(const std::wstring& folderName, std::wstring* userName);
};

class WinFile {
public:
    static bool IsFileExists(const std::wstring& path);
    static bool IsDirectoryExists(const std::wstring& path);
    // Free bytes available to the user on the file system holding path (0 when unknown).
    static uint64_t GetHDFreeSpace(const std::wstring& path);
};

}  // namespace Util
