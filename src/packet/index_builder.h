// The subject index <grab name>.idx: one 101-byte entry per list position,
// a 32-bit record offset and a 97-byte list line.
#pragma once

#include <cstdint>
#include <string>

#include "frame/config.h"
#include "packet/grab_record.h"

namespace novu {

constexpr std::size_t kEntrySize = 101;
constexpr std::size_t kListLineSize = 97;
inline constexpr const char* kFillerLine = "  [*****]:\x1b[K";

struct IndexEntry {
    uint32_t offset = 0;
    std::string listLine;  // at most 96 characters
};

void encodeEntry(const IndexEntry& entry, unsigned char* bytes);
IndexEntry decodeEntry(const unsigned char* bytes);  // list line ends at its NUL or byte 97

// The list line of a record: indent, number, names and subject made screen
// safe, the highlighted form when to equals userName, cut at 79 or 93 bytes,
// then "\x1b[K".
std::string listLineFor(const MessageHeader& header, const std::string& indent,
                        const std::string& userName);

// Scans <grabName>.hg once and writes <grabName>.idx; returns messageCount
// (max(records, listRows)). Throws StartupFault: status 1 with
// "%s.HG not found!" when the grab file cannot be opened for reading and
// writing, status 8 when the index file cannot be created.
uint16_t buildIndex(const std::string& grabName, const Config& config);

// How buildIndex takes in the grab file: mapped into memory a window at a
// time where the file allows it (the quickest, and what the two-argument
// form does), or read through a buffer only. Both give the same index.
enum class ScanMethod { kAny, kReadOnly };
uint16_t buildIndex(const std::string& grabName, const Config& config, ScanMethod method);

}  // namespace novu
