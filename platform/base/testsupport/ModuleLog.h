#pragma once
// Reads what a module of the client wrote to its own log file since the reader
// was made: each shared library writes "<Log>/<program>(<module>).log" in the
// XDG state folder, "libTvrSDKAPI.so" as module "TvrSDKAPI".
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace TvrTestSupport {

class ModuleLog {
public:
    explicit ModuleLog(std::string module) : m_suffix("(" + std::move(module) + ").log"), m_start(Text().size()) {}

    // The module's lines written since construction (or the last Restart).
    std::string Since() const { return Text().substr(std::min(m_start, Text().size())); }
    void Restart() { m_start = Text().size(); }

    // The module's whole log file; empty when it has none yet.
    std::string Text() const {
        const std::string folder = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataLogPath());
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.size() >= m_suffix.size() && name.compare(name.size() - m_suffix.size(), m_suffix.size(), m_suffix) == 0) {
                std::ifstream in(entry.path());
                return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
        return {};
    }

private:
    std::string m_suffix;
    size_t m_start;
};

}  // namespace TvrTestSupport
