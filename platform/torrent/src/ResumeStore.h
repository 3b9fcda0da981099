#pragma once
// Resume data of the torrents a session removed, one file per torrent
// ("<info hash>.resume") in the session's metadata folder. Used by the session's
// calling thread only.
#include <libtorrent/info_hash.hpp>

#include <string>
#include <vector>

namespace libtorrent {

class ResumeStore {
public:
    explicit ResumeStore(std::string folder) : m_folder(std::move(folder)) {}

    // The stored resume data of the torrent, empty when there is none or it
    // cannot be read.
    std::vector<char> load(const info_hash_t& hashes) const;
    // Writes the data whole (temporary file, then rename); false on failure.
    bool save(const info_hash_t& hashes, const std::vector<char>& data) const;
    void remove(const info_hash_t& hashes) const;

private:
    std::string fileFor(const info_hash_t& hashes) const;

    std::string m_folder;
};

}  // namespace libtorrent
