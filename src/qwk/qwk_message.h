// The messages of MESSAGES.DAT: finding them block by block, and the message
// model the import turns into grab records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qwk/headers_file.h"
#include "qwk/import_problems.h"
#include "qwk/qwk_fields.h"

namespace novu::qwk {

// Where a message lies: its header block, and the bytes of text behind it
// (whole blocks, and the partial block at the end of the file for the last
// message).
struct MessageSpan {
    uint64_t offset = 0;
    uint64_t textSize = 0;
};

// Walks MESSAGES.DAT from byte 128: blocks that are no header are passed
// over one at a time, a block count of 0 or garbage passes over its header
// block, a count past the end takes the blocks present, and a count that
// covers the offset of another header known from HEADERS.DAT ends at it.
// Net-status blocks (first byte 0x00 or 0xFF) and blank blocks are passed
// over quietly. Every span lies within the data.
std::vector<MessageSpan> findMessages(std::string_view data, const std::vector<uint64_t>& knownHeaders,
                                      Problems& problems);

// The fields of a header block that order and number the messages.
struct HeaderKeys {
    unsigned char status = ' ';
    unsigned char active = kActive;
    FieldNumber number;
    FieldNumber reference;
    unsigned char conferenceLow = 0;
    unsigned char conferenceHigh = 0;
    uint16_t conference() const { return static_cast<uint16_t>(conferenceLow | (conferenceHigh << 8)); }
};
HeaderKeys readHeaderKeys(const unsigned char* block);

// Status bytes: '*' and '+' private, '~' and '`' comments to the sysop
// (private too); '-', '`', '^' and '#' read.
bool statusIsPrivate(unsigned char status);
bool statusIsRead(unsigned char status);

// A message's text: lines and the QWKE kludges taken from its top.
struct BodyText {
    std::vector<std::string> lines;  // code page 437, each at most 255 bytes
    std::optional<std::string> to, from, subject;
    bool cut = false;                // more than 65,535 lines
};

// Splits a message's text bytes into lines: the blank and NUL padding at the
// end goes, NULs inside become blanks; lines end at 0xE3, CR LF, LF or CR,
// or with utf8 at LF only (and the lines are then turned into code page
// 437). Top lines "Subject:" and "Title:", with qwke also "To:" and "From:",
// and the "@VIA:"-style kludges are taken out, and one blank line after
// them; blank lines at the end go. Lines longer than 255 bytes are split.
BodyText decodeBody(std::string_view text, bool utf8, bool qwke);

// One message as the import sees it.
struct QwkMessage {
    unsigned char status = ' ';
    std::optional<QwkDate> date;  // header, then HEADERS.DAT WhenWritten
    std::string to, from, subject;  // code page 437, whole
    BodyText body;
};

// Decodes the message of a span (see findMessages): the header's fields,
// overridden by QWKE kludges and those by HEADERS.DAT.
QwkMessage decodeMessage(std::string_view data, const MessageSpan& span, bool qwke,
                         const ExtendedHeader* extended);

}  // namespace novu::qwk
