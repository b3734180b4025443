/*
 * Measures, cuts and wraps text by stepping through it one piece at a time, a piece being a colour
 * sequence or a single character. The measuring, fitting and wrapping loops share one classifier
 * and pass it the column reached so far, since a TAB's width depends on it. Every piece is at
 * least one byte long, even for malformed input, which is what lets the loops end.
 */
#include "frame/utf8_text.h"

#include <algorithm>

#include "frame/codepage.h"
#include "frame/screen_safe.h"

namespace novu {

namespace {

struct CharRange {
    char32_t first;
    char32_t last;
};

#include "frame/char_widths.inc"

// The ranges must be sorted and must not overlap: upper_bound finds the first one starting after
// c, so only the one before it can hold c. Both ends are inclusive.
bool inRanges(const CharRange* begin, const CharRange* end, char32_t c) {
    const CharRange* at = std::upper_bound(begin, end, c, [](char32_t v, const CharRange& r) { return v < r.first; });
    return at != begin && c <= (at - 1)->last;
}

constexpr std::size_t kTabStop = 8;

// What stands at text[i]: a colour sequence (no column), a blank (space or
// TAB) or another character, with the columns it takes at column.
struct Piece {
    std::size_t length = 0;
    std::size_t columns = 0;
    bool colour = false;
    bool blank = false;
};

// Needs i < text.size(). Colour sequences are tested first, or their bytes would be counted as
// characters. A TAB at column 5 takes 8 - 5 % 8 = 3 columns.
Piece pieceAt(std::string_view text, std::size_t i, std::size_t column, ColumnRule rule) {
    if (std::size_t sgr = sgrLengthAt(text, i)) {
        return {sgr, 0, true, false};
    }
    if (text[i] == '\t') {
        return {1, kTabStop - column % kTabStop, false, true};
    }
    if (rule == ColumnRule::kEachByte) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        return {1, byte < 0x20 || byte == 0x7F ? 0u : 1u, false, byte == ' '};
    }
    Utf8Char c = utf8CharAt(text, i);
    return {c.length, characterColumns(c.codePoint, rule), false, c.codePoint == ' '};
}

bool isBlankByte(char c) { return c == ' ' || c == '\t'; }

}  // namespace

Utf8Char utf8CharAt(std::string_view text, std::size_t pos) {
    unsigned char lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    char32_t codePoint = 0;
    std::size_t length = decodeUtf8(text, pos, codePoint);
    if (length == 0) {
        // The defaults of Utf8Char: a replacement character one byte long, so the caller moves on
        // and tries the next byte afresh.
        return {};
    }
    return {codePoint, length, true};
}

unsigned characterColumns(char32_t c, ColumnRule rule) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
        return 0;  // controls: the caller's
    }
    // Settled before the tables are consulted, so no table entry below U+0300 has any effect.
    if (c < 0x300) {
        return 1;
    }
    if (inRanges(std::begin(kZeroWidth), std::end(kZeroWidth), c)) {
        return 0;
    }
    if (rule != ColumnRule::kUnicode) {
        return 1;
    }
    return inRanges(std::begin(kDoubleWidth), std::end(kDoubleWidth), c) ? 2 : 1;
}

std::size_t textColumns(std::string_view text, ColumnRule rule) {
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size();) {
        Piece p = pieceAt(text, i, column, rule);
        column += p.columns;
        i += p.length;
    }
    return column;
}

std::size_t fittingLength(std::string_view text, std::size_t columns, ColumnRule rule) {
    std::size_t column = 0;
    std::size_t fit = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        Piece p = pieceAt(text, i, column, rule);
        // A colour sequence never moves fit, so one at the cut stays with the rest: "ab", a
        // colour, then "c" in 2 columns gives 2. A zero-width character still passes the test in a
        // full row and is kept.
        if (!p.colour) {
            if (column + p.columns > columns) {
                return fit;
            }
            column += p.columns;
            fit = i + p.length;
        }
        i += p.length;
    }
    return text.size();
}

std::size_t wholeCharactersLength(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text.size();
    }
    // Stays 0 when not even the first character fits together with its zero-width followers: "e"
    // and U+0301 make 3 bytes, so a limit of 2 gives 0.
    std::size_t fit = 0;
    for (std::size_t i = 0; i < text.size();) {
        Utf8Char c = utf8CharAt(text, i);
        if (i + c.length > maxBytes) {
            break;
        }
        i += c.length;
        // Ends a piece unless a zero-width character follows.
        if (i >= text.size() || characterColumns(utf8CharAt(text, i).codePoint) != 0 ||
            static_cast<unsigned char>(text[i]) < 0x80) {
            // ASCII controls also measure 0 columns but attach to nothing, hence the test for
            // bytes below 0x80.
            fit = i;
        }
    }
    return fit;
}

std::vector<std::string> wrapAtBlanks(std::string_view line, std::size_t columns, ColumnRule rule) {
    std::vector<std::string> lines;
    std::string_view rest = line;
    while (true) {
        std::size_t column = 0;
        std::size_t fit = 0;
        std::size_t breakAt = std::string_view::npos;  // a blank behind the line's first word
        bool word = false;
        std::size_t i = 0;
        while (i < rest.size()) {
            Piece p = pieceAt(rest, i, column, rule);
            if (!p.colour) {
                // Comes before the width test, so a blank just past the last column still counts
                // as a break: "abc def" in 3 columns gives "abc" and "def". Leading blanks are no
                // break, as they would leave an empty line.
                if (p.blank && word) {
                    breakAt = i;
                }
                if (column + p.columns > columns) {
                    break;
                }
                word = word || !p.blank;
                column += p.columns;
                fit = i + p.length;
            }
            i += p.length;
        }
        if (i >= rest.size()) {
            lines.emplace_back(rest);
            return lines;
        }
        if (breakAt != std::string_view::npos) {
            std::string_view head = rest.substr(0, breakAt);
            while (!head.empty() && isBlankByte(head.back())) head.remove_suffix(1);
            lines.emplace_back(head);
            rest.remove_prefix(breakAt);
            while (!rest.empty() && isBlankByte(rest.front())) rest.remove_prefix(1);
            if (rest.empty()) {
                return lines;  // only blanks were left
            }
            continue;
        }
        if (fit == 0) {
            // Not even one character fits: it goes alone, with the
            // zero-width ones after it.
            std::size_t j = 0;
            while (j < rest.size() && sgrLengthAt(rest, j) != 0) j += sgrLengthAt(rest, j);
            if (j < rest.size()) j += rule == ColumnRule::kEachByte ? 1 : utf8CharAt(rest, j).length;
            while (j < rest.size()) {
                Piece p = pieceAt(rest, j, 1, rule);
                if (p.colour || p.columns != 0) break;
                j += p.length;
            }
            // Always above 0, without which the outer loop would never shorten rest.
            fit = j;
        }
        lines.emplace_back(rest.substr(0, fit));
        rest.remove_prefix(fit);
    }
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        Utf8Char c = utf8CharAt(text, i);
        if (c.valid) {
            out.append(text.substr(i, c.length));
        } else {
            // One bad byte grows to the three bytes of U+FFFD, so the result can outgrow the
            // reserved size.
            appendUtf8(out, kReplacementCharacter);
        }
        i += c.length;
    }
    return out;
}

}  // namespace novu
