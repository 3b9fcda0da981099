#include "ProfileFolder.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace TvrChromeWnd {

std::string ProfileFolderName(const std::string& name) {
    // Every character that could leave the folder, hide the folder or confuse
    // a shell reader becomes "_"; bytes of multi-byte UTF-8 characters stay.
    std::string out;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool unsafe = u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
                            c == '"' || c == '<' || c == '>' || c == '|';
        out += unsafe ? '_' : c;
    }
    // At most 100 bytes, cut at a character boundary.
    if (out.size() > 100) {
        size_t cut = 100;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
    }
    if (out.empty() || out.find_first_not_of('.') == std::string::npos)
        out = "_" + out;
    return out;
}

bool MakePrivateFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec))
        return false;
    return ::chmod(folder.c_str(), 0700) == 0;
}

}  // namespace TvrChromeWnd
