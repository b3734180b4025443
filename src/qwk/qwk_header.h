// The 128-byte header block of a message in MESSAGES.DAT and BBSID.MSG: its
// one decoder and its one encoder, field by field at the offsets of
// qwk_fields.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qwk/qwk_fields.h"

namespace novu::qwk {

struct QwkHeader {
    unsigned char status = ' ';
    FieldNumber number;             // the board's message number; in a REP the conference
    std::optional<QwkDate> date;    // date and time, when both read
    std::string to, from, subject;  // cut at a NUL, trailing blanks gone (written cut to 25)
    FieldNumber reference;          // the message answered, 0 or blank for none
    FieldNumber blocks;             // blocks of the message, this one included
    unsigned char active = kActive;
    uint16_t conference = 0;        // little-endian in bytes 123..124
    bool blankHigh = false;         // byte 124 was a blank: old packets kept the conference in 123 alone
};

// Decodes a header block; reads only the block's 128 bytes.
QwkHeader decodeQwkHeader(const unsigned char* block);

// The block count of a header block alone (the walk through MESSAGES.DAT).
FieldNumber headerBlockCount(const unsigned char* block);

// A number for a field of the encoder.
FieldNumber fieldValue(uint64_t value);

// Appends a message: the header block (with the block count that text
// needs, at least one text block) and text padded with blanks to whole
// blocks. The byte 0xE3 ends each of text's lines.
void appendQwkMessage(std::string& out, QwkHeader header, std::string text);

}  // namespace novu::qwk
