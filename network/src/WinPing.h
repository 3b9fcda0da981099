#pragma once
// WinPing: one ICMP echo through the ICMP echo library ("libicmp.so" in the
// program folder), loaded for one probe on the runner's thread.
#include "netwatch/IcmpLibrary.h"

#include <memory>
#include <string>
#include <vector>

namespace network {

class WinPing {
public:
    // 3 an echo reply came back; 1 the echo failed with IP_PACKET_TOO_BIG
    // (11009), 2 with IP_REQ_TIMED_OUT (11010); 0 any other failure.
    using PingResult = int;

    // Loads the library at path and opens an ICMP endpoint with it; valid() when both worked.
    explicit WinPing(const std::string& libraryPath);
    ~WinPing();
    WinPing(const WinPing&) = delete;
    WinPing& operator=(const WinPing&) = delete;

    bool valid() const { return m_valid; }
    // One echo of requestSize bytes (the letter z) to the first IPv4 address of
    // host, waiting at most timeoutMs. lastError receives the library's code
    // when the echo itself failed.
    PingResult Ping(const std::string& host, unsigned requestSize, unsigned timeoutMs, unsigned& lastError);

private:
    std::unique_ptr<Util::IcmpLibrary> m_library;
    IcmpHandle m_handle = nullptr;
    std::vector<unsigned char> m_request;
    std::vector<unsigned char> m_reply;
    bool m_valid = false;
};

}  // namespace network
