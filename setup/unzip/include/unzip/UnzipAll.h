#pragma once
// Unpacking an update package (a zip archive) over an installation.
//
// Nothing is written outside the destination folder: every entry name is checked
// before the first byte is written ("\" counts as "/"; "..", absolute and drive
// names, links and names over 1,023 bytes are refused), the whole archive is
// extracted into a private staging folder inside the destination first, and only
// then are the files swapped into place. A file that replaces an existing one is
// renamed over it, so a running program keeps its old bytes and no ".tmp" copy is
// left behind. Any failure during the swap puts every old file back.
//
// Modes: an entry that carries Unix permissions gets them masked to 0755;
// otherwise a replaced file keeps its old mode and a new one gets 0644. Every
// written file carries the time of extraction.
//
// Thread contract: none of its own; one call at a time per destination.
#include <string>

// 1 when every entry was laid down, 0 otherwise (the destination is then as it
// was before the call). An archive that cannot be opened is tried once more with
// ".zip" appended. error, when given, receives why the call gave 0;
// packageFault, when given, whether the archive itself is at fault (it cannot
// be opened or read, an entry is refused or damaged) rather than the
// destination (no space, a file that cannot be written or swapped).
int UnzipAll(const std::wstring& archivePath, const std::wstring& destFolder, std::string* error = nullptr,
             bool* packageFault = nullptr);
