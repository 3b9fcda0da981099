#pragma once
// The staging folder of a fresh installation: the installer unpacks beside
// the software folder (".<name>.tvr-staging-XXXXXX") and renames the folder
// into place whole. An installer killed meanwhile leaves it there, hundreds of
// megabytes the user never sees. While the installer works it holds the
// folder (flock() on it, dropped by the kernel with the process) and a note of
// its path, device and inode in the user's data folder; the next start of any
// set-up program removes the noted folder when nobody holds it and it is still
// the folder the installer made (a note alone, or another folder at its path,
// removes nothing).
//
// Thread contract: one object per installer run, on its worker; RemoveLeft
// from any program's main thread.
#include <string>

namespace setup {

class FreshStaging {
public:
    // Makes the staging folder ".<name>.tvr-staging-XXXXXX" beside
    // softwareFolder, holds it and notes it; Path() is empty when it could not
    // be made (why says why).
    FreshStaging(const std::string& softwareFolder, std::string* why = nullptr);
    // Lets go of the folder and forgets the note; the folder itself is the
    // caller's (renamed into place, or deleted).
    ~FreshStaging();
    FreshStaging(const FreshStaging&) = delete;
    FreshStaging& operator=(const FreshStaging&) = delete;

    const std::string& Path() const { return m_path; }

    // How the staging folders of softwareFolder begin, in its parent.
    static std::string StemOf(const std::string& softwareFolder);
    // The note: the path of the staging folder under way on one line, its
    // device and inode ("<dev> <ino>") on the next.
    static std::string NotePath();

    // Removes the staging folder the note names when no installer holds it
    // (a killed installer's) and it is the folder the note was made for: its
    // device and inode, beside a place for an installation. The note goes
    // unless an installer holds the folder. True when one was removed.
    static bool RemoveLeft();

private:
    std::string m_path;
    std::string m_note;  // what this run wrote to NotePath(), empty when nothing
    int m_fd = -1;
};

}  // namespace setup
