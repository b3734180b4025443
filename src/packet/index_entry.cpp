/*
 * Converts index entries to and from their fixed 101-byte form, the offset in the first four bytes
 * and the line text behind it.
 */
#include "packet/index_entry.h"

#include <cstring>

#include "packet/byte_fields.h"

namespace novu {

void encodeEntry(const IndexEntry& entry, unsigned char* bytes) {
    std::memset(bytes, 0, kEntrySize);
    put32(bytes, 0, entry.offset);
    // At most 96 characters are copied, so the cleared field keeps a NUL behind the text.
    std::size_t n = entry.listLine.size() < kListLineSize - 1 ? entry.listLine.size() : kListLineSize - 1;
    std::memcpy(bytes + kListLineAt, entry.listLine.data(), n);
}

IndexEntry decodeEntry(const unsigned char* bytes) {
    IndexEntry entry;
    entry.offset = get32(bytes, 0);
    const char* line = reinterpret_cast<const char*>(bytes + kListLineAt);
    std::size_t length = 0;
    while (length < kListLineSize && line[length] != '\0') {
        ++length;
    }
    entry.listLine.assign(line, length);
    return entry;
}

}  // namespace novu
