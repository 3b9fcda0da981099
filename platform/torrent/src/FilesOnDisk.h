#pragma once
// Whether the files of a torrent are really on disk. The library writes into
// the files it holds open (mapped into memory): when the download's folder,
// the torrent's own folder or one of its files is removed under it, it goes on
// writing into files that no longer have a name, and completes a download of
// which nothing is left (or it makes a folder or file again for what it opens
// later, with holes where the earlier pieces went).
//
// Two checks: a cheap one while a torrent downloads (at most once per
// kLookGap: the identity of two folders, and no file of it that the library
// writes into lost its name), and a thorough one once it finished (every file
// by name, and the same for what the library still maps then; it lets go of
// a finished torrent's files soon after it finished).
//
// A file's identity is read from /proc/self/maps: the library (2.0) maps the
// files it writes, and the kernel lists a mapped file whose name was unlinked
// with " (deleted)" after its path, also when another file took its name.
//
// Used by the session's calling thread only.
#include <libtorrent/download_priority.hpp>
#include <libtorrent/file_storage.hpp>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace libtorrent {

class FilesOnDisk {
public:
    using Clock = std::chrono::steady_clock;
    // How often a downloading torrent's folders are looked at.
    static constexpr std::chrono::milliseconds kLookGap{1000};
    // A disk with less room than this for an ordinary user is full.
    static constexpr long long kFullBelow = 1 << 20;

    // Remembers which folder the named torrent's download goes into, as it is
    // now (call once the folder exists; a folder removed and made again later
    // is another one), and what the torrent puts there: top is its own folder
    // (ownFolder) or its single file. The own folder's identity is learned
    // at the first look after the library made it.
    void remember(const std::string& name, const std::string& folder, const std::string& top, bool ownFolder);
    // The named torrent downloads again what was lost: makes its folder again
    // when it is missing and remembers it as it is now; the torrent's own
    // folder is learned again.
    void renew(const std::string& name);
    void forget(const std::string& name);

    // Whether the named torrent's folders are due for a look (at most once per
    // kLookGap); true takes the turn.
    bool due(const std::string& name, Clock::time_point now);
    // The check while it downloads, two stat calls: empty when the download
    // folder and the torrent's own folder are still the ones remembered, and
    // none of unlinked (see unlinkedMappedFiles) is the torrent's; otherwise
    // what is lost, for the log. Learns the torrent's own folder once it
    // exists.
    struct Unlinked {
        std::string path;  // absolute, symbolic links resolved
        unsigned long long inode = 0;
    };
    std::string lost(const std::string& name, const std::vector<Unlinked>& unlinked);
    // The files this process maps whose name was unlinked: one read of
    // /proc/self/maps.
    static std::vector<Unlinked> unlinkedMappedFiles();

    // The check once it finished: empty when both folders are the ones
    // remembered, every file the library was told to download is there by
    // name as a regular file, and none of them is mapped by this process
    // after it lost its name. Otherwise what is missing, for the log. Sizes
    // are not compared: the library says a piece passed its hash check while
    // its blocks may still wait to be written.
    std::string missing(const std::string& name, const file_storage& files,
                        const std::vector<download_priority_t>& priorities) const;

    // Whether the file system of the named torrent's download folder has no
    // room left (see kFullBelow). A write into a mapped file of a full disk
    // may fail with another error than ENOSPC (EFAULT, EIO).
    bool full(const std::string& name) const;

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        bool known = false;  // whether device and inode were read
    };
    struct Entry {
        std::string path;       // the download folder
        Identity folder;
        std::string real;       // its path with symbolic links resolved, as the kernel lists it
        std::string top;        // the torrent's own folder or single file inside it
        bool ownFolder = false;
        Identity own;
        // Unlinked files there that the library still mapped when the torrent
        // was added or resumed: an earlier download of it, let go of on the
        // library's disk thread some time after it stopped or was removed.
        std::set<unsigned long long> stale;
        Clock::time_point nextLook{};
    };

    static Identity identityOf(const std::string& path);
    // Empty when the remembered folders of entry are still there; else what is not.
    static std::string changed(const Entry& entry);
    // Whether path (as the kernel lists it) lies in what entry's torrent puts
    // into its folder.
    static bool holds(const Entry& entry, const std::string& path);
    // The first of unlinked that lies in what entry's torrent puts into its
    // folder and is not stale, relative to the folder; empty when none does.
    // Forgets the stale files no longer mapped.
    static std::string unlinkedOf(Entry& entry, const std::vector<Unlinked>& unlinked);

    std::map<std::string, Entry> m_entries;  // by the name given to add
};

}  // namespace libtorrent
