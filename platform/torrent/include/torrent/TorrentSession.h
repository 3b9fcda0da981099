#pragma once
// A BitTorrent session of the client: the torrents of one download engine,
// each named by the path of the seed (.torrent) file it was added from.
//
// Threads: a session is not thread-safe. One thread at a time calls its
// operations (the download worker's thread while it runs); the callbacks run
// on that calling thread, from inside update(), get_status() or del(), never
// on the session's own network and disk threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace libtorrent {

// What the event callback is told, with the name of the torrent concerned.
enum eTorrentEvent {
    TORRENT_EVENT_ADDED = 0,     // a torrent was added and is starting
    TORRENT_EVENT_FINISHED = 1,  // every piece of it is downloaded and verified, and its files are on disk
    TORRENT_EVENT_REMOVED = 2,   // it left the session
    TORRENT_EVENT_ERROR = 3,     // a file or storage error failed it, and it was stopped; also a
                                 // download whose folder was removed while it ran, or whose files are
                                 // not on disk when it finished (ENOENT)
};

// The figures of one torrent.
struct TorrentStatus {
    // The session's states. A torrent whose download is complete is Finished,
    // also while it goes on seeding; a check that reaches its end is not, nor
    // is a download whose files were found missing (it failed with ENOENT).
    enum State : int {
        Queued = 0,
        CheckingFiles = 1,
        DownloadingMetadata = 2,
        Downloading = 3,
        Finished = 4,
        CheckingResume = 7,
    };
    int state = Queued;
    bool paused = false;          // stopped: by request, or by an error (see error)
    float progress = 0;           // 0 to 1 of the current task: the check while checking, else the download
    int download_rate = 0;        // payload bytes received per second
    int64_t total = 0;            // bytes of the torrent's data
    int64_t done = 0;             // bytes of it verified on disk
    int64_t total_download = 0;   // payload bytes received since the torrent was added
    int64_t total_upload = 0;     // payload bytes sent since the torrent was added
    std::string error;            // why the torrent failed (its first file or storage error; a
                                  // failed torrent is stopped), empty when it did not fail
    int error_number = 0;         // the system's error number behind error (ENOSPC, EACCES...),
                                  // 0 when the error is not the system's
};

class TorrentSession {
public:
    // level is a Util::Log level (3 error, 4 warning, 6 info, 7 debug).
    using LogCallback = std::function<void(int level, const char* text)>;
    using EventCallback = std::function<void(eTorrentEvent event, const std::string& name)>;

    // args, in any order:
    //   "-s" FOLDER  where a torrent's data goes when add is given no folder
    //   "-m" FOLDER  where the session keeps resume data of the torrents it
    //                removed, so that adding them again skips a full check
    //   "-H"         join the DHT
    //   "-X"         local peer discovery, and UPnP and NAT-PMP port mapping
    //   "-i" ADDRESS listen on this address only (default: every interface)
    //   "-w" SECONDS warn when a downloading torrent has had no peer this long
    //                (default 60)
    // port is the listen port (0: any free one). Unknown arguments are logged
    // and ignored. Without "-H" and "-X" the session sends nothing but its
    // trackers' announces and its peers' connections.
    TorrentSession(const std::vector<std::string>& args, LogCallback logCallback,
                   EventCallback eventCallback, int port);
    ~TorrentSession();
    TorrentSession(const TorrentSession&) = delete;
    TorrentSession& operator=(const TorrentSession&) = delete;

    // Debug texts (level 7) reach the log callback only while this is on (the default).
    void set_print_debug(bool on);

    // Adds the torrent of the seed file at path torrent (UTF-8), its data going
    // to savePath (created when missing; empty: the "-s" folder). The torrent
    // is named by torrent, byte for byte. paused adds it stopped (resume()
    // starts it). False, with the reason logged, when the seed cannot be read
    // or parsed, when the name or the torrent is already in the session, or
    // when the session refuses it.
    bool add(const std::string& torrent, const std::string& savePath, bool paused = false);

    // Removes the named torrent. forgetResume drops its resume data; otherwise
    // it is written first (waiting a few seconds at most). deleteFiles also
    // deletes the torrent's own files (never anything else in its folder) and
    // returns once they are gone. False when the name is unknown.
    bool del(const std::string& name, bool forgetResume, bool deleteFiles);

    // Stops or restarts the named torrent (a failed one tries again, and one
    // whose files were found missing downloads them again); false when the
    // name is unknown.
    bool pause(const std::string& name);
    bool resume(const std::string& name);

    // Handles what the session reported since the last call (logs, events),
    // fails a downloading torrent whose folder was removed (ENOENT), looks
    // for peers again for torrents that lost them all, and warns about
    // torrents that have had no peer for the stall time. Call it at least once
    // a second while torrents download, and soon after a wake (set_wake).
    void update();

    // wake is called when the session has something new for update() (a
    // torrent finished, failed, was removed...): on one of the session's own
    // threads, or inside a call into the session.
    // It must only signal the thread that calls update(): no blocking, no call
    // into the session. Empty: no calls.
    void set_wake(std::function<void()> wake);

    // Fills status for the named torrent; false when the session does not know
    // it. A torrent is told Finished only once its files were found in its
    // folder by name and identity (once per finish, add or resume); otherwise
    // it has failed with ENOENT by then.
    bool get_status(const std::string& name, TorrentStatus& status);

    // The names of the torrents in the session, in ascending order.
    std::vector<std::string> names() const;

    // The port the session listens on (0 when it could not listen).
    int listen_port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace libtorrent
