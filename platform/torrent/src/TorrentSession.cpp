#include "torrent/TorrentSession.h"

#include "FilesOnDisk.h"
#include "ResumeStore.h"
#include "LiarWatch.h"
#include "BanLift.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <system_error>

#ifndef TVR_VERSION_STRING
#define TVR_VERSION_STRING "1.0"
#endif

namespace libtorrent {

namespace {

constexpr int kLogError = 3;
constexpr int kLogWarning = 4;
constexpr int kLogInfo = 6;
constexpr int kLogDebug = 7;

// A seed file is a few hundred kilobytes; refuse to read anything huge.
constexpr std::uintmax_t kMaxSeedBytes = 32u << 20;

// How long del waits for the session to write resume data or delete files.
constexpr std::chrono::seconds kRemoveWait{15};

// Peer failures and bans are logged at the info level, at most this many lines
// a minute (a swarm of dead peers would otherwise fill the log).
constexpr int kPeerLinesPerMinute = 30;
// A downloading torrent with no peer for this long gets a warning (once per stall).
constexpr std::chrono::seconds kDefaultStallWarning{60};
// A downloading torrent that has lost every peer looks for them again after
// this long: the peers it had are offered to it again every kPeerRetry (each
// offer lets the library try a peer that failed once more), and its trackers
// are asked again after kAnnounceRetry, then after twice as long each time up
// to kAnnounceRetryMax, instead of at the tracker's next interval.
constexpr std::chrono::seconds kLostPeersAfter{2};
constexpr std::chrono::seconds kPeerRetry{5};
constexpr std::chrono::seconds kAnnounceRetry{5};
constexpr std::chrono::seconds kAnnounceRetryMax{60};
// The library waits this long times a peer's failures before it tries the
// peer again (its default is 60 s).
constexpr int kReconnectSeconds = 5;
// At most this many peers a torrent reached are remembered for a retry.
constexpr size_t kRememberedPeers = 50;
// A lift's log line names at most this many of the connections it closed.
constexpr size_t kLiftNamesClosed = 8;

std::string listenInterfaces(const std::string& address, int port) {
    std::ostringstream out;
    if (address.empty()) {
        out << "0.0.0.0:" << port << ",[::]:" << port;
    } else if (address.find(':') != std::string::npos && address.front() != '[') {
        out << '[' << address << "]:" << port;
    } else {
        out << address << ':' << port;
    }
    return out.str();
}

// Reads a seed file whole, refusing files that are missing, empty or huge.
bool readSeed(const std::string& path, std::vector<char>& data, std::string& why) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        why = "no such seed file";
        return false;
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > kMaxSeedBytes) {
        why = ec ? ec.message() : "seed file is empty or too large";
        return false;
    }
    data.resize(static_cast<size_t>(size));
    std::ifstream in(path, std::ios::binary);
    if (!in.read(data.data(), static_cast<std::streamsize>(data.size()))) {
        why = "seed file cannot be read";
        return false;
    }
    return true;
}

int mapState(lt::torrent_status::state_t state) {
    switch (state) {
    case lt::torrent_status::checking_files:
        return TorrentStatus::CheckingFiles;
    case lt::torrent_status::downloading_metadata:
        return TorrentStatus::DownloadingMetadata;
    case lt::torrent_status::downloading:
        return TorrentStatus::Downloading;
    case lt::torrent_status::finished:
    case lt::torrent_status::seeding:
        return TorrentStatus::Finished;
    case lt::torrent_status::checking_resume_data:
        return TorrentStatus::CheckingResume;
    default:
        return TorrentStatus::Queued;
    }
}

// The system's error number behind error; 0 when the error is the library's own.
int SystemErrorNumber(const lt::error_code& error) {
    const bool system = error.category() == boost::system::system_category() ||
                        error.category() == boost::system::generic_category();
    return system ? error.value() : 0;
}

}  // namespace

struct TorrentSession::Impl {
    using Clock = std::chrono::steady_clock;
    // What the session watches of a torrent's peers.
    struct PeerWatch {
        Clock::time_point since;  // the last time the torrent had a peer (or was not downloading)
        bool warned = false;
        int peers = 0;                        // connected peers at the last look
        std::vector<lt::tcp::endpoint> seen;  // peers it connected to, newest last
        Clock::time_point nextPeerRetry{};    // while it has no peer
        Clock::time_point nextAnnounce{};
        Clock::duration announceGap = kAnnounceRetry;
        BanLift lift;  // the library's bans of its peers without evidence (see judgeBans)
    };

    LogCallback log;
    EventCallback event;
    bool printDebug = true;
    bool dht = false;
    std::chrono::seconds stallWarning = kDefaultStallWarning;
    std::map<std::string, PeerWatch> watches;  // by the name given to add
    // Why a torrent failed: its first disk error (a full disk shows as "no
    // space left", not as whatever the library met after it), by name.
    struct Failure {
        std::string text;
        int errorNumber = 0;  // the system's, 0 when the error is not the system's
        bool filesLost = false;  // its finished download is not on disk (see confirmOnDisk)
    };
    std::map<std::string, Failure> failures;
    // Where each torrent's download went, and the finished torrents whose
    // files were found there since they finished, were added or resumed.
    FilesOnDisk onDisk;
    std::set<std::string> foundOnDisk;
    Clock::time_point peerWindow{};        // start of the current minute of peer lines
    int peerLines = 0;                     // peer lines written in that minute
    int peerSuppressed = 0;                // and left out
    std::string defaultSavePath;
    // Addresses of peers that sent bad data, kept out of every torrent for the
    // session's life: by the torrents' plug-ins at once, and by the session's
    // filter (see judgeBans).
    std::shared_ptr<LiarWatch> liars = std::make_shared<LiarWatch>();
    lt::ip_filter blocked;
    // Torrents whose peers the library banned since the last update(), with
    // those peers: by a ban alert (a piece that failed with them alone, or
    // their share in too many failed pieces) or by dropping them as banned
    // (its smart ban, or a peer that connected in from the address and port
    // of a banned one).
    std::vector<std::pair<torrent_handle, lt::tcp::endpoint>> bannedSinceUpdate;
    ResumeStore resume{std::string()};
    std::map<std::string, torrent_handle> torrents;  // by the name given to add
    std::unique_ptr<lt::session> session;

    void write(int level, const std::string& text) {
        if (level >= kLogDebug && !printDebug)
            return;
        if (log)
            log(level, text.c_str());
    }

    // A peer that could not be reached, failed or was banned: info, rate-limited.
    void peerEvent(const std::string& text) {
        const auto now = Clock::now();
        if (now - peerWindow >= std::chrono::minutes(1)) {
            if (peerSuppressed > 0)
                write(kLogInfo, std::to_string(peerSuppressed) + " more peer messages were left out in the last minute");
            peerWindow = now;
            peerLines = 0;
            peerSuppressed = 0;
        }
        if (peerLines >= kPeerLinesPerMinute) {
            ++peerSuppressed;
            return;
        }
        ++peerLines;
        write(kLogInfo, text);
    }

    // Remembers the peers the torrent connected to (their listen addresses; a
    // peer that connected to us is known only by a port it does not listen on).
    static void rememberPeers(const torrent_handle& handle, PeerWatch& watch) {
        std::vector<lt::peer_info> peers;
        try {
            handle.get_peer_info(peers);
        } catch (const std::exception&) {
            return;
        }
        for (const lt::peer_info& p : peers) {
            if (!(p.flags & lt::peer_info::local_connection) || (p.flags & lt::peer_info::connecting))
                continue;
            auto known = std::find(watch.seen.begin(), watch.seen.end(), p.ip);
            if (known != watch.seen.end())
                watch.seen.erase(known);
            watch.seen.push_back(p.ip);
        }
        if (watch.seen.size() > kRememberedPeers)
            watch.seen.erase(watch.seen.begin(), watch.seen.end() - kRememberedPeers);
    }

    // A torrent that lost every peer: offers it the peers it had again (as from
    // a tracker, which gives a peer that failed another try) and asks its
    // trackers (and the DHT) for peers again, sooner than their interval.
    void lookForPeers(const torrent_handle& handle, PeerWatch& watch, Clock::time_point now) {
        if (now >= watch.nextPeerRetry) {
            watch.nextPeerRetry = now + kPeerRetry;
            for (const lt::tcp::endpoint& peer : watch.seen)
                handle.connect_peer(peer, lt::peer_info::tracker);
        }
        if (now >= watch.nextAnnounce) {
            watch.nextAnnounce = now + watch.announceGap;
            watch.announceGap = std::min<Clock::duration>(watch.announceGap * 2, kAnnounceRetryMax);
            handle.force_reannounce(0, -1, torrent_handle::ignore_min_interval);
            if (dht)
                handle.force_dht_announce();
        }
    }

    // Asks again the peers the library banned without evidence: its bans go
    // with its list of the torrent's peers, which is emptied (every connection
    // closes) and filled again from the peers the torrent had and its
    // trackers. An honest seeder that connects in is known to the trackers
    // by its listen address, the one the library banned. Its log line, with
    // the connections the lift closed, is not one of the rate-limited peer
    // lines: a lift comes seconds apart at most.
    void liftBans(const torrent_handle& handle, PeerWatch& watch, Clock::time_point now) {
        std::vector<lt::peer_info> peers;
        try {
            handle.get_peer_info(peers);
        } catch (const std::exception&) {
            peers.clear();
        }
        std::ostringstream closed;
        size_t count = 0;
        for (const lt::peer_info& p : peers) {
            if (p.flags & lt::peer_info::connecting)
                continue;
            if (count < kLiftNamesClosed)
                closed << (count == 0 ? ": " : ", ") << p.ip;
            ++count;
        }
        if (count > kLiftNamesClosed)
            closed << ", ...";
        torrent_handle(handle).clear_peers();
        write(kLogInfo, nameOf(handle) + ": peers the library banned without evidence are asked again; " +
                            std::to_string(count) + " connections closed" + closed.str());
        watch.nextPeerRetry = now + kPeerRetry;
        for (const lt::tcp::endpoint& peer : watch.seen)
            handle.connect_peer(peer, lt::peer_info::tracker);
        watch.nextAnnounce = now + watch.announceGap;
        handle.force_reannounce(0, -1, torrent_handle::ignore_min_interval);
        if (dht)
            handle.force_dht_announce();
    }

    // Watches the peers of every downloading torrent: remembers whom it reached,
    // looks for peers again soon after it lost them all, and warns once when it
    // has had no peer for the stall time (a swarm that cannot be reached would
    // otherwise be silent).
    void watchPeers() {
        const auto now = Clock::now();
        for (const auto& [name, handle] : torrents) {
            lt::torrent_status s;
            try {
                s = handle.status(lt::status_flags_t{});
            } catch (const std::exception&) {
                continue;
            }
            auto found = watches.find(name);
            if (found == watches.end()) {
                found = watches.emplace(name, PeerWatch()).first;
                found->second.since = now;
            }
            PeerWatch& watch = found->second;
            const bool wantsPeers = !(s.flags & lt::torrent_flags::paused) && !s.is_finished && !s.is_seeding &&
                                    (s.state == lt::torrent_status::downloading ||
                                     s.state == lt::torrent_status::downloading_metadata);
            if (watch.lift.look(now, wantsPeers, s.num_pieces, s.num_peers))
                liftBans(handle, watch, now);
            if (!wantsPeers || s.num_peers > 0) {
                if (wantsPeers && s.num_peers != watch.peers)
                    rememberPeers(handle, watch);
                watch.peers = s.num_peers;
                watch.since = now;
                watch.warned = false;
                watch.nextPeerRetry = watch.nextAnnounce = now + kLostPeersAfter;
                watch.announceGap = kAnnounceRetry;
                continue;
            }
            watch.peers = 0;
            lookForPeers(handle, watch, now);
            if (!watch.warned && now - watch.since >= stallWarning) {
                watch.warned = true;
                std::ostringstream text;
                text << name << ": no peer for "
                     << std::chrono::duration_cast<std::chrono::seconds>(now - watch.since).count() << " s ("
                     << s.list_peers << " known, " << s.connect_candidates << " to try, " << s.list_seeds
                     << " seeds; tracker: " << (s.current_tracker.empty() ? "none answered" : s.current_tracker)
                     << ")";
                write(kLogWarning, text.str());
            }
        }
    }

    // The library bans a peer that sent bad data by its address and port, since
    // peers are told apart by port here (allow_multiple_connections_per_ip): the
    // same peer would be let in again on its next connection, which comes from
    // another port. Its whole address is kept out instead, at the cost of any
    // honest peer behind the same address; so only on the client's own
    // evidence that a peer there sent bad data (see LiarWatch). Trackers are
    // never kept out (the filter is not applied to them).
    //
    // The library's own bans are no such evidence: it bans every peer with a
    // share in too many failed pieces, also an honest seeder whose pieces a
    // liar spoiled, its smart ban has dropped honest peers too, and it would
    // never ask them again for that torrent; an honest seeder that connects
    // in from its listen port meets its banned entry there. They are kept by
    // torrent until they are lifted (see BanLift), but for the bans of an
    // address the client's evidence names, then or later: that address is
    // kept out anyway, and its bans need no lift.
    void judgeBans() {
        const std::vector<lt::address> found = liars->takeNew();
        for (const lt::address& liar : found) {
            blocked.add_rule(liar, liar, lt::ip_filter::blocked);
            for (auto& [name, watch] : watches)
                watch.lift.named(liar);
            write(kLogWarning, "peer address " + liar.to_string() +
                                   " blocked for this session: it sent data that failed the hash check");
        }
        if (!found.empty())
            session->set_ip_filter(blocked);
        for (const auto& [torrent, peer] : bannedSinceUpdate) {
            const std::string name = nameOf(torrent);
            if (liars->has(peer.address()) || name.empty())
                continue;
            auto watch = watches.find(name);
            if (watch == watches.end()) {
                watch = watches.emplace(name, PeerWatch()).first;
                watch->second.since = Clock::now();
            }
            watch->second.lift.banned(peer);
        }
        bannedSinceUpdate.clear();
    }

    void notify(eTorrentEvent what, const std::string& name) {
        if (event && !name.empty())
            event(what, name);
    }

    std::string nameOf(const torrent_handle& handle) const {
        for (const auto& [name, h] : torrents)
            if (h == handle)
                return name;
        return std::string();
    }

    // A torrent whose files cannot be written or read has failed. The library
    // stops it only on a read error; on a write error it merely stops asking
    // for data (its upload mode, which it leaves after a while to fail again),
    // without an error of the torrent's. Either way it is stopped here, and
    // its first error is kept as the reason; later ones are only debug texts.
    void fail(const torrent_handle& handle, const lt::error_code& error, const std::string& text,
              bool filesLost = false) {
        const std::string name = nameOf(handle);
        if (name.empty() || failures.count(name)) {
            write(kLogDebug, text);
            return;
        }
        // A write into a mapped file of a disk that filled up may fail with
        // another error first (a bad address, an I/O error or a bus error
        // when the page cannot be had): the user is told the disk is full,
        // which is what to act on.
        lt::error_code reason = error;
        std::string why = text;
        const int number = SystemErrorNumber(error);
        const bool pageLost = number == EFAULT || number == EIO || std::string_view(error.category().name()) == "signal";
        if (pageLost && onDisk.full(name)) {
            reason = lt::error_code(ENOSPC, boost::system::generic_category());
            why = text + "; its disk has no room left";
        }
        Failure failure;
        failure.text = reason.message() + " (" + why + ")";
        failure.errorNumber = SystemErrorNumber(reason);
        failure.filesLost = filesLost;
        failures.emplace(name, failure);
        write(kLogError, name + " failed: " + why);
        handle.unset_flags(lt::torrent_flags::auto_managed);
        handle.pause();
        notify(TORRENT_EVENT_ERROR, name);
    }

    // A downloading torrent whose download folder or own folder was removed
    // (or removed and made again), or one of whose files the library writes
    // into was deleted, fails as soon as that is seen, not when its download
    // would have ended: the library goes on writing into files that have no
    // name any more. At most once a second a torrent: two stat calls, and one
    // read of the process's mappings for all torrents (see FilesOnDisk::lost).
    // A file gone that the library no longer holds is found when the torrent
    // finishes (confirmOnDisk).
    void watchFolders() {
        const auto now = Clock::now();
        std::vector<std::pair<std::string, torrent_handle>> due;
        for (const auto& [name, handle] : torrents) {
            if (failures.count(name) || !onDisk.due(name, now))
                continue;
            lt::torrent_status s;
            try {
                s = handle.status(lt::status_flags_t{});
            } catch (const std::exception&) {
                continue;
            }
            if (!(s.flags & lt::torrent_flags::paused) && !s.is_finished && !s.is_seeding &&
                s.state == lt::torrent_status::downloading)
                due.emplace_back(name, handle);
        }
        if (due.empty())
            return;
        const std::vector<FilesOnDisk::Unlinked> unlinked = FilesOnDisk::unlinkedMappedFiles();
        for (const auto& [name, handle] : due) {
            const std::string lost = onDisk.lost(name, unlinked);
            if (lost.empty())
                continue;
            const lt::error_code gone(ENOENT, boost::system::generic_category());
            fail(handle, gone, "its download is not on disk: " + lost + ": " + gone.message(), true);
        }
    }

    // A finished torrent counts as finished only once its files are found
    // where its download put them, by name and identity (checked once each
    // time it finishes, is added or is resumed; see FilesOnDisk::missing).
    // Otherwise it fails as a file that is not there does, and it is
    // downloaded again when resumed: the library would have seeded data that
    // is gone, or a file it made again with holes.
    bool confirmOnDisk(const torrent_handle& handle, const std::string& name) {
        if (name.empty() || foundOnDisk.count(name))
            return true;
        std::string missing;
        try {
            if (const auto info = handle.torrent_file())
                missing = onDisk.missing(name, info->files(), handle.get_file_priorities());
        } catch (const std::exception&) {
            return true;  // the torrent left the session meanwhile
        }
        if (missing.empty()) {
            foundOnDisk.insert(name);
            return true;
        }
        const lt::error_code lost(ENOENT, boost::system::generic_category());
        fail(handle, lost, "its download is not on disk: " + missing + ": " + lost.message(), true);
        return false;
    }

    void handle(lt::alert* a) {
        if (auto* finished = lt::alert_cast<lt::torrent_finished_alert>(a)) {
            const std::string name = nameOf(finished->handle);
            if (failures.count(name) || !confirmOnDisk(finished->handle, name))
                return;
            write(kLogInfo, a->message());
            notify(TORRENT_EVENT_FINISHED, name);
        } else if (auto* failed = lt::alert_cast<lt::torrent_error_alert>(a)) {
            fail(failed->handle, failed->error, a->message());
        } else if (auto* fileError = lt::alert_cast<lt::file_error_alert>(a)) {
            fail(fileError->handle, fileError->error, a->message());
        } else if (lt::alert_cast<lt::save_resume_data_alert>(a)) {
            // Only del asks for resume data and it waits for the answer itself.
        } else if (lt::alert_cast<lt::fastresume_rejected_alert>(a)) {
            // The files changed after the resume data was written (the client
            // was killed while it downloaded): the library checks the files and
            // goes on, which is what it is for.
            write(kLogInfo, a->message() + "; its files are checked instead");
        } else if (auto* gone = lt::alert_cast<lt::peer_disconnected_alert>(a)) {
            if (gone->error)  // connection refused, timed out, self connection...
                peerEvent(a->message());
            // Dropped by the smart ban, or as a banned peer's address and port:
            // no evidence against its address (see judgeBans).
            if (gone->error == lt::errors::peer_banned)
                bannedSinceUpdate.emplace_back(gone->handle, gone->endpoint);
        } else if (auto* banned = lt::alert_cast<lt::peer_ban_alert>(a)) {
            // Posted when a peer shared in pieces that failed the hash check;
            // that alone is no evidence against it (see judgeBans).
            peerEvent(a->message());
            bannedSinceUpdate.emplace_back(banned->handle, banned->endpoint);
        } else if (lt::alert_cast<lt::peer_blocked_alert>(a) || lt::alert_cast<lt::peer_error_alert>(a)) {
            peerEvent(a->message());
        } else if (a->category() & lt::alert_category::error) {
            write(lt::alert_cast<lt::tracker_error_alert>(a) || lt::alert_cast<lt::scrape_failed_alert>(a)
                      ? kLogWarning
                      : kLogError,
                  a->message());
        } else {
            write(kLogDebug, a->message());
        }
    }

    void drain() {
        std::vector<lt::alert*> alerts;
        session->pop_alerts(&alerts);
        for (lt::alert* a : alerts)
            handle(a);
    }

    // Handles alerts until match accepts one or the time is up. Alerts that
    // match does not accept are handled as update() would.
    template <class Match>
    bool waitFor(Match match, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::vector<lt::alert*> alerts;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return false;
            if (!session->wait_for_alert(std::chrono::duration_cast<lt::time_duration>(deadline - now)))
                continue;
            session->pop_alerts(&alerts);
            bool found = false;
            for (lt::alert* a : alerts) {
                if (!found && match(a))
                    found = true;
                else
                    handle(a);
            }
            if (found)
                return true;
        }
    }

    // Hands info to the library, its data going to folder; with the resume
    // data kept for it when withResume (and that describes the folder).
    lt::torrent_handle start(const std::shared_ptr<lt::torrent_info>& info, const std::string& folder, bool paused,
                             bool withResume, lt::error_code& ec) {
        lt::add_torrent_params params;
        const std::vector<char> stored = withResume ? resume.load(info->info_hashes()) : std::vector<char>();
        if (!stored.empty()) {
            lt::error_code rec;
            lt::add_torrent_params fromResume =
                lt::read_resume_data(lt::span<const char>(stored.data(), static_cast<long>(stored.size())), rec);
            // Resume data only describes the folder it was written for.
            if (!rec && fromResume.info_hashes == info->info_hashes() && fromResume.save_path == folder)
                params = std::move(fromResume);
        }
        params.ti = info;
        params.save_path = folder;
#ifndef TVR_TORRENT_WITHOUT_LIAR_WATCH  // defined only by a benchmark's build without the defence
        params.extensions.push_back(liars->plugin(info));
#endif
        params.flags |= lt::torrent_flags::auto_managed | lt::torrent_flags::duplicate_is_error |
                        lt::torrent_flags::apply_ip_filter;
        if (paused)
            params.flags = (params.flags | lt::torrent_flags::paused) & ~lt::torrent_flags::auto_managed;
        else
            params.flags &= ~lt::torrent_flags::paused;
        return session->add_torrent(std::move(params), ec);
    }

    void saveResume(const torrent_handle& h, const std::string& name) {
        const auto hashes = h.info_hashes();
        h.save_resume_data(torrent_handle::flush_disk_cache);
        bool saved = false;
        const bool answered = waitFor(
            [&](lt::alert* a) {
                if (auto* rd = lt::alert_cast<lt::save_resume_data_alert>(a)) {
                    if (rd->handle != h)
                        return false;
                    saved = resume.save(hashes, lt::write_resume_data_buf(rd->params));
                    return true;
                }
                if (auto* failed = lt::alert_cast<lt::save_resume_data_failed_alert>(a)) {
                    if (failed->handle != h)
                        return false;
                    write(kLogWarning, a->message());
                    return true;
                }
                return false;
            },
            kRemoveWait);
        if (!answered)
            write(kLogWarning, "resume data of " + name + " not written: the session did not answer in time");
        else if (!saved)
            write(kLogDebug, "no resume data kept for " + name);
    }
};

TorrentSession::TorrentSession(const std::vector<std::string>& args, LogCallback logCallback,
                               EventCallback eventCallback, int port)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->log = std::move(logCallback);
    m_impl->event = std::move(eventCallback);

    bool dht = false;
    bool discovery = false;
    std::string metadataFolder;
    std::string listenAddress;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "-s" && hasValue) {
            m_impl->defaultSavePath = args[++i];
        } else if (a == "-m" && hasValue) {
            metadataFolder = args[++i];
        } else if (a == "-i" && hasValue) {
            listenAddress = args[++i];
        } else if (a == "-H") {
            dht = true;
        } else if (a == "-X") {
            discovery = true;
        } else if (a == "-w" && hasValue) {
            const int seconds = std::atoi(args[++i].c_str());
            if (seconds > 0)
                m_impl->stallWarning = std::chrono::seconds(seconds);
        } else {
            m_impl->write(kLogWarning, "session argument ignored: " + a);
        }
    }
    m_impl->resume = ResumeStore(metadataFolder);
    m_impl->dht = dht;

    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::user_agent, "Tolvaren/" TVR_VERSION_STRING);
    pack.set_int(lt::settings_pack::alert_mask,
                 static_cast<int>(static_cast<std::uint32_t>(lt::alert_category::error | lt::alert_category::status |
                                                             lt::alert_category::storage |
                                                             lt::alert_category::tracker |
                                                             lt::alert_category::peer |
                                                             lt::alert_category::connect |
                                                             lt::alert_category::ip_block |
                                                             lt::alert_category::performance_warning)));
    pack.set_str(lt::settings_pack::listen_interfaces, listenInterfaces(listenAddress, port));
    pack.set_bool(lt::settings_pack::enable_dht, dht);
    pack.set_bool(lt::settings_pack::enable_lsd, discovery);
    pack.set_bool(lt::settings_pack::enable_upnp, discovery);
    pack.set_bool(lt::settings_pack::enable_natpmp, discovery);
    // Games are large and their seeders near: connect over TCP, which moves
    // them several times faster than uTP (still accepted from peers that ask).
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
    // Peers are told apart by address and port: several peers on one machine
    // or behind one NAT address are all reached, a stale entry on an address
    // does not hide a live peer there, and a connection to ourselves (a tracker
    // lists us back) bans only our own address and port, not every peer on it.
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    // Measured on a 1 GiB download from a loopback seeder, each of these
    // lowered the CPU time, together by about a third, and the wall time with
    // it: two disk threads instead of the library's ten, and a fixed receive
    // buffer of 1 MiB a connection (the kernel may cap it at net.core.rmem_max)
    // instead of one the kernel grows to tens of megabytes.
    pack.set_int(lt::settings_pack::aio_threads, 2);
    pack.set_int(lt::settings_pack::recv_socket_buffer_size, 1 << 20);
    // A peer that went away is tried again within seconds when it is offered
    // again (see watchPeers), not after minutes.
    pack.set_int(lt::settings_pack::min_reconnect_time, kReconnectSeconds);
    // A peer's address kept out (see judgeBans) may also be a tracker's:
    // the tracker is still asked.
    pack.set_bool(lt::settings_pack::apply_ip_filter_to_trackers, false);
    // Leaving the session should not hang on trackers that do not answer.
    pack.set_int(lt::settings_pack::stop_tracker_timeout, 2);
    m_impl->session = std::make_unique<lt::session>(lt::session_params(std::move(pack)));
}

TorrentSession::~TorrentSession() {
    if (m_impl->session) {
        m_impl->session->set_alert_notify({});
        m_impl->drain();
        m_impl->session.reset();
    }
}

void TorrentSession::set_wake(std::function<void()> wake) {
    m_impl->session->set_alert_notify(std::move(wake));
}

void TorrentSession::set_print_debug(bool on) {
    m_impl->printDebug = on;
}

bool TorrentSession::add(const std::string& torrent, const std::string& savePath, bool paused) {
    if (m_impl->torrents.count(torrent)) {
        m_impl->write(kLogWarning, "already in the session: " + torrent);
        return false;
    }
    std::vector<char> seed;
    std::string why;
    if (!readSeed(torrent, seed, why)) {
        m_impl->write(kLogError, "cannot add " + torrent + ": " + why);
        return false;
    }
    lt::error_code ec;
    auto info = std::make_shared<lt::torrent_info>(lt::span<const char>(seed.data(), static_cast<long>(seed.size())),
                                                   ec, lt::from_span);
    if (ec) {
        m_impl->write(kLogError, "cannot add " + torrent + ": not a valid seed file (" + ec.message() + ")");
        return false;
    }

    const std::string folder = savePath.empty() ? m_impl->defaultSavePath : savePath;
    if (folder.empty()) {
        m_impl->write(kLogError, "cannot add " + torrent + ": no download folder");
        return false;
    }
    std::error_code fsError;
    std::filesystem::create_directories(folder, fsError);

    lt::torrent_handle handle = m_impl->start(info, folder, paused, true, ec);
    if (ec || !handle.is_valid()) {
        m_impl->write(kLogError, "cannot add " + torrent + ": " + ec.message());
        return false;
    }
    m_impl->torrents.emplace(torrent, handle);
    // What the torrent puts into its folder: its own folder (the first part
    // of its files' paths, when they have more), or its single file.
    const std::string firstFile = info->files().file_path(lt::file_index_t{0});
    const size_t slash = firstFile.find('/');
    m_impl->onDisk.remember(torrent, folder, firstFile.substr(0, slash), slash != std::string::npos);
    m_impl->foundOnDisk.erase(torrent);
    m_impl->write(kLogInfo, "added " + torrent + " into " + folder);
    m_impl->notify(TORRENT_EVENT_ADDED, torrent);
    return true;
}

bool TorrentSession::del(const std::string& name, bool forgetResume, bool deleteFiles) {
    auto it = m_impl->torrents.find(name);
    if (it == m_impl->torrents.end())
        return false;
    const lt::torrent_handle handle = it->second;
    const auto hashes = handle.info_hashes();
    // The resume data of a download that is not on disk would have the next
    // add take it for complete.
    const auto failed = m_impl->failures.find(name);
    const bool filesLost = failed != m_impl->failures.end() && failed->second.filesLost;
    if (!forgetResume && !deleteFiles && !filesLost && handle.is_valid())
        m_impl->saveResume(handle, name);
    m_impl->torrents.erase(it);
    m_impl->watches.erase(name);
    m_impl->failures.erase(name);
    m_impl->onDisk.forget(name);
    m_impl->foundOnDisk.erase(name);

    if (deleteFiles || forgetResume || filesLost)
        m_impl->resume.remove(hashes);
    if (!deleteFiles) {
        m_impl->session->remove_torrent(handle);
    } else {
        m_impl->session->remove_torrent(handle, lt::session::delete_files);
        // The files go on the disk thread; the caller may clean the folder next.
        const bool answered = m_impl->waitFor(
            [&](lt::alert* a) {
                if (auto* deleted = lt::alert_cast<lt::torrent_deleted_alert>(a))
                    return deleted->info_hashes == hashes;
                if (auto* failed = lt::alert_cast<lt::torrent_delete_failed_alert>(a)) {
                    if (failed->info_hashes != hashes)
                        return false;
                    m_impl->write(kLogError, a->message());
                    return true;
                }
                return false;
            },
            kRemoveWait);
        if (!answered)
            m_impl->write(kLogWarning, "files of " + name + " not confirmed deleted in time");
    }
    m_impl->write(kLogInfo, "removed " + name + (deleteFiles ? " with its files" : ""));
    m_impl->notify(TORRENT_EVENT_REMOVED, name);
    return true;
}

bool TorrentSession::pause(const std::string& name) {
    auto it = m_impl->torrents.find(name);
    if (it == m_impl->torrents.end())
        return false;
    it->second.unset_flags(lt::torrent_flags::auto_managed);
    it->second.pause();
    return true;
}

bool TorrentSession::resume(const std::string& name) {
    auto it = m_impl->torrents.find(name);
    if (it == m_impl->torrents.end())
        return false;
    // A torrent that failed tries again from the start; one whose download
    // was lost checks what is left of it and downloads the rest.
    bool filesLost = false;
    if (auto failed = m_impl->failures.find(name); failed != m_impl->failures.end()) {
        filesLost = failed->second.filesLost;
        m_impl->failures.erase(failed);
        it->second.clear_error();
        it->second.unset_flags(lt::torrent_flags::upload_mode);
    }
    m_impl->foundOnDisk.erase(name);
    if (filesLost) {
        // Started afresh: the library would otherwise go on with what it
        // holds of the lost download (its pieces, the files it still maps,
        // writes under way while it checks the files again). It checks what
        // is on disk and downloads the rest.
        std::shared_ptr<const lt::torrent_info> had;
        std::string folder;
        try {
            had = it->second.torrent_file();
            folder = it->second.status(lt::torrent_handle::query_save_path).save_path;
        } catch (const std::exception&) {
        }
        if (had) {
            m_impl->session->remove_torrent(it->second);
            m_impl->onDisk.renew(name);
            lt::error_code ec;
            lt::torrent_handle again =
                m_impl->start(std::make_shared<lt::torrent_info>(*had), folder, false, false, ec);
            if (ec || !again.is_valid()) {
                m_impl->write(kLogError, "cannot start " + name + " again: " + ec.message());
                m_impl->torrents.erase(it);
                m_impl->watches.erase(name);
                m_impl->onDisk.forget(name);
                m_impl->notify(TORRENT_EVENT_REMOVED, name);
                return false;
            }
            it->second = again;
            return true;
        }
    }
    it->second.set_flags(lt::torrent_flags::auto_managed);
    it->second.resume();
    return true;
}

void TorrentSession::update() {
    m_impl->drain();
    m_impl->judgeBans();
    m_impl->watchPeers();
    m_impl->watchFolders();
}

bool TorrentSession::get_status(const std::string& name, TorrentStatus& status) {
    auto it = m_impl->torrents.find(name);
    if (it == m_impl->torrents.end())
        return false;
    lt::torrent_status s;
    try {
        s = it->second.status();
        // The library's own error of a torrent is often not its first: a full
        // disk fails a write (reported, not kept by the library, which only
        // stops asking for data: its upload mode), then a read of what could
        // not be written. Those reports are handled first.
        const bool writeFailed = bool(s.flags & lt::torrent_flags::upload_mode);
        if ((s.errc || writeFailed) && !m_impl->failures.count(name)) {
            m_impl->drain();
            s = it->second.status();
        }
        // Finished only with its files on disk; else failed (the finished
        // report may still wait among the library's news), and stopped.
        if (mapState(s.state) != TorrentStatus::Finished) {
            m_impl->foundOnDisk.erase(name);
        } else if (!m_impl->failures.count(name) &&
                   !m_impl->confirmOnDisk(it->second, name)) {
            s = it->second.status();
        }
    } catch (const std::exception&) {
        return false;
    }
    status = TorrentStatus();
    status.state = mapState(s.state);
    status.paused = bool(s.flags & lt::torrent_flags::paused);
    status.progress = s.progress;
    status.download_rate = s.download_payload_rate;
    status.total = s.total_wanted;
    status.done = s.total_wanted_done;
    status.total_download = s.total_payload_download;
    status.total_upload = s.total_payload_upload;
    if (auto failed = m_impl->failures.find(name); failed != m_impl->failures.end()) {
        status.error = failed->second.text;
        status.error_number = failed->second.errorNumber;
        // Its data is not on disk: it is not complete, whatever the library counted.
        if (failed->second.filesLost)
            status.state = TorrentStatus::Downloading;
    } else if (s.errc) {
        status.error = s.errc.message();
        status.error_number = SystemErrorNumber(s.errc);
    }
    return true;
}

std::vector<std::string> TorrentSession::names() const {
    std::vector<std::string> out;
    out.reserve(m_impl->torrents.size());
    for (const auto& entry : m_impl->torrents)
        out.push_back(entry.first);
    return out;
}

int TorrentSession::listen_port() const {
    return m_impl->session->listen_port();
}

}  // namespace libtorrent
