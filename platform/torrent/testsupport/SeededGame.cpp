/*
 * Sets up a loopback swarm's game in order. prepare() writes the file set under seedParent(),
 * starts the tracker and writes a seed file announcing to it, filling torrentFile and infoHash.
 * startSeeding() needs those, then waits up to 60 seconds for the tracker to list the seeder's
 * port.
 */
#include "SeededGame.h"

#include <chrono>
#include <filesystem>

namespace tvrtest {

bool SeededGame::prepare(const std::string& rootFolder, const std::string& gameName,
                         const std::vector<FileSpec>& fileSet, int pieceBytes, std::string* why) {
    root = rootFolder;
    name = gameName;
    files.clear();
    // Each path is prefixed with the game's name, so the content is the folder seedParent()/name.
    for (const FileSpec& f : fileSet)
        files.push_back({name + "/" + f.relative, f.size});
    if (!writeFileSet(seedParent(), files, 7, why))
        return false;
    if (!tracker.start()) {
        if (why)
            *why = "tracker did not start";
        return false;
    }
    torrentFile = root + "/" + name + ".torrent";
    return TestSeeder::makeTorrent(seedParent() + "/" + name, tracker.announceUrl(), pieceBytes, torrentFile,
                                   &infoHash, why);
}

bool SeededGame::startSeeding(int uploadLimit, int port) {
    if (!seeder.start(torrentFile, seedParent(), uploadLimit, port))
        return false;
    return tracker.waitForPeer(infoHash, seeder.port(), std::chrono::seconds(60));
}

}  // namespace tvrtest
