#pragma once
// A seeding BitTorrent peer on 127.0.0.1 for tests and benchmarks: a
// libtorrent session of its own that serves one generated file set.
//
// Threads: the session works on its own threads; the members are called from
// one thread.
#include <memory>
#include <string>

namespace libtorrent {
class session;
}

namespace tvrtest {

class TestSeeder {
public:
    TestSeeder();
    ~TestSeeder();
    TestSeeder(const TestSeeder&) = delete;
    TestSeeder& operator=(const TestSeeder&) = delete;

    // Writes a version-1 seed file for content (a file or a folder) announcing
    // to trackerUrl (none when empty). *infoHash gets the 20-byte binary info hash.
    static bool makeTorrent(const std::string& content, const std::string& trackerUrl, int pieceBytes,
                            const std::string& torrentFile, std::string* infoHash, std::string* why = nullptr);
    // The 20-byte binary info hash of a seed file, empty when it does not parse.
    static std::string infoHashOf(const std::string& torrentFile);

    // Seeds the torrent whose data lies in dataParent (the folder holding the
    // content), listening on port of 127.0.0.1 (0: a free one; a seeder started
    // again on its old port is the same peer to the swarm). uploadLimit in bytes
    // per second, 0 for none. False when the torrent cannot be added.
    bool start(const std::string& torrentFile, const std::string& dataParent, int uploadLimit = 0, int port = 0);
    // Changes the upload limit (0: none).
    void setUploadLimit(int bytesPerSecond);
    // Whether the seeder connects to the peers the tracker lists (the default),
    // or only serves those that reach it, as a seeder does that cannot reach
    // peers behind a NAT. Kept across stop and start.
    void setConnectsOut(bool on);
    void stop();
    int port() const;

private:
    std::unique_ptr<libtorrent::session> m_session;
    bool m_connectsOut = true;
};

}  // namespace tvrtest
