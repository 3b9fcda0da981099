#pragma once
// A game on a loopback swarm: a generated file set under "<root>/seed/<name>",
// its seed file "<root>/<name>.torrent" announcing to a tracker on 127.0.0.1,
// and a seeder serving it once started.
#include "FileSet.h"
#include "LoopbackTracker.h"
#include "TestSeeder.h"

#include <string>
#include <vector>

namespace tvrtest {

class SeededGame {
public:
    // Makes the files and the seed file and starts the tracker (not the seeder).
    bool prepare(const std::string& root, const std::string& name, const std::vector<FileSpec>& files,
                 int pieceBytes, std::string* why);
    // Starts seeding (on port of 127.0.0.1, 0: a free one) and waits until the
    // tracker knows the seeder.
    bool startSeeding(int uploadLimit = 0, int port = 0);
    void stopSeeding() { seeder.stop(); }

    // The folder holding the content (what a download folder must hold afterwards).
    std::string seedParent() const { return root + "/seed"; }
    // True when folder holds the same files as the seeder.
    bool matches(const std::string& folder, std::string* why = nullptr) const {
        return sameFileSet(seedParent(), folder, files, why);
    }

    std::string root;
    std::string name;
    std::string torrentFile;
    std::string infoHash;  // 20 bytes, binary
    std::vector<FileSpec> files;  // relative to seedParent(), each starting with name
    LoopbackTracker tracker;
    TestSeeder seeder;
};

}  // namespace tvrtest
