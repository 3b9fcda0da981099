#pragma once
// The updater's command line: the upgrade folder between the first two "|" of
// the arguments joined by blanks, as the host and the main window write it.
#include <optional>
#include <string>

// The text between the first and the second "|", verbatim; none with fewer than two.
std::optional<std::string> UpgradeDirArgument(int argc, const char* const* argv);
