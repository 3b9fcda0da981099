#pragma once
// Whether the updater could act on an update, decided the same way before the
// hand-over (by the host) and after it (by the updater): a client must never
// close for an update that the updater will then refuse. And the note an updater
// that refused or failed leaves for the client it starts again, which shows it.
//
// Thread safety: pure functions, but for the note, which is one file of the
// user's upgrade folder (one writer, the updater; one reader, the next start).
#include "host/UpgradeManifest.h"

#include <string>

class UpdateReadiness {
public:
    enum class Verdict {
        Ready,
        NotHttps,      // the package address is not HTTPS
        NoMd5,         // the MD5 is not 32 hexadecimal digits
        NotInstalled,  // the installation root holds no install marker
        NoDisplay,     // a windowed type where no window can be shown
    };

    // The facts checked besides the manifest, gathered by Gather (tests give
    // their own).
    struct Facts {
        bool installed = false;  // the installation root holds our install marker
        bool display = false;    // a window can be shown
    };

    // installRoot: the program folder's parent (the folder the package unpacks into).
    static Facts Gather(const std::string& installRoot);
    static Verdict Check(const UpdateInfo& info, const Facts& facts);

    // True for an "https://" address with something after it (any letter case of
    // the scheme).
    static bool IsHttpsUrl(const std::wstring& url);
    // True for 32 hexadecimal digits.
    static bool IsMd5Text(const std::wstring& text);
    // True for the four types a version reply may offer.
    static bool IsKnownType(const std::wstring& type);
    // True for every type but "Silence" (an unknown one opens the window's
    // default view).
    static bool IsWindowedType(const std::wstring& type);
    // True when a display is named (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM).
    static bool HasDisplay();

    // The verdict for the log (English).
    static const char* Reason(Verdict verdict);
    // The verdict as the user reads it; empty for Ready.
    static std::wstring UserText(Verdict verdict);

    // The note "UpdateNotice.txt" in upgradeFolder (ending with "/"): Leave
    // replaces it with text (UTF-8, mode 0600, never through a link); Take reads
    // it (at most 4 KiB) and deletes it, empty when there is none.
    static bool LeaveNotice(const std::wstring& upgradeFolder, const std::wstring& text);
    static std::wstring TakeNotice(const std::wstring& upgradeFolder);
};
