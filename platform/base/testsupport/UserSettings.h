#pragma once
// Test support (target TvrBaseTestSupport): the user's deployment settings a test
// runs with.
#include "util/Settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tvrtest {

// Replaces the user's settings.ini (under $XDG_CONFIG_HOME, which the test
// runner sets) with text and reloads the test program's own settings; a library
// with its own copy of the utility library reads the new file at its next get.
inline void WriteUserSettings(const std::string& text) {
    const std::string folder = std::string(std::getenv("XDG_CONFIG_HOME")) + "/tolvaren";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/settings.ini", std::ios::trunc) << text;
    Util::Settings::Reload();
}

}  // namespace tvrtest
