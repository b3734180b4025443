// HEADERS.DAT: one section per message, named by the byte offset of its
// header block in MESSAGES.DAT (in a REP: in BBSID.MSG) in hexadecimal
// ("[80]"), holding "Key: value" or "Key = value" lines. Read for the
// import (only what it uses is kept), written for a REP.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace novu::qwk {

// What the import takes of a section. Boards write some fields under more
// than one key; each is read under all of them.
struct ExtendedHeader {
    bool utf8 = false;                     // Utf8 = true: fields and body are UTF-8
    std::optional<std::string> to;         // To, Recipient
    std::optional<std::string> from;       // Sender, From
    std::optional<std::string> subject;    // Subject
    std::optional<std::string> whenWritten;
    std::optional<std::string> messageId;  // Message-ID, RFC822MSGID
    std::optional<std::string> inReplyTo;  // In-Reply-To: the parent's Message-ID
    std::optional<uint16_t> conference;    // Conference, when it is a number
};

// The sections of a HEADERS.DAT text, found once and decoded when asked
// for. It keeps 8 bytes per section that can name a message (an offset of
// a whole block past block 0) and holds a key the import uses; the text
// must outlive it. Sections whose name is no hexadecimal number, lines
// without ':' or '=', and keys the import does not use are passed over. The
// first value of a field counts, also across sections of the same offset.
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

// One line of a section as a REP's HEADERS.DAT gets it: "Key: value", or
// with another separator ("Utf8 = true").
struct HeaderLine {
    std::string key;
    std::string value;
    std::string separator = ": ";
};

// The section of the message whose header block lies at offset: "[80]",
// its lines, an empty line; every line ended by CR LF. A line end inside a
// value becomes '?', so that no value can make a line of its own.
std::string headersSection(uint64_t offset, const std::vector<HeaderLine>& lines);

}  // namespace novu::qwk
