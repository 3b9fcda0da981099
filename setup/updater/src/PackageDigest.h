#pragma once
// The MD5 of the package as its bytes are written, taken on a thread of its own
// so that hashing runs beside the transfer instead of after it or in its way.
//
// Threads: Restart, Add and Finish are called by one thread at a time (the HTTP
// engine's driver thread); the hashing thread, started by the first block handed
// over and joined by the destructor, only feeds full blocks to the digest.
// m_lock guards the block lists and m_busy; the digest itself is touched by the
// hashing thread while m_busy is set and by the caller only while it is not.
//
// Memory: at most kMaxBlocks blocks of kBlockBytes are held, whatever the size of
// the package; Add waits for the hashing thread when all of them are in use.
#include "host/Md5Stream.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PackageDigest {
public:
    static constexpr size_t kBlockBytes = 256 * 1024;
    static constexpr size_t kMaxBlocks = 16;

    PackageDigest() = default;
    ~PackageDigest();
    PackageDigest(const PackageDigest&) = delete;
    PackageDigest& operator=(const PackageDigest&) = delete;

    // Forgets every byte added so far (those still queued are dropped).
    void Restart();
    // Adds a copy of size bytes; the caller may reuse data at once.
    void Add(const void* data, size_t size);
    // The digest of every byte added since the last Restart, as 32 lower-case
    // hexadecimal digits (empty when the digest failed); waits for the hashing
    // thread to take them all. Restarts.
    std::string Finish();

private:
    struct Block {
        std::vector<unsigned char> bytes;
        size_t used = 0;
    };
    void HandOver();  // queues m_filling and takes a free block for it
    void WaitIdleLocked(std::unique_lock<std::mutex>& hold);
    void Run();

    Md5Stream m_md5;
    Block m_filling;  // the caller's block, not yet handed over

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Block> m_ready;  // full blocks, oldest first
    std::vector<Block> m_free;
    size_t m_blocks = 0;  // blocks made, m_filling's included
    bool m_busy = false;  // the hashing thread feeds a block to m_md5
    bool m_stopping = false;
    std::thread m_thread;
};
