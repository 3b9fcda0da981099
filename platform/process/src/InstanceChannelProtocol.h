#pragma once
// Wire format of the single-instance channel, private to this library:
//   request: "TVRI", uint32 length (native order: both ends run on this machine),
//            then length bytes of UTF-8 command line;
//   answer:  one byte, 1 when the command line was taken, 0 when it was not.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform::InstanceChannel {

constexpr char kMagic[4] = {'T', 'V', 'R', 'I'};
constexpr uint32_t kMaxPayload = 64 * 1024;
// How long the server waits for a peer to send its whole request.
constexpr int kReadTimeoutMs = 5000;

std::string SocketPath(const std::string& name);
// Polls for the event, retrying on EINTR, until deadlineMs (monotonic) passes.
bool WaitFor(int fd, short events, uint64_t deadlineMs);
// Reads or writes exactly n bytes before the deadline; false on EOF, error or time-out.
bool ReadFull(int fd, void* buf, size_t n, uint64_t deadlineMs);
bool WriteFull(int fd, const void* buf, size_t n, uint64_t deadlineMs);
uint64_t NowMs();

}  // namespace Platform::InstanceChannel
