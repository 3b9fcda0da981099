#pragma once
// Shared by the settings tests: the deployment's password key, a clean
// configuration folder for every test, and reading the files back.
#include "UserSettings.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace settingtest {

inline constexpr const char* kPasswordKey = "Kp4wZr8mQ2vN7xLc";

inline std::filesystem::path ConfigFolder() {
    return Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataConfigPath());
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A fresh install: no settings files, the key configured.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove_all(ConfigFolder());
        tvrtest::WriteUserSettings(std::string("PasswordKey=") + kPasswordKey + "\n");
    }
};

}  // namespace settingtest
