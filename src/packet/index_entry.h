// Entries of the subject index <grab name>.idx: 101 bytes each, a 32-bit
// little-endian record offset and a 97-byte list line field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace novu {

constexpr std::size_t kEntrySize = 101;
constexpr std::size_t kListLineSize = 97;  // the text, its NUL, bytes of no meaning
constexpr std::size_t kListLineAt = 4;
static_assert(kListLineAt + kListLineSize == kEntrySize);

// The entry of a list position behind the last listed record.
inline constexpr const char* kFillerLine = "  [*****]:\x1b[K";

struct IndexEntry {
    uint32_t offset = 0;
    std::string listLine;  // at most 96 characters
};

void encodeEntry(const IndexEntry& entry, unsigned char* bytes);
IndexEntry decodeEntry(const unsigned char* bytes);  // list line ends at its NUL or byte 97

}  // namespace novu
