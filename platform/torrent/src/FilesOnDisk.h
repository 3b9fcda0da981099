#pragma once
// Whether the files of a downloaded torrent are really on disk. The library
// writes into the files it holds open: when the download's folder is removed
// under it, it goes on writing into files that no longer have a name, and
// completes a download of which nothing is left (or it makes the folder again
// for the files it opens later, with holes where the earlier pieces went).
//
// Used by the session's calling thread only.
#include <libtorrent/file_storage.hpp>

#include <map>
#include <string>
#include <sys/types.h>

namespace libtorrent {

class FilesOnDisk {
public:
    // Remembers which folder the named torrent's download went into, as it is
    // now (call once the folder exists); a folder removed and made again later
    // is another one.
    void remember(const std::string& name, const std::string& folder);
    // The named torrent downloads again what was lost: makes its folder again
    // when it is missing and remembers it as it is now.
    void renew(const std::string& name);
    void forget(const std::string& name);

    // Empty when the named torrent's folder is still the one remembered (the
    // library writes into the files it holds open there, also once the folder
    // was removed). Otherwise what is missing, for the log.
    std::string missing(const std::string& name, const file_storage& files) const;

private:
    struct Folder {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        bool known = false;  // whether device and inode were read
    };
    std::map<std::string, Folder> m_folders;  // by the name given to add
};

}  // namespace libtorrent
