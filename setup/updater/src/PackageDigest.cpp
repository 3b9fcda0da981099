#include "PackageDigest.h"

#include <algorithm>
#include <cstring>

// Stopping is set under the lock so Run cannot miss it between testing its predicate and waiting;
// Run then returns even with blocks still queued.
PackageDigest::~PackageDigest() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void PackageDigest::WaitIdleLocked(std::unique_lock<std::mutex>& hold) {
    m_changed.wait(hold, [this] { return !m_busy && m_ready.empty(); });
}

void PackageDigest::Restart() {
    std::unique_lock<std::mutex> hold(m_lock);
    // Queued blocks go straight to the free list, so the wait below only has to outlast the block
    // Run is hashing now.
    while (!m_ready.empty()) {
        m_ready.front().used = 0;
        m_free.push_back(std::move(m_ready.front()));
        m_ready.pop_front();
    }
    WaitIdleLocked(hold);
    m_md5.Restart();
    m_filling.used = 0;
}

void PackageDigest::Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // Only the first Add finds no buffer; m_blocks is counted under the lock because HandOver
        // reads it there.
        if (m_filling.bytes.empty()) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_filling.bytes.resize(kBlockBytes);
            ++m_blocks;
        }
        const size_t n = std::min(size, kBlockBytes - m_filling.used);
        std::memcpy(m_filling.bytes.data() + m_filling.used, bytes, n);
        m_filling.used += n;
        bytes += n;
        size -= n;
        if (m_filling.used == kBlockBytes)
            HandOver();
    }
}

void PackageDigest::HandOver() {
    std::unique_lock<std::mutex> hold(m_lock);
    // The hashing thread starts with the first full block, so a package smaller than one block is
    // hashed entirely in Finish.
    if (!m_thread.joinable())
        m_thread = std::thread(&PackageDigest::Run, this);
    m_ready.push_back(std::move(m_filling));
    m_changed.notify_all();
    // At most 16 blocks of 256 KiB, 4 MiB, are ever made; once all exist, handing over waits here
    // until Run frees one.
    if (m_free.empty() && m_blocks < kMaxBlocks) {
        m_filling = Block{std::vector<unsigned char>(kBlockBytes), 0};
        ++m_blocks;
        return;
    }
    m_changed.wait(hold, [this] { return !m_free.empty(); });
    m_filling = std::move(m_free.back());
    m_free.pop_back();
    m_filling.used = 0;
}

std::string PackageDigest::Finish() {
    std::unique_lock<std::mutex> hold(m_lock);
    WaitIdleLocked(hold);
    // Nothing is queued: the rest is hashed here, and the digest is ours.
    if (m_filling.used > 0)
        m_md5.Add(m_filling.bytes.data(), m_filling.used);
    m_filling.used = 0;
    return m_md5.Finish();
}

void PackageDigest::Run() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_changed.wait(hold, [this] { return m_stopping || !m_ready.empty(); });
        if (m_stopping)
            return;
        Block block = std::move(m_ready.front());
        m_ready.pop_front();
        // m_busy covers the time after the block has left m_ready, so WaitIdleLocked still sees
        // work in progress; m_md5 is fed without the lock so Add can keep copying meanwhile.
        m_busy = true;
        hold.unlock();
        m_md5.Add(block.bytes.data(), block.used);
        hold.lock();
        m_busy = false;
        block.used = 0;
        m_free.push_back(std::move(block));
        m_changed.notify_all();
    }
}
