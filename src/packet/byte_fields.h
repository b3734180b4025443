// Fields of the packet formats, byte by byte: little-endian numbers and
// counted strings at explicit offsets.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace novu {

inline uint16_t get16(const unsigned char* bytes, std::size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline void put16(unsigned char* bytes, std::size_t at, uint16_t value) {
    bytes[at] = static_cast<unsigned char>(value & 0xFF);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

inline uint32_t get32(const unsigned char* bytes, std::size_t at) {
    return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

inline void put32(unsigned char* bytes, std::size_t at, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
    }
}

// A counted string in a field of size bytes: a length byte and at most
// size - 1 characters; the bytes behind them are left as they are.
inline void putCounted(unsigned char* bytes, std::size_t at, std::size_t size, std::string_view text) {
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    bytes[at] = static_cast<unsigned char>(n);
    std::memcpy(bytes + at + 1, text.data(), n);
}

}  // namespace novu
