#include "setup/AddedFiles.h"

#include "NoFollowTree.h"
#include "util/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace setup {

namespace {

// The record never grows near this: one line per added file of a package.
constexpr size_t kMaxRecordBytes = 16u << 20;

// Removes rel below the open folder root without following a link on the
// way: a file (or link) as itself, a folder only when empty.
void RemoveBelow(int root, const AddedEntry& entry) {
    const size_t slash = entry.rel.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : entry.rel.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? entry.rel : entry.rel.substr(slash + 1);
    const int folder = OpenBelowNoFollow(root, parent);
    if (folder < 0)
        return;
    struct stat st {};
    if (fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISDIR(st.st_mode))
            unlinkat(folder, leaf.c_str(), 0);
        else if (entry.isFolder)
            unlinkat(folder, leaf.c_str(), AT_REMOVEDIR);  // fails, as it should, while the user's files are in it
    }
    close(folder);
}

}  // namespace

bool RecordAddedFiles(const std::string& root, const std::vector<AddedEntry>& entries, std::string* why) {
    std::string text;
    for (const AddedEntry& entry : entries)
        if (IsInsideName(entry.rel))
            text += (entry.isFolder ? "d " : "f ") + entry.rel + "\n";
    if (text.empty())
        return true;
    const std::string path = root + "/" + kAddedFilesName;
    // Anything but a regular file at the record's name (a FIFO would hold the
    // swap lock for good in a blocking open) fails the update at once.
    Util::WholeFile::OpenResult opened = Util::WholeFile::OpenResult::CannotOpen;
    int error = 0;
    const Util::UniqueFd fd = Util::WholeFile::OpenForWriting(path, O_CREAT | O_APPEND, 0600, &opened, &error);
    if (fd.get() < 0) {
        if (why)
            *why = "cannot write " + path + ": " +
                   (opened == Util::WholeFile::OpenResult::NotAFile ? std::string("it is not a regular file")
                                                                     : std::string(std::strerror(error)));
        return false;
    }
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    ok = ok && fsync(fd.get()) == 0;
    if (!ok && why)
        *why = "cannot write " + path + ": " + std::strerror(errno);
    return ok;
}

void RemoveAddedFiles(const std::string& root) {
    const std::string path = root + "/" + kAddedFilesName;
    std::string text;
    if (Util::WholeFile::Read(path, kMaxRecordBytes, &text) == Util::WholeFile::ReadResult::Read) {
        std::vector<AddedEntry> files, folders;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.size() < 3 || (line[0] != 'f' && line[0] != 'd') || line[1] != ' ' || !IsInsideName(line.substr(2)))
                continue;
            (line[0] == 'd' ? folders : files).push_back({line[0] == 'd', line.substr(2)});
        }
        // Deepest first, so a folder's added subfolders are gone before it.
        std::sort(folders.begin(), folders.end(),
                  [](const AddedEntry& a, const AddedEntry& b) { return a.rel.size() > b.rel.size(); });
        const int fd = OpenFolderNoFollow(root);
        if (fd >= 0) {
            for (const AddedEntry& entry : files)
                RemoveBelow(fd, entry);
            for (const AddedEntry& entry : folders)
                RemoveBelow(fd, entry);
            close(fd);
        }
    }
    unlink(path.c_str());
}

}  // namespace setup
