#include "frame/screen_safe.h"

#include <cstring>
#include <utility>

#include "frame/codepage.h"

namespace novu {

namespace {

constexpr unsigned char kSmallSquare = 0xFE;
constexpr char32_t kSmallSquareCharacter = 0x25A0;  // the code page's 0xFE
constexpr std::size_t kMaxSgrLength = 16;

// Length of the complete SGR sequence starting at text[i], or 0.
std::size_t sgrLength(const unsigned char* text, std::size_t length, std::size_t i) {
    if (i + 2 >= length || text[i] != 0x1B || text[i + 1] != '[') {
        return 0;
    }
    for (std::size_t j = i + 2; j < length && j - i < kMaxSgrLength; ++j) {
        unsigned char c = text[j];
        if (c == 'm') {
            return j - i + 1;
        }
        if (!((c >= '0' && c <= '9') || c == ';')) {
            return 0;
        }
    }
    return 0;
}

void neutralise(unsigned char* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
        std::size_t sgr = sgrLength(text, length, i);
        if (sgr != 0) {
            i += sgr;
            continue;
        }
        unsigned char c = text[i];
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            text[i] = kSmallSquare;
        }
        ++i;
    }
}

constexpr std::size_t kTabStop = 8;

}  // namespace

std::size_t sgrLengthAt(std::string_view text, std::size_t i) {
    return sgrLength(reinterpret_cast<const unsigned char*>(text.data()), text.size(), i);
}

std::size_t lengthWithoutCutSequence(std::string_view text) {
    std::size_t escape = text.rfind('\x1b');
    if (escape == std::string_view::npos || sgrLengthAt(text, escape) != 0) {
        return text.size();
    }
    // An escape whose sequence does not end before the text does.
    for (std::size_t j = escape + 1; j < text.size(); ++j) {
        unsigned char c = static_cast<unsigned char>(text[j]);
        if (c >= 0x40 && c <= 0x7E && j > escape + 1) {
            return text.size();  // a finished sequence of another kind
        }
    }
    return escape;
}

namespace {

// Appends the complete colour sequence at text[i], when one stands there,
// and moves i behind it.
bool copyColour(std::string_view text, std::size_t& i, std::string& out) {
    std::size_t sgr = sgrLengthAt(text, i);
    out.append(text.substr(i, sgr));
    i += sgr;
    return sgr != 0;
}

// A row of at most columns columns, each character measured by measure(i),
// which gives its length in bytes and its columns.
template <class Measure>
std::string fitRow(std::string_view text, std::size_t columns, Measure measure) {
    std::string out;
    out.reserve(text.size() < 2 * columns ? text.size() + kTabStop : 2 * columns);
    std::size_t column = 0;
    bool full = false;  // a character did not fit: none after it goes in
    std::size_t i = 0;
    while (i < text.size()) {
        if (copyColour(text, i, out)) {
            continue;
        }
        char c = text[i];
        if (c == '\x1b') {
            break;  // a sequence cut short: dropped with what follows
        }
        if (c == '\t') {
            if (!full && column < columns) {
                std::size_t next = (column / kTabStop + 1) * kTabStop;
                if (next > columns) next = columns;
                out.append(next - column, ' ');
                column = next;
            } else {
                full = true;
            }
            ++i;
            continue;
        }
        auto [length, width] = measure(i);
        if (full || column + width > columns) {
            full = true;  // past the last column: only the colours are kept
        } else {
            out.append(text.substr(i, length));
            column += width;
        }
        i += length;
    }
    return out;
}

}  // namespace

std::string fitColumns(std::string_view text, std::size_t columns) {
    return fitRow(text, columns, [](std::size_t) { return std::pair<std::size_t, std::size_t>(1, 1); });
}

std::string fitColumnsUtf8(std::string_view text, std::size_t columns, ColumnRule rule) {
    return fitRow(text, columns, [&](std::size_t i) {
        Utf8Char c = utf8CharAt(text, i);
        return std::pair<std::size_t, std::size_t>(c.length, characterColumns(c.codePoint, rule));
    });
}

std::string screenSafeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t i = 0;
    while (i < text.size()) {
        if (copyColour(text, i, out)) {
            continue;
        }
        Utf8Char c = utf8CharAt(text, i);
        const char32_t cp = c.codePoint;
        if ((cp < 0x20 && cp != '\t') || (cp >= 0x7F && cp <= 0x9F)) {
            appendUtf8(out, kSmallSquareCharacter);
        } else if (!c.valid) {
            appendUtf8(out, kReplacementCharacter);
        } else {
            out.append(text.substr(i, c.length));
        }
        i += c.length;
    }
    return out;
}

std::string tabsAsBlanks(std::string text) {
    for (char& c : text) {
        if (c == '\t') c = ' ';
    }
    return text;
}

void makeScreenSafe(char* text) {
    neutralise(reinterpret_cast<unsigned char*>(text), std::strlen(text));
}

std::string screenSafe(std::string text) {
    neutralise(reinterpret_cast<unsigned char*>(text.data()), text.size());
    return text;
}

}  // namespace novu
