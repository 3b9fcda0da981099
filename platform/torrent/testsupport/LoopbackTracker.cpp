/*
 * Runs an HTTP tracker for tests. An httplib server on its own thread answers "/announce" with a
 * bencoded compact peer list built from a per-info-hash list of ports. The test thread reads that
 * same list through peerCount, waitForPeers and waitForPeer. m_lock guards the list and the
 * announce counter, which both the handler and callers touch. start must succeed before port and
 * announceUrl mean anything, and stop, also called by the destructor, ends the server and joins
 * its thread.
 */
#include "LoopbackTracker.h"

#include <httplib.h>

#include <algorithm>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sstream>

namespace tvrtest {

namespace {

// Builds a bencoded dictionary with the single key "failure reason" (14 bytes) and the message as
// a length-prefixed string; "bad announce" gives "d14:failure reason12:bad announcee".
std::string bencodeFailure(const std::string& why) {
    std::ostringstream out;
    out << "d14:failure reason" << why.size() << ':' << why << 'e';
    return out.str();
}

}  // namespace

LoopbackTracker::LoopbackTracker() : m_server(std::make_unique<httplib::Server>()) {}

LoopbackTracker::~LoopbackTracker() {
    stop();
}

bool LoopbackTracker::start(int port, const std::string& address) {
    m_address = address;
    m_server->Get("/announce", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string hash = req.get_param_value("info_hash");
        const int port = std::atoi(req.get_param_value("port").c_str());
        const std::string event = req.get_param_value("event");
        // Rejected announces return before the lock, so they are neither counted nor listed. The
        // port is parsed with atoi, so a non-number reads as 0 and is rejected.
        if (hash.size() != 20 || port <= 0 || port > 65535) {
            res.set_content(bencodeFailure("bad announce"), "text/plain");
            return;
        }
        std::string compact;
        size_t complete = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_announces;
            // operator[] creates an empty list for an unseen hash, even for a "stopped" announce.
            // A peer is identified by its port alone, so a repeated announce from a listed port
            // keeps its place.
            auto& peers = m_peers[hash];
            const auto known = std::find(peers.begin(), peers.end(), port);
            if (event == "stopped") {
                if (known != peers.end())
                    peers.erase(known);
            } else if (known == peers.end()) {
                peers.push_back(port);
            }
            // The requester is listed too, as real trackers do.
            for (int peer : peers) {
                const unsigned char entry[6] = {127, 0, 0, 1, static_cast<unsigned char>(peer >> 8),
                                                static_cast<unsigned char>(peer & 0xff)};
                compact.append(reinterpret_cast<const char*>(entry), sizeof entry);
            }
            // complete reports every listed peer, and incomplete is fixed at 0.
            complete = peers.size();
        }
        std::ostringstream body;
        // Bencoding needs dictionary keys in sorted order, which this literal keeps: complete,
        // incomplete, interval, min interval, peers. The interval of 5 and min interval of 1 ask
        // clients to reannounce every few seconds.
        body << "d8:completei" << complete << "e10:incompletei0e8:intervali5e12:min intervali1e5:peers"
             << compact.size() << ':' << compact << 'e';
        res.set_content(body.str(), "text/plain");
    });
    // bind_to_port returns only success, so the requested port is kept or -1 stored;
    // bind_to_any_port returns the chosen port or a negative value.
    if (port > 0)
        m_port = m_server->bind_to_port(m_address, port) ? port : -1;
    else
        m_port = m_server->bind_to_any_port(m_address);
    if (m_port <= 0)
        return false;
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // The socket already listens; stop() needs the accept loop to be running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Stops waiting after 10 seconds but still returns true, since the socket is already bound.
    while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void LoopbackTracker::stop() {
    // A joinable thread means start succeeded, so stop on a tracker that never started or already
    // stopped does nothing.
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

std::string LoopbackTracker::announceUrl() const {
    return "http://" + m_address + ":" + std::to_string(m_port) + "/announce";
}

size_t LoopbackTracker::peerCount(const std::string& infoHash) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_peers.find(infoHash);
    return it == m_peers.end() ? 0 : it->second.size();
}

bool LoopbackTracker::waitForPeers(const std::string& infoHash, size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 20 ms and takes the lock only inside peerCount, so announces are served between
    // checks.
    while (peerCount(infoHash) < count) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool LoopbackTracker::waitForPeer(const std::string& infoHash, int port, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto it = m_peers.find(infoHash);
            if (it != m_peers.end() && std::find(it->second.begin(), it->second.end(), port) != it->second.end())
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Appending keeps the list in order of first appearance, and a port that is already listed is not
// added again.
void LoopbackTracker::addStalePeer(const std::string& infoHash, int port) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto& peers = m_peers[infoHash];
    if (std::find(peers.begin(), peers.end(), port) == peers.end())
        peers.push_back(port);
}

size_t LoopbackTracker::announceCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_announces;
}

}  // namespace tvrtest
