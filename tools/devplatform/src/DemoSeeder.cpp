/*
 * Builds the demo games on disk and seeds them over BitTorrent from this machine, so the client
 * can download them as if from the store. start() runs each chosen recipe in order: it reuses the
 * game's files and cached .torrent when they still match the disk, or generates both again. It
 * then writes a per-run seed file announcing to a fresh LoopbackTracker, starts run() on a thread,
 * and waits first for run() to report Seeding or Failed, then for the tracker to hear from each
 * game's seeder. run() owns the TorrentSession and reports its state to start() through m_lock,
 * m_state and m_changed. stop(), also called by the destructor, sets m_stop, joins the thread and
 * then stops the tracker.
 */
#include "DemoSeeder.h"

#include "FileSet.h"
#include "LoopbackTracker.h"
#include "TestSeeder.h"
#include "torrent/TorrentSession.h"

#include <libtorrent/torrent_info.hpp>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace devplatform {

namespace fs = std::filesystem;

namespace {

// What one demo game holds. Program names are the demo data's exeName and
// setupName, so the client finds them where the game details say.
struct Recipe {
    // Names the game's folder under games/, its cached .torrent and its per-run seed file.
    int64_t id;
    const char* folder;
    const char* title;
    const char* program;
    // nullptr: the game needs no set-up. Otherwise the seed holds only this
    // program, which installs the game beside itself (folder/) and notes the
    // install folder in the client's registry, where the demo data's regPath
    // and regKey say (HKEY_CURRENT_USER\<setupKey>, value setupValue).
    const char* setup;
    // Split evenly over dataFiles by integer division, so any remainder is dropped (3 MiB over 2
    // files gives 1572864 bytes each).
    int64_t dataBytes;
    int dataFiles;
    // Piece size handed to makeTorrent when the cached seed is hashed.
    int pieceBytes;
    bool big;  // only in the "all" set
    // Read only by SetupProgram, which runs only for recipes with a set-up program, so the others
    // leave these null.
    const char* setupKey = nullptr;
    const char* setupValue = nullptr;
};

constexpr int64_t kMiB = 1 << 20;
// Only game 102 is big, so the "small" set seeds games 101, 103, 104 and 105, and "all" seeds all
// five; only 101 has a set-up program.
const Recipe kRecipes[] = {
    {101, "StarSea", "Star Sea Expedition", "starsea.exe", "starsea_setup.exe", 3 * kMiB, 2, 256 << 10, false,
     "Software\\Tolvaren\\StarSea", "StarSea"},
    {102, "IronRiders", "Iron Riders", "ironriders.exe", nullptr, 320 * kMiB, 4, 1 << 20, true},
    {103, "PixelGarden", "Pixel Garden", "garden.exe", nullptr, 1 * kMiB, 1, 64 << 10, false},
    {104, "SnowHunter", "Snow Hunter", "snowhunter.exe", nullptr, 2 * kMiB, 2, 256 << 10, false},
    {105, "ClockworkHarbor", "Clockwork Harbor", "harbor.exe", nullptr, 2 * kMiB, 2, 256 << 10, false},
};

// The inner scope closes the stream, flushing the text, before chmod marks the script executable;
// a failed write or chmod gives false.
bool WriteProgram(const fs::path& path, const std::string& text) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            return false;
    }
    return ::chmod(path.c_str(), 0755) == 0;
}

// The sleep runs in the background while the script waits on it, because the shell runs a trap
// only after a foreground command ends; waiting lets TERM, INT or HUP kill the sleep at once and
// exit 0.
std::string GameProgram(const Recipe& r) {
    return std::string("#!/bin/sh\n"
                       "# A demo game of the development platform: it runs until it is closed\n"
                       "# (or for ten minutes), so its play time can be seen. What it says goes\n"
                       "# to the log the development platform's run names, never the terminal.\n"
                       "# Ending the game ends its timer too: the client waits for the whole\n"
                       "# process group before it counts the play time. Set before the game\n"
                       "# says it runs, so that whoever ends it once it did ends it in order.\n"
                       "trap 'kill $! 2>/dev/null; exit 0' TERM INT HUP\n"
                       "echo \"") + r.title + " is running (pid $$); end it to close the game.\" \\\n"
                       "  2>/dev/null >>\"${TVR_DEMO_GAMES_LOG:-/dev/null}\" || true\n"
                       "sleep 600 &\n"
                       "wait $!\n";
}

// The set-up program: a shell script carrying the game. The registry file is
// changed as the client's registry store changes it: under the root's lock
// file, written aside and renamed over the old one; an earlier entry of the
// key is replaced.
std::string SetupProgram(const Recipe& r) {
    // The registry section header, for game 101 "[Software\Tolvaren\StarSea]", used both to find
    // the old section and to write the new one.
    const std::string key = std::string("[") + r.setupKey + "]";
    std::string text = std::string("#!/bin/sh\n"
                                   "# The demo set-up program of ") + r.title + ": installs the game beside itself\n"
                       "# and notes its folder in the client's registry.\n"
                       "set -e\n"
                       "here=$(cd \"$(dirname \"$0\")\" && pwd)\n"
                       "game=\"$here/" + r.folder + "\"\n"
                       "mkdir -p \"$game/data\"\n"
                       "cat >\"$game/" + r.program + "\" <<'PROGRAM'\n" + GameProgram(r) + "PROGRAM\n"
                       "chmod 755 \"$game/" + r.program + "\"\n";
    // The set-up program writes the game's data as zero-filled files when it runs, so the seed
    // itself carries only the script.
    for (int i = 0; i < r.dataFiles; ++i)
        text += "head -c " + std::to_string(r.dataBytes / r.dataFiles) + " /dev/zero >\"$game/data/file" +
                std::to_string(i) + ".bin\"\n";
    // The folder as the registry file quotes texts: '\' and '"' escaped.
    text += "quoted=$(printf '%s' \"$game\" | sed 's/\\\\/\\\\\\\\/g; s/\"/\\\\\"/g')\n"
            "reg=\"${XDG_CONFIG_HOME:-$HOME/.config}/tolvaren/registry\"\n"
            "mkdir -p \"$reg\"\n"
            "(\n"
            "  flock 9\n"
            "  file=\"$reg/HKEY_CURRENT_USER.txt\"\n"
            "  {\n"
            "    [ -f \"$file\" ] && KEY='" + key + "' awk '/^\\[/ { skip = ($0 == ENVIRON[\"KEY\"]) } !skip' \"$file\"\n"
            "    printf '%s\\n\"%s\"=sz:\"%s\"\\n' '" + key + "' '" + r.setupValue + "' \"$quoted\"\n"
            "  } >\"$file.setup\"\n"
            "  mv \"$file.setup\" \"$file\"\n"
            ") 9>\"$reg/HKEY_CURRENT_USER.lock\"\n"
            "echo \"" + std::string(r.title) + " is set up in $game\" >>\"${TVR_DEMO_GAMES_LOG:-/dev/null}\" 2>/dev/null || true\n";
    // In the script, awk turns skip on at the header equal to KEY and off at the next other
    // header, so every other section passes through. printf then appends the header and its value
    // line. flock on descriptor 9 holds the lock file for the whole subshell.
    return text;
}

// True when the cached seed file parses and every file it names is on disk
// with its size.
bool CacheIsWhole(const std::string& torrentFile, const fs::path& parent, const std::string& name) {
    lt::error_code ec;
    lt::torrent_info info(torrentFile, ec);
    // A name mismatch means the seed's top entry is no longer the one SeedName gives, so the game
    // is generated again.
    if (ec || info.name() != name)  // made by an earlier layout
        return false;
    const lt::file_storage& files = info.files();
    // Only presence and size are checked here. Contents are verified when run() adds the seed and
    // the session checks the data.
    for (lt::file_index_t i(0); i < files.end_file(); ++i) {
        std::error_code fec;
        const auto size = fs::file_size(parent / files.file_path(i), fec);
        if (fec || static_cast<int64_t>(size) != files.file_size(i))
            return false;
    }
    return true;
}

// The seed's top entry: the set-up program, or the game's folder.
std::string SeedName(const Recipe& r) { return r.setup ? r.setup : r.folder; }

// Makes the game's files and its cached seed file (hashed here, once).
bool Generate(const Recipe& r, const fs::path& parent, const std::string& torrentFile, std::string& error) {
    std::error_code ec;
    // Clears whatever an earlier, possibly partial, generation left so no stray file joins the
    // seed. Only the create_directories result reaches the check below, because each call
    // overwrites ec.
    fs::remove_all(parent, ec);
    // With a set-up program the seed's top entry is the script lying directly in parent; otherwise
    // it is parent/folder.
    fs::create_directories(r.setup ? parent : parent / r.folder, ec);
    if (ec) {
        error = "cannot make " + parent.string() + ": " + ec.message();
        return false;
    }
    if (r.setup) {
        if (!WriteProgram(parent / r.setup, SetupProgram(r))) {
            error = "cannot write the set-up program of game " + std::to_string(r.id);
            return false;
        }
    } else {
        const std::string prefix = std::string(r.folder) + "/data";
        if (!tvrtest::writeFileSet(parent.string(), tvrtest::evenFileSet(r.dataFiles, r.dataBytes, prefix),
                                   static_cast<uint64_t>(r.id), &error))
            return false;
        if (!WriteProgram(parent / r.folder / r.program, GameProgram(r))) {
            error = "cannot write the program of game " + std::to_string(r.id);
            return false;
        }
    }
    // Hashing goes to a .tmp file renamed into place, so a half-written torrent never sits under
    // the cached name.
    const std::string temp = torrentFile + ".tmp";
    if (!tvrtest::TestSeeder::makeTorrent((parent / SeedName(r)).string(), std::string(), r.pieceBytes, temp, nullptr,
                                          &error))
        return false;
    fs::rename(temp, torrentFile, ec);
    if (ec) {
        error = "cannot write " + torrentFile + ": " + ec.message();
        return false;
    }
    return true;
}

// Writes the seed file of this run: the cached info section, unchanged (so the
// info hash stays), announcing to url. Keys of a bencoded dictionary are sorted.
bool WriteSeed(const std::string& cached, const std::string& url, const std::string& seedFile, std::string* infoHash,
               int64_t* bytes, std::string& error) {
    lt::error_code ec;
    lt::torrent_info info(cached, ec);
    if (ec) {
        error = cached + ": " + ec.message();
        return false;
    }
    const auto section = info.info_section();
    // Bencoding built by hand: "d", the 8-byte key "announce", the url as length-prefixed text (a
    // 30-byte url gives "30:" then the url), the 4-byte key "info", the raw info section, and "e".
    // "announce" sorts before "info", and the copied bytes keep the info hash.
    std::string text = "d8:announce" + std::to_string(url.size()) + ":" + url + "4:info";
    text.append(section.data(), static_cast<size_t>(section.size()));
    text += "e";
    const std::string temp = seedFile + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            error = "cannot write " + seedFile;
            return false;
        }
    }
    std::error_code fec;
    fs::rename(temp, seedFile, fec);
    if (fec) {
        error = "cannot write " + seedFile + ": " + fec.message();
        return false;
    }
    *infoHash = info.info_hashes().v1.to_string();
    *bytes = info.total_size();
    return true;
}

}  // namespace

DemoSeeder::DemoSeeder() = default;

DemoSeeder::~DemoSeeder() {
    stop();
}

// Any other text returns false and leaves set unchanged.
bool DemoSeeder::parseSet(const std::string& text, Set& set) {
    if (text == "none")
        set = Set::None;
    else if (text == "small")
        set = Set::Small;
    else if (text == "all")
        set = Set::All;
    else
        return false;
    return true;
}

// Empty until start() has made a tracker, so it stays empty for Set::None.
std::string DemoSeeder::announceUrl() const {
    return m_tracker ? m_tracker->announceUrl() : std::string();
}

bool DemoSeeder::start(const std::string& dataDir, Set set, int trackerPort, std::string& error) {
    // Set::None makes no tracker and no thread, and stop() then has nothing to do.
    if (set == Set::None)
        return true;
    m_dataDir = dataDir;
    const fs::path games = fs::path(dataDir) / "games";
    const fs::path seeds = fs::path(dataDir) / "seeds";
    std::error_code ec;
    fs::create_directories(games, ec);
    // Seed files of an earlier run announce to a tracker that is gone.
    fs::remove_all(seeds, ec);
    fs::create_directories(seeds, ec);
    if (ec) {
        error = "cannot make " + seeds.string() + ": " + ec.message();
        return false;
    }

    m_tracker = std::make_unique<tvrtest::LoopbackTracker>();
    if (!m_tracker->start(trackerPort)) {
        error = "the tracker cannot listen on 127.0.0.1" +
                (trackerPort > 0 ? ":" + std::to_string(trackerPort) + " (in use?)" : std::string());
        return false;
    }
    for (const Recipe& r : kRecipes) {
        // The big game is skipped unless the whole set is asked for.
        if (r.big && set != Set::All)
            continue;
        const fs::path parent = games / std::to_string(r.id);
        const std::string cached = (games / (std::to_string(r.id) + ".torrent")).string();
        // Generation, which hashes the data, runs only when the cache is missing or stale, and its
        // time is logged.
        if (!CacheIsWhole(cached, parent, SeedName(r))) {
            const auto began = std::chrono::steady_clock::now();
            if (!Generate(r, parent, cached, error))
                return false;
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  began).count();
            std::cerr << "devplatform: generated demo game " << r.id << " (" << r.title << ") in " << ms << " ms\n";
        }
        Game game;
        game.id = r.id;
        // run() adds the seed with the parent of this path as the save folder, so the seed's top
        // entry resolves to the generated file or folder.
        game.folder = (parent / SeedName(r)).string();
        game.seedFile = (seeds / (std::to_string(r.id) + ".torrent")).string();
        if (!WriteSeed(cached, m_tracker->announceUrl(), game.seedFile, &game.infoHash, &game.bytes, error))
            return false;
        m_games.push_back(game);
    }

    // Started only once m_games is complete; run() reads it without the lock, so it must not
    // change while the thread lives. On a later failure return the thread keeps running until
    // stop().
    m_thread = std::thread([this] { run(); });
    {
        std::unique_lock<std::mutex> g(m_lock);
        // The predicate makes a state change that happened before this wait count too; the wait
        // gives up after 5 minutes.
        m_changed.wait_for(g, std::chrono::minutes(5), [this] { return m_state != State::Starting; });
        if (m_state != State::Seeding) {
            error = m_state == State::Failed ? m_stateText : "the demo games were not checked within 5 minutes";
            return false;
        }
    }
    for (const Game& game : m_games) {
        // Checked one game at a time, each allowed up to 30 seconds to reach one peer at the
        // tracker.
        if (!m_tracker->waitForPeers(game.infoHash, 1, std::chrono::seconds(30))) {
            error = "the tracker did not hear from the seeder of game " + std::to_string(game.id);
            return false;
        }
    }
    return true;
}

void DemoSeeder::run() {
    // Only messages of level 4 or below reach stderr.
    auto log = [](int level, const char* text) {
        if (level <= 4)
            std::cerr << "devplatform seeder: " << text << "\n";
    };
    auto event = [this](libtorrent::eTorrentEvent what, const std::string& name) {
        if (what == libtorrent::TORRENT_EVENT_ERROR)
            std::cerr << "devplatform seeder: " << name << " stopped with an error\n";
    };
    // No resume data: it would keep an earlier run's tracker, which is gone. Each
    // start checks the games' data instead (about a second for the big one).
    libtorrent::TorrentSession session({"-i", "127.0.0.1"}, log, event, 0);
    session.set_print_debug(false);
    // Recorded so the rest of the program can see where the session listens.
    m_sessionPort = session.listen_port();
    // Sets Failed with its reason under the lock and wakes start() from its wait.
    auto fail = [this](const std::string& why) {
        std::lock_guard<std::mutex> g(m_lock);
        m_state = State::Failed;
        m_stateText = why;
        m_changed.notify_all();
    };
    bool added = true;
    // A refused seed stops adding and skips the polling loop entirely.
    for (const Game& game : m_games) {
        if (!session.add(game.seedFile, fs::path(game.folder).parent_path().string())) {
            fail("the seeding session refused game " + std::to_string(game.id));
            added = false;
            break;
        }
    }
    bool seeding = false;
    // Polls until stop() sets m_stop or a status check fails.
    while (added && !m_stop.load()) {
        session.update();
        // Seeding is signalled once, when every game reports Finished, meaning its data was
        // checked and found whole; after that the loop only keeps the session updated.
        if (!seeding) {
            bool all = true;
            for (const Game& game : m_games) {
                libtorrent::TorrentStatus status;
                if (!session.get_status(game.seedFile, status) || !status.error.empty()) {
                    fail("game " + std::to_string(game.id) + " cannot be seeded: " + status.error);
                    added = false;
                    break;
                }
                all = all && status.state == libtorrent::TorrentStatus::Finished;
            }
            if (added && all) {
                seeding = true;
                std::lock_guard<std::mutex> g(m_lock);
                m_state = State::Seeding;
                m_changed.notify_all();
            }
        }
        // The 100 ms sleep bounds how long stop() waits for the loop to notice m_stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Each seed is removed from the session before the session goes out of scope.
    for (const Game& game : m_games)
        session.del(game.seedFile, true, false);
}

void DemoSeeder::stop() {
    // The thread is joined before the tracker stops, so the session ends while its tracker is
    // still there.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_tracker)
        m_tracker->stop();
}

}  // namespace devplatform
