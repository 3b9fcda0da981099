#pragma once
// Whether the updater could act on an update, decided the same way before the
// hand-over (by the host at start, by the main window's manual check) and after
// it (by the updater): a client must never close for an update that the
// updater will then refuse. And the note an updater
// that refused or failed leaves for the client it starts again, which shows it.
//
// Thread safety: pure functions, but for the note and the package memory, each
// one file of the user's upgrade folder (one writer, the updater; readers, the
// host's next start and the updater).
#include "host/UpgradeManifest.h"

#include <string>

class UpdateReadiness {
public:
    // The switch the updater starts the client with again: the client shows
    // its frame once its automatic login has answered, not signed out first.
    static constexpr const wchar_t* kRestartSwitch = L"-afterupdate";

    enum class Verdict {
        Ready,
        NotHttps,      // the package address is not HTTPS
        NoMd5,         // the MD5 is not 32 hexadecimal digits
        NotInstalled,  // the installation root is not one of ours (no install marker,
                       // the home, a system folder, a link)
        NoDisplay,     // a windowed type where no window can be shown
        RefusedBefore, // the updater refused to unpack this very package (its MD5) before
        AppliedBefore, // this very package (its MD5) was applied to this installation before
    };

    // The facts checked besides the manifest, gathered by Gather (tests give
    // their own).
    struct Facts {
        bool installed = false;      // the installation root is one of ours (setup::IsDeletableInstallation)
        bool display = false;        // a window can be shown
        bool refusedBefore = false;  // the package's MD5 is remembered as refused
        bool appliedBefore = false;  // the package's MD5 is remembered as applied to this installation
    };

    // installRoot: the program folder's parent (the folder the package unpacks
    // into); md5: the manifest's MD5, looked up in the user's package memory.
    static Facts Gather(const std::string& installRoot, const std::wstring& md5 = std::wstring());
    static Verdict Check(const UpdateInfo& info, const Facts& facts);
    // The installation the running program lies in: its program folder's parent.
    static std::string RunningInstallRoot();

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

    // The package memory "Packages.txt" in upgradeFolder: what became of the
    // packages the updater tried to unpack, the newest kMemoryLines kept, one a
    // line: "refused <md5>" (the package's own bytes failed: it fails in any
    // installation) or "applied <md5> <installation>" (InstallationStamp of the
    // installation it was applied to). A package is known by its MD5 (any letter
    // case), so a new offer with another MD5 is tried again; an applied one is
    // tried again in another installation, or in this one once it was installed
    // anew. A line "applied <md5>" without the installation (written before the
    // installation was kept) stands for no installation: the package is applied
    // once more and noted with it. Remember replaces the file whole (never
    // through a link); false when it could not, or for an application without
    // its installation.
    enum class Outcome { Applied, Refused };
    static constexpr size_t kMemoryLines = 32;
    static bool Remember(const std::wstring& upgradeFolder, const std::wstring& md5, Outcome outcome,
                         const std::string& installation = std::string());
    // True when md5 is remembered with that outcome, an application only for
    // installation. The newest line of the package that concerns the question
    // counts: its refusal, or its application to installation.
    static bool Remembered(const std::wstring& upgradeFolder, const std::wstring& md5, Outcome outcome,
                           const std::string& installation = std::string());
    // The installation as the package memory knows it: the identity of its
    // client program <installRoot>/bin/TVR (device, inode, size and modification
    // time). An update's restarts keep it; a new installation in the same
    // folder, or another folder's installation, has another. Empty when the
    // program cannot be found.
    static std::string InstallationStamp(const std::string& installRoot);
};
