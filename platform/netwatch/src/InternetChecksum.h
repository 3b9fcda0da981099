#pragma once
// The RFC 1071 checksum of ICMP messages, shared by the echo probe and the ICMP
// echo library. Internal to this folder.
#include <cstddef>
#include <cstdint>

namespace netwatch_detail {

// The one's complement of the one's complement sum of data as 16-bit big-endian
// words; an odd last byte counts as a high byte.
inline uint16_t InternetChecksum(const unsigned char* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (size & 1)
        sum += static_cast<uint32_t>(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

}  // namespace netwatch_detail
