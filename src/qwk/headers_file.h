// HEADERS.DAT: one section per message, named by the byte offset of its
// header block in MESSAGES.DAT in hexadecimal ("[80]"), holding "Key: value"
// or "Key = value" lines. Only what the import uses is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace novu::qwk {

struct ExtendedHeader {
    bool utf8 = false;                   // Utf8 = true: fields and body are UTF-8
    std::optional<std::string> to;       // To
    std::optional<std::string> from;     // Sender
    std::optional<std::string> subject;  // Subject
    std::optional<std::string> whenWritten;
};

// The sections of a HEADERS.DAT text, found once and decoded when asked
// for. It keeps 8 bytes per section that can name a message (an offset of
// a whole block past block 0) and holds a key the import uses; the text
// must outlive it. Sections whose name is no hexadecimal number, and lines
// without ':' or '=', are passed over. The first value of a key counts,
// also across sections of the same offset.
class HeadersIndex {
public:
    HeadersIndex() = default;
    explicit HeadersIndex(std::string_view text);

    // The header of the message whose header block lies at offset, or
    // nothing when no section names it.
    std::optional<ExtendedHeader> find(uint64_t offset) const;

    // The offsets that sections name, in increasing order, each once.
    std::vector<uint64_t> offsets() const;

private:
    struct Section {
        uint32_t block = 0;  // offset / 128
        uint32_t at = 0;     // where its lines start in the text
    };
    std::string_view text_;
    std::vector<Section> sections_;  // by block, then in text order
};

}  // namespace novu::qwk
