#pragma once
// Unpacking an update package (a zip archive) over an installation.
//
// Nothing is written outside the destination folder: every entry name is checked
// before the first byte is written ("\" counts as "/"; "..", absolute and drive
// names, links and names over 1,023 bytes are refused), the whole archive is
// extracted into a private staging folder inside the destination first, and only
// then are the files swapped into place (setup::StagedSwap: a top-level folder
// such as the program folder is exchanged whole, so no program ever sees files
// of two versions). Nothing is overwritten in place, so a running program keeps
// its old bytes and no ".tmp" copy is left behind. Any failure during the swap
// puts every old file back.
//
// Modes: an entry that carries Unix permissions gets them masked to 0755;
// otherwise a replaced file keeps its old mode and a new one gets 0644. Every
// written file carries the time of extraction.
//
// Thread contract: none of its own. The destination's SwapLock guards the
// unpacking: a caller that holds it passes it in, else the call takes it (and
// gives 0 when another program holds it).
#include <string>

namespace setup {
class SwapLock;
}

// 1 when every entry was laid down, 0 otherwise (the destination is then as it
// was before the call). An archive that cannot be opened is tried once more with
// ".zip" appended. error, when given, receives why the call gave 0;
// packageFault, when given, whether the archive itself is at fault (it cannot
// be opened or read, an entry is refused or damaged) rather than the
// destination (no space, a file that cannot be written or swapped, the lock
// held elsewhere).
int UnzipAll(const std::wstring& archivePath, const std::wstring& destFolder, std::string* error = nullptr,
             const setup::SwapLock* lock = nullptr, bool* packageFault = nullptr);
