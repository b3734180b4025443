/*
 * Turns a stored grab record into the UTF-8 texts for searching and into a digest of the message.
 * Header fields and body lines go through one conversion, which the record's UTF-8 flag switches
 * between decoding and a code-page table. The header is read without a length check, so a record
 * must hold at least its whole header.
 */
#include "archive/message_text.h"

#include <algorithm>
#include <array>

#include "archive/content_hash.h"
#include "frame/codepage.h"
#include "frame/screen_safe.h"
#include "packet/grab_record.h"

namespace novu::archive {

namespace {

// Each code-page byte 0x80..0xFF as its glyph in UTF-8.
struct Glyph {
    char bytes[4];
    unsigned char size;
};

// Built once, on the first call, and shared from then on; C++ makes other threads wait while one
// initialises it.
const std::array<Glyph, 128>& highGlyphs() {
    static const std::array<Glyph, 128> glyphs = [] {
        std::array<Glyph, 128> table{};
        for (int b = 0x80; b <= 0xFF; ++b) {
            std::string utf8;
            appendUtf8(utf8, cp437ToUnicode(static_cast<unsigned char>(b)));
            Glyph& g = table[static_cast<std::size_t>(b - 0x80)];
            g.size = static_cast<unsigned char>(std::min(utf8.size(), sizeof g.bytes));
            for (std::size_t k = 0; k < g.size; ++k) g.bytes[k] = utf8[k];
        }
        return table;
    }();
    return glyphs;
}

bool printableAscii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

void appendText(std::string& out, std::string_view bytes, bool utf8) {
    const std::array<Glyph, 128>& glyphs = highGlyphs();
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t run = i;
        while (run < bytes.size() && printableAscii(static_cast<unsigned char>(bytes[run]))) ++run;
        out.append(bytes.data() + i, run - i);
        i = run;
        if (i == bytes.size()) break;
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            // A colour sequence or a control byte: a blank between words.
            std::size_t sgr = c == 0x1B ? sgrLengthAt(bytes, i) : 0;
            // A whole sequence shrinks to one blank. An escape byte that opens none counts as a
            // single control byte, and the bytes after it go through the loop as text.
            out += ' ';
            i += sgr > 0 ? sgr : 1;
        } else if (utf8) {
            char32_t codePoint = 0;
            std::size_t length = decodeUtf8(bytes, i, codePoint);
            if (length > 0) {
                out.append(bytes.data() + i, length);
                i += length;
            } else {
                // Passing just one byte lets decoding resume at the next.
                out += ' ';
                ++i;
            }
        } else {
            const Glyph& g = glyphs[c - 0x80];
            out.append(g.bytes, g.size);
            ++i;
        }
    }
}

}  // namespace

void searchTextOf(std::string_view record, SearchText& out) {
    const HeaderFields fields = viewHeaderFields(reinterpret_cast<const unsigned char*>(record.data()));
    const bool utf8 = (static_cast<unsigned char>(record[header_field::kFlagsAt]) & kFlagUtf8) != 0;
    out.sender.clear();
    out.recipient.clear();
    out.subject.clear();
    out.text.clear();
    appendText(out.sender, fields.from, utf8);
    appendText(out.recipient, fields.to, utf8);
    appendText(out.subject, fields.subject, utf8);
    // A flag, not a test for empty text: an empty first line must still get its line feed, so the
    // lines "" and "a" give "\na".
    bool first = true;
    forEachBodyLine(record, [&](std::string_view line) {
        if (!first) out.text += '\n';
        first = false;
        appendText(out.text, line, utf8);
    });
}

uint64_t messageDigest(std::string_view record) {
    unsigned char header[kHeaderSize];
    for (std::size_t k = 0; k < kHeaderSize; ++k) header[k] = static_cast<unsigned char>(record[k]);
    header[header_field::kFlagsAt] = static_cast<unsigned char>(header[header_field::kFlagsAt] & ~kFlagRead);
    for (std::size_t k = header_field::kNextReplyAt; k < header_field::kFirstReplyAt + 2; ++k) header[k] = 0;
    ContentHash hash;
    // The split into header and body is part of the value: each add ends with a step over its
    // leftover bytes, so the same bytes in one call would hash differently.
    hash.add(std::string_view(reinterpret_cast<const char*>(header), kHeaderSize));
    hash.add(record.substr(kHeaderSize));
    return hash.value();
}

}  // namespace novu::archive
