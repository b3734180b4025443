// HEADERS.DAT: one section per message, named by the byte offset of its
// header block in MESSAGES.DAT in hexadecimal ("[80]"), holding "Key: value"
// or "Key = value" lines. Only what the import uses is kept.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace novu::qwk {

struct ExtendedHeader {
    bool utf8 = false;                   // Utf8 = true: fields and body are UTF-8
    std::optional<std::string> to;       // To
    std::optional<std::string> from;     // Sender
    std::optional<std::string> subject;  // Subject
    std::optional<std::string> whenWritten;
};

// Sections by offset; sections whose name is no hexadecimal number, and
// lines without ':' or '=', are passed over. The first value of a repeated
// key counts.
std::map<uint64_t, ExtendedHeader> parseHeadersDat(std::string_view text);

}  // namespace novu::qwk
