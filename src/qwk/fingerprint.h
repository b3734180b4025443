// A fast 64-bit hash over bytes, fed piece by piece, shown as 16
// hexadecimal digits: what tells one packet from another, and one reply
// header from another.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "frame/format.h"

namespace novu::qwk {

class Fingerprint {
public:
    // Eight bytes a step, the rest one by one; the same pieces of the same
    // bytes give the same value.
    void add(const void* bytes, std::size_t size) {
        const char* data = static_cast<const char*>(bytes);
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t word = 0;
            std::memcpy(&word, data + i, 8);
            hash_ = (hash_ ^ word) * 0x100000001B3ull;
            hash_ ^= hash_ >> 29;
        }
        for (; i < size; ++i) {
            hash_ = (hash_ ^ static_cast<unsigned char>(data[i])) * 0x100000001B3ull;
        }
        length_ += size;
    }
    void addNumber(uint64_t n) {
        unsigned char bytes[8];
        for (int k = 0; k < 8; ++k) bytes[k] = static_cast<unsigned char>(n >> (8 * k));
        add(bytes, sizeof bytes);
    }
    std::string hex() const {
        uint64_t h = hash_ ^ (length_ * 0x9E3779B97F4A7C15ull);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return strFormat("%016llx", static_cast<unsigned long long>(h));
    }

private:
    uint64_t hash_ = 0xCBF29CE484222325ull;
    uint64_t length_ = 0;
};

}  // namespace novu::qwk
