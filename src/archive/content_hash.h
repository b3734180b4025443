// A 64-bit hash of bytes fed piece by piece (the same pieces of the same
// bytes give the same value): tells one message, or one file, from another.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace novu::archive {

class ContentHash {
public:
    void add(std::string_view bytes) {
        std::size_t i = 0;
        for (; i + 8 <= bytes.size(); i += 8) {
            uint64_t word = 0;
            std::memcpy(&word, bytes.data() + i, 8);
            step(word);
        }
        uint64_t rest = 0;
        if (i < bytes.size()) std::memcpy(&rest, bytes.data() + i, bytes.size() - i);
        step(rest ^ (static_cast<uint64_t>(bytes.size() - i) << 59));
        length_ += bytes.size();
    }

    uint64_t value() const {
        uint64_t h = state_ ^ length_;
        h = (h ^ (h >> 31)) * 0x7FB5D329728EA185ull;
        h = (h ^ (h >> 27)) * 0x81DADEF4BC2DD44Dull;
        return h ^ (h >> 33);
    }

    // 16 hexadecimal digits.
    std::string hex() const {
        static const char digits[] = "0123456789abcdef";
        std::string out(16, '0');
        uint64_t v = value();
        for (int k = 15; k >= 0; --k, v >>= 4) out[static_cast<std::size_t>(k)] = digits[v & 0xF];
        return out;
    }

private:
    void step(uint64_t word) {
        uint64_t mixed = (state_ ^ (word * 0x9FB21C651E98DF25ull));
        state_ = ((mixed << 27) | (mixed >> 37)) * 0xD6E8FEB86659FD93ull + 0x165667B19E3779F9ull;
    }

    uint64_t state_ = 0x243F6A8885A308D3ull;
    uint64_t length_ = 0;
};

// The hash of a file's bytes whatever pieces they come in: ContentHash of
// them in pieces of 64 KiB (the last one shorter), as the file is written
// record by record or read back block by block.
class StreamHash {
public:
    void add(std::string_view bytes) {
        while (!bytes.empty()) {
            std::size_t take = std::min(bytes.size(), kPiece - pending_.size());
            pending_.append(bytes.data(), take);
            bytes.remove_prefix(take);
            if (pending_.size() == kPiece) {
                hash_.add(pending_);
                pending_.clear();
            }
        }
    }

    std::string hex() const {
        ContentHash whole = hash_;
        if (!pending_.empty()) whole.add(pending_);
        return whole.hex();
    }

private:
    static constexpr std::size_t kPiece = 64u << 10;
    ContentHash hash_;
    std::string pending_;
};

}  // namespace novu::archive
