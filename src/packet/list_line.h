// The list line of a record, the one place that knows its bytes: how it is
// composed from a record's header when the index is built (indent, number,
// names, subject, the recipient's highlight, the cut, the closing erase), how
// it is read back from the index (made fit for the screen, its number), and
// how the screen shows it (the read mark in column 1, the selected row bright).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <optional>

#include "frame/terminal_sequences.h"
#include "frame/utf8_text.h"
#include "packet/grab_record.h"
#include "packet/index_entry.h"

namespace novu {

constexpr std::size_t kPlainCut = 79;        // bytes kept of a plain line
constexpr std::size_t kHighlightedCut = 93;  // 79 columns and the two colour sequences
constexpr std::size_t kMaxIndent = 30;       // blanks of the deepest thread level
constexpr std::size_t kIndentStep = 3;

constexpr std::size_t kListColumns = 79;     // columns a list row fills at most

inline constexpr std::string_view kRecipientOn = seq::kBright;
inline constexpr std::string_view kRecipientOff = seq::kWhite;
inline constexpr std::string_view kEraseToEnd = seq::kEraseToEnd;

static_assert(kHighlightedCut + kEraseToEnd.size() < kListLineSize, "a cut line and its erase fit the field");
static_assert(kPlainCut + 2 * kRecipientOn.size() == kHighlightedCut, "both cuts keep 79 columns");

// The list line of a record: indent, number, names and subject made screen
// safe, the highlighted form when highlighted, cut, then "\x1b[K".
std::string listLineFor(const MessageHeader& header, std::string_view indent, bool highlighted);

// The same, composed into line (at least kListLineSize bytes) and NUL
// terminated; returns its length. Works for any texts.
std::size_t composeListLine(char* line, std::string_view indent, unsigned number, std::string_view from,
                            std::string_view to, std::string_view subject, bool highlighted);

// Room a caller of composeCommonLine leaves writable from line's start.
constexpr std::size_t kLineScratch = 256;

// The line composeListLine makes, composed straight from a record's 142
// header bytes by fixed-size copies, for the common record whose texts
// hold no control bytes; false (line then holds nonsense) for any other
// record. Highlighted when the recipient is userName. The field's bytes
// behind the terminator are zero, as in a field cleared before
// composeListLine.
bool composeCommonLine(char* line, std::size_t indent, const unsigned char* header, std::string_view userName);

// A UTF-8 record (flag kFlagUtf8) has no list line in its entry: 79
// columns of UTF-8 text can take more bytes than the field holds. Its entry
// holds the indent and the number as every line begins, then this mark and
// the closing erase; the reader composes the line from the record's header
// when it shows the row (utf8ListLine).
inline constexpr std::string_view kUtf8EntryMark = "\x01UTF-8";

// The entry's line of a UTF-8 record, composed into line (at least
// kListLineSize bytes, zero behind the terminator); indent at most
// kMaxIndent.
void composeUtf8Entry(char* line, std::size_t indent, unsigned number);

// The indent of an entry's line that is a UTF-8 record's, or nothing for any
// other line.
std::optional<std::size_t> utf8EntryIndent(std::string_view stored);

// The list line of a UTF-8 record, as the screen shows it: composed as
// composeListLine composes it from UTF-8 texts made safe (screenSafeUtf8, a
// TAB as a blank), fitted to 79 columns by the terminal's rule (colour
// sequences all kept), then "\x1b[K".
std::string utf8ListLine(const MessageHeader& header, std::size_t indent, bool highlighted, ColumnRule rule);

// A list line read back from the index made fit for the screen by the rules
// of grab text: control bytes neutralised (colour sequences and the closing
// erase kept), cut to 79 columns, the erase at its end. A line as the index
// builder made it comes back unchanged.
std::string listLineForScreen(const std::string& stored);

// The message number a list line shows ("  %5u: " behind its indent), or
// nothing for a filler line or a line that shows none.
std::optional<unsigned> listLineNumber(std::string_view line);

// A list row as the screen shows it: 'D' over column 1 when the position is
// read; when selected, bright over its whole length (a highlighted
// recipient stays bright to the end of the row).
std::string listRowText(std::string line, bool read, bool selected);

}  // namespace novu
