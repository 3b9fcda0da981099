#pragma once
// The staging folder of a fresh installation: the installer unpacks beside
// the software folder (".<name>.tvr-staging-XXXXXX") and renames the folder
// into place whole. An installer killed meanwhile leaves it there, hundreds of
// megabytes the user never sees. While the installer works it holds the
// folder (flock() on it, dropped by the kernel with the process) and a note of
// its path in the user's data folder; the next start of any set-up program
// removes a noted folder that nobody holds.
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
    // The note: the path of the staging folder under way, one line.
    static std::string NotePath();

    // Removes the staging folder the note names when no installer holds it
    // (a killed installer's), and the note with it. True when one was removed.
    static bool RemoveLeft();

private:
    std::string m_path;
    int m_fd = -1;
};

}  // namespace setup
