#pragma once
// The update the platform offers: a zip of an installation's program files
// ("bin/<file>", as the installed-file list names them, but the deployment's own
// settings.ini), built at start-up from a program folder into
// <data>/update/TvrUpdatePackage.zip, with its size and MD5 for the version reply.
//
// The package is the running build itself, so a client that applied it still
// reports the old version. The offer therefore ends once the client has it: a
// windowed update (applied as soon as it is downloaded) is no longer offered
// after the package went out whole; a silent one (applied at the next start) is
// offered once more after that, to the start that applies it.
//
// Thread contract: Build before the servers run; the rest from any route thread
// (atomics).
#include <atomic>
#include <cstdint>
#include <string>

namespace devplatform {

class UpdatePackage {
public:
    static constexpr const char* kFileName = "TvrUpdatePackage.zip";

    // The one package of this server process.
    static UpdatePackage& Offered();

    // Zips programFolder's installed files into <dataDir>/update/; false with why.
    bool Build(const std::string& programFolder, const std::string& dataDir, std::string& why);
    bool built() const { return m_built.load(); }
    const std::string& md5() const { return m_md5; }
    uint64_t size() const { return m_size; }

    // The update route sent the package's last byte.
    void NoteServedWhole() { m_servedWhole.store(true); }
    // Whether a version check of this type still gets the offer (counts the
    // checks after the package went out).
    bool StillOffered(const std::string& updateType);

private:
    std::atomic<bool> m_built{false};
    std::string m_md5;    // written by Build only
    uint64_t m_size = 0;  // likewise
    std::atomic<bool> m_servedWhole{false};
    std::atomic<int> m_checksAfterServed{0};
};

}  // namespace devplatform
