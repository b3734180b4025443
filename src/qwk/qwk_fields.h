// The 128-byte blocks of MESSAGES.DAT and BBSID.MSG, field by field at their
// offsets, and the texts inside them: ASCII numbers and dates, blank-padded
// names, code page 437 or UTF-8. Every function reads only the bytes of its
// field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace novu::qwk {

constexpr std::size_t kBlockSize = 128;

// Offsets and sizes of the header block's fields.
constexpr std::size_t kStatusAt = 0;
constexpr std::size_t kNumberAt = 1, kNumberSize = 7;
constexpr std::size_t kDateAt = 8, kDateSize = 8;
constexpr std::size_t kTimeAt = 16, kTimeSize = 5;
constexpr std::size_t kToAt = 21, kFromAt = 46, kSubjectAt = 71, kNameSize = 25;
constexpr std::size_t kPasswordAt = 96, kPasswordSize = 12;
constexpr std::size_t kReferenceAt = 108, kReferenceSize = 8;
constexpr std::size_t kBlocksAt = 116, kBlocksSize = 6;
constexpr std::size_t kActiveAt = 122;
constexpr std::size_t kConferenceAt = 123;  // 16-bit little-endian
constexpr std::size_t kLogicalAt = 125;     // two bytes, not used
constexpr std::size_t kNetTagAt = 127;

constexpr unsigned char kActive = 0xE1;
constexpr unsigned char kKilled = 0xE2;
constexpr unsigned char kLineEnd = 0xE3;

// A text field: cut at its first NUL, trailing blanks removed.
std::string_view fieldText(const unsigned char* block, std::size_t at, std::size_t size);

// An ASCII decimal field: leading blanks, digits, then blanks or NULs.
struct FieldNumber {
    enum State { Blank, Number, Garbage } state = Blank;
    uint64_t value = 0;
};
FieldNumber fieldNumber(const unsigned char* block, std::size_t at, std::size_t size);

// A text put into a field: cut to the field, blank-padded.
void putField(unsigned char* block, std::size_t at, std::size_t size, std::string_view text);

// A calendar date and time of day, checked for range.
struct QwkDate {
    int year = 0;  // four digits
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
};

// The header's date (bytes 8..15) and time (16..20): MM-DD-YY with '-', '/'
// or '.', one-digit month and day, two-, three- or four-digit years
// (two digits below 70 are 20YY; three digits count from 1900).
std::optional<QwkDate> parseHeaderDate(std::string_view date, std::string_view time);

// The same forms at the start of a text such as CONTROL.DAT's
// "03-15-2024,14:05:00"; a missing or bad time gives 00:00.
std::optional<QwkDate> parseDateLine(std::string_view line);

// A HEADERS.DAT WhenWritten value: "YYYYMMDDhhmmss" and its zone, "+hhmm",
// "-hhmm" or "Z" right behind it, or else the zone word after a blank (4
// hexadecimal digits: bit 15 daylight saving, bits 14 and 13 west of UTC,
// bits 0..11 minutes; a value of -1000..1000 minutes as it stands; 0 none).
// With a zone the date is given in this machine's local time; without
// one, as written.
std::optional<QwkDate> parseWhenWritten(std::string_view value);

// UTF-8 text in code page 437: '?' for characters the code page lacks and
// for malformed bytes; an incomplete sequence at the very end is dropped.
std::string utf8ToCp437(std::string_view text);

// Text that should be UTF-8 made so: every valid UTF-8 character stays,
// every other byte is taken as code page 437 (a reply typed or quoted in
// the code page).
std::string toUtf8(std::string_view text);

// UTF-8 text in at most maxBytes bytes, cut between characters (never
// between a character and a combining mark of it).
std::string cutCharacters(std::string_view text, std::size_t maxBytes);

// A UTF-8 field cut inside a character at its end (a 25-byte header
// field): the incomplete character dropped.
std::string_view withoutCutCharacter(std::string_view text);

// Whether text is valid UTF-8 holding at least one non-ASCII character.
bool isUtf8WithNonAscii(std::string_view text);

// Code page text (with utf8: text that should be UTF-8, see toUtf8) for a
// summary line: UTF-8, control bytes as '?'.
std::string shownText(std::string_view text, bool utf8 = false);

// ASCII letters upper-cased.
std::string upperAscii(std::string_view text);

// Blanks and tabs removed from both ends.
std::string_view trimBlanks(std::string_view text);

}  // namespace novu::qwk
