/*
 * Keeps each torrent's resume data in one file in m_folder, named after its best info hash. load
 * reads a whole file within size limits, save writes a temporary file and renames it over the
 * target, and remove deletes the file. With an empty folder, all three do nothing.
 */
#include "ResumeStore.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace libtorrent {

namespace {
// Resume data is small (a bitfield and a few lists); anything far larger is not ours.
constexpr std::uintmax_t kMaxResumeBytes = 64u << 20;
}  // namespace

// The name is the hash's stream output plus ".resume".
std::string ResumeStore::fileFor(const info_hash_t& hashes) const {
    std::ostringstream name;
    name << hashes.get_best();
    std::filesystem::path p(m_folder);
    p /= name.str() + ".resume";
    return p.string();
}

std::vector<char> ResumeStore::load(const info_hash_t& hashes) const {
    if (m_folder.empty())
        return {};
    const std::string file = fileFor(hashes);
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // A missing, empty or oversized file (above 64 MiB) gives no data.
    if (ec || size == 0 || size > kMaxResumeBytes)
        return {};
    std::vector<char> data(static_cast<size_t>(size));
    std::ifstream in(file, std::ios::binary);
    // A short read gives no data, never a partial buffer.
    if (!in.read(data.data(), static_cast<std::streamsize>(data.size())))
        return {};
    return data;
}

bool ResumeStore::save(const info_hash_t& hashes, const std::vector<char>& data) const {
    if (m_folder.empty())
        return false;
    std::error_code ec;
    // The error is ignored; a folder that cannot be made shows up as a failed write or rename.
    std::filesystem::create_directories(m_folder, ec);
    const std::string file = fileFor(hashes);
    // The temporary file sits beside the target, so an earlier file is replaced only when a whole
    // new one is written.
    const std::string temp = file + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out.write(data.data(), static_cast<std::streamsize>(data.size())))
            return false;
        out.flush();
        // Checked after flush, so a failed buffered write is caught before the rename.
        if (!out)
            return false;
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        // On a failed rename the temporary file is removed.
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

void ResumeStore::remove(const info_hash_t& hashes) const {
    if (m_folder.empty())
        return;
    std::error_code ec;
    // A file that is already gone is not an error here.
    std::filesystem::remove(fileFor(hashes), ec);
}

}  // namespace libtorrent
