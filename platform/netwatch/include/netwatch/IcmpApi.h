#pragma once
// The ICMP echo functions of the stand-in library "libicmp.so", which the
// reachability probe loads at run time from the program folder. Only their
// names and this layout are shared; the probe looks them up with dlsym.
//
// Threads: one handle is used by one thread at a time; different handles are
// independent.
#include <cstdint>

extern "C" {

// An open ICMP endpoint; null when none could be opened (errno tells why).
typedef void* IcmpHandle;

// One reply as IcmpSendEcho writes it at the start of the caller's reply
// buffer; the echoed data follows the record inside the same buffer.
struct IcmpEchoReply {
    uint32_t Address;        // the replying host, IPv4 in network byte order
    uint32_t Status;         // IP_SUCCESS or one of the codes below
    uint32_t RoundTripTime;  // milliseconds
    uint16_t DataSize;       // bytes of echoed data
    uint16_t Reserved;
    void* Data;              // the echoed data, inside the reply buffer
    uint8_t Ttl;             // time to live of the reply
    uint8_t Tos;
    uint8_t Flags;
    uint8_t OptionsSize;     // always 0: options are not supported
    void* OptionsData;       // always null
};

// Outcome codes, left in errno when IcmpSendEcho answers 0.
enum : uint32_t {
    IP_SUCCESS = 0,
    IP_BUF_TOO_SMALL = 11001,
    IP_DEST_NET_UNREACHABLE = 11002,
    IP_DEST_HOST_UNREACHABLE = 11003,
    IP_PACKET_TOO_BIG = 11009,
    IP_REQ_TIMED_OUT = 11010,
    IP_GENERAL_FAILURE = 11050,
};

// Opens an endpoint (an ICMP datagram socket where the system allows it, else
// a raw ICMP socket, which needs the right to open one).
typedef IcmpHandle (*PFN_IcmpCreateFile)(void);
// Closes it; nonzero on success.
typedef int (*PFN_IcmpCloseHandle)(IcmpHandle handle);
// Sends one echo request with requestData to destination (IPv4, network byte
// order) and waits at most timeoutMs for its reply. options must be null.
// replyBuffer must hold an IcmpEchoReply plus requestSize bytes. Returns the
// number of replies written (1), or 0 with errno set to an IP_ code above (or
// to a system error when the request could not be sent).
typedef uint32_t (*PFN_IcmpSendEcho)(IcmpHandle handle, uint32_t destination, const void* requestData,
                                     uint16_t requestSize, const void* options, void* replyBuffer,
                                     uint32_t replySize, uint32_t timeoutMs);

}  // extern "C"
