/*
 * Sends ICMP echoes through a dynamically loaded library. The constructor loads the library and
 * opens one endpoint; valid() is false when either step fails. Ping reuses its request and reply
 * buffers, growing them only when needed. It resolves the host's first IPv4 address, sends one
 * echo and maps the outcome to a PingResult.
 */
#include "WinPing.h"

#include "netwatch/HostResolver.h"

#include <algorithm>
#include <cerrno>

namespace network {

WinPing::WinPing(const std::string& libraryPath)
    : m_library(std::make_unique<Util::IcmpLibrary>(libraryPath)), m_reply(sizeof(IcmpEchoReply) + 8) {
    if (!m_library->isComplete())
        return;
    m_handle = m_library->createFile();
    m_valid = m_handle != nullptr;
}

WinPing::~WinPing() {
    if (m_handle)
        m_library->closeHandle(m_handle);
    m_library.reset();  // the library goes before the buffers
}

WinPing::PingResult WinPing::Ping(const std::string& host, unsigned requestSize, unsigned timeoutMs,
                                  unsigned& lastError) {
    // Returns 0 without touching lastError, as does the resolve failure below.
    if (!m_valid)
        return 0;
    // For example, 70000 bytes becomes 65500. The reply buffer then holds the reply header plus
    // max(size, 8) bytes.
    requestSize = std::min(requestSize, 65500u);
    const size_t replySize = sizeof(IcmpEchoReply) + std::max(requestSize, 8u);
    if (m_request.size() < requestSize)
        m_request.assign(requestSize, 'z');
    if (m_reply.size() < replySize)
        m_reply.resize(replySize);
    uint32_t address = 0;
    if (!Util::HostResolver::firstIPv4(host, address))
        return 0;
    // Cleared so that a stale errno is not read as the library's code.
    errno = 0;
    if (m_library->sendEcho(m_handle, address, m_request.data(), static_cast<uint16_t>(requestSize), nullptr,
                            m_reply.data(), static_cast<uint32_t>(m_reply.size()), timeoutMs) != 0)
        return 3;
    lastError = static_cast<unsigned>(errno);
    if (lastError == IP_PACKET_TOO_BIG)
        return 1;
    if (lastError == IP_REQ_TIMED_OUT)
        return 2;
    return 0;
}

}  // namespace network
