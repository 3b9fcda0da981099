#pragma once
// Where the DirectUI kit finds its layouts and images: the skin folder and, in
// it, the zip archive "TVR.ui". The host sets both up before any window exists;
// the kit's builders then read every resource through ReadResource.
//
// The state is per module (this library is linked statically): a module that
// builds windows from the archive sets the folder and archive up once itself.
//
// Thread contract: every function may be called from any thread; the archive's
// reader is guarded by one lock, held only while one entry is read.
#include <cstdint>
#include <cstddef>
#include <string>

namespace DuiLib {

class ResourceArchive {
public:
    // The folder that holds the resources and the archive (a trailing '/' is added).
    static void SetResourcePath(const std::wstring& folder);
    static std::wstring GetResourcePath();
    // Opens the zip archive zipName (relative to the resource folder, or absolute)
    // and keeps it open; entries are read from the file on demand, nothing is
    // cached. An archive of more than kMaxArchiveEntries entries or whose
    // entries announce more than kMaxArchiveBytes together is refused, and an
    // entry never yields more than it announced, so the whole archive can never
    // give more than kMaxArchiveBytes. false (with the reason logged) when it
    // cannot be opened or is refused: resources then come from the folder
    // alone. An empty name closes the archive.
    static bool SetResourceZip(const std::wstring& zipName);
    // The open archive's path; empty when none is open.
    static std::wstring GetResourceZip();
    // Reads one resource by its relative name ("MainWnd/main.xml"; '\\' counts as
    // '/'): from the archive when one is open (exact name first, then without
    // regard to case), else from the folder. Names that are absolute or climb out
    // with ".." are refused, as are entries larger than kMaxResourceBytes.
    static bool ReadResource(const std::wstring& name, std::string& data);
    // Closes the archive and forgets the folder.
    static void Reset();

    static constexpr size_t kMaxResourceBytes = 64u * 1024u * 1024u;
    static constexpr uint64_t kMaxArchiveBytes = 256u * 1024u * 1024u;
    static constexpr uint64_t kMaxArchiveEntries = 20000;
};

}  // namespace DuiLib
