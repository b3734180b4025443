// The messages of MESSAGES.DAT: finding them block by block, and the message
// model the import turns into grab records.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qwk/headers_file.h"
#include "qwk/import_problems.h"
#include "qwk/qwk_fields.h"
#include "qwk/qwk_header.h"

namespace novu::qwk {

// Walks MESSAGES.DAT, fed piece by piece, from byte 128: blocks that are no
// header are passed over one at a time, a block count of 0 or garbage passes
// over its header block, a count past the end takes the blocks present (the
// partial block at the end too), and a count that covers the offset of
// another header known from HEADERS.DAT ends at it. Net-status blocks
// (first byte 0x00 or 0xFF) and blank blocks are passed over quietly. Each
// message found is handed over as its header block and text bytes; only
// the message being collected is held.
class MessageWalker {
public:
    using Visit = std::function<void(uint64_t offset, std::string_view message)>;

    MessageWalker(std::vector<uint64_t> knownHeaders, Problems& problems, Visit visit);
    void feed(const char* data, std::size_t size);
    // The end of the data: a message cut short is handed over as it is.
    void finish();

private:
    void walk();
    const unsigned char* at(uint64_t offset) const;

    std::vector<uint64_t> known_;
    Problems& problems_;
    Visit visit_;
    std::string buffer_;       // bytes kept from earlier pieces
    std::string_view view_;    // the bytes walked: buffer_, or a piece itself
    uint64_t base_ = 0;        // offset of view_[0] in the data
    uint64_t pos_ = 128;       // next block to look at
    bool collecting_ = false;  // a message from start_ to end_ is being read
    uint64_t start_ = 0;
    uint64_t end_ = 0;
    bool inGarbage_ = false;
};

// Where a message lies in data held whole: its header block and the bytes
// of text behind it.
struct MessageSpan {
    uint64_t offset = 0;
    uint64_t textSize = 0;
};
std::vector<MessageSpan> findMessages(std::string_view data, const std::vector<uint64_t>& knownHeaders,
                                      Problems& problems);

// Status bytes: '*' and '+' private, '~' and '`' comments to the sysop
// (private too); '-', '`', '^' and '#' read.
bool statusIsPrivate(unsigned char status);
bool statusIsRead(unsigned char status);

// A message's text: lines and the QWKE kludges taken from its top.
struct BodyText {
    // The lines as a grab record holds them: each a length byte and at most
    // 255 bytes, of code page 437, or with utf8 of UTF-8.
    std::string encoded;
    uint32_t lineCount = 0;
    std::optional<std::string> to, from, subject;
    bool utf8 = false;               // UTF-8, as the board said or a CHRS kludge does
    bool chrsUtf8 = false;           // a CHRS kludge said so
    bool cut = false;                // more than 65,535 lines
};

// Splits a message's text bytes into lines: the blank and NUL padding at the
// end goes, NULs inside become blanks; lines end at 0xE3, CR LF, LF or CR,
// or with utf8 at LF only (a CR before it goes with it). Top lines
// "Subject:" and "Title:", with qwke also "To:" and "From:", the
// "@VIA:"-style kludges and FidoNet's (a 0x01 before "KEY:") are taken out,
// and one blank line after them; a kludge "CHRS: UTF-8" among them (as
// they stand split at LF) makes the text UTF-8. Blank lines at the end go. Lines
// wider than 79 columns are wrapped at a blank (a word wider than that at
// column 79), colour sequences kept whole; a piece longer than 255 bytes is
// cut between characters.
BodyText decodeBody(std::string_view text, bool utf8, bool qwke);

// One message as the import sees it.
struct QwkMessage {
    unsigned char status = ' ';
    std::optional<QwkDate> date;  // HEADERS.DAT WhenWritten, else the header's
    bool utf8 = false;            // fields and body are UTF-8
    std::string to, from, subject;  // code page 437 or UTF-8, whole
    std::string messageId, inReplyTo;  // HEADERS.DAT's, "" for none
    std::optional<uint16_t> conference;  // HEADERS.DAT's, over the header's
    BodyText body;
};

// Decodes a message (its decoded header block and the text behind it, as
// MessageWalker hands it over): the header's fields, overridden by QWKE
// kludges and those by HEADERS.DAT. A message HEADERS.DAT or a CHRS kludge
// marks as UTF-8 keeps its text as it is (a header field cut inside its
// last character loses that character); any other is code page 437.
QwkMessage decodeMessage(const QwkHeader& header, std::string_view text, bool qwke, const ExtendedHeader* extended);

}  // namespace novu::qwk
