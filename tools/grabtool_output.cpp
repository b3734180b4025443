#include "grabtool_output.h"

#include <unistd.h>

#include <optional>
#include <string>

#include "frame/utf8_text.h"
#include "term/charset.h"
#include "term/standard_descriptors.h"

namespace novu::grabtool {

namespace {

// The terminal's set, found once.
const ScreenCharset& terminalCharset() {
    static const ScreenCharset charset(localeCodeset());
    return charset;
}

// Asked once for standard output and error, which a dump writes line by line.
bool isTerminal(std::FILE* stream) {
    static std::optional<bool> known[3];
    const int fd = ::fileno(stream);
    if (fd < 0 || fd > 2) return ::isatty(fd) == 1;
    if (!known[fd]) known[fd] = ::isatty(fd) == 1;
    return *known[fd];
}

// Where a terminal's row stands, so that text printed in several pieces is
// folded as one row.
struct TerminalRow {
    std::size_t width = 0;  // the columns a row may fill: one short of the terminal's
    std::size_t column = 0;
};

TerminalRow& rowOf(std::FILE* stream) {
    static TerminalRow rows[3];
    static TerminalRow other;
    const int fd = ::fileno(stream);
    TerminalRow& row = fd >= 0 && fd <= 2 ? rows[fd] : other;
    if (row.width == 0) {
        const unsigned columns = terminalColumns(fd);
        row.width = columns > 1 ? columns - 1 : 79;
    }
    return row;
}

bool isBlank(char c) { return c == ' '; }

// One line's text (no line feed) appended to out, folded so that no row
// wraps on the terminal: rows broken at a blank where one stands within
// the width (the blanks at the break dropped), a word wider than a row cut
// between characters.
void foldInto(std::string_view line, TerminalRow& row, ColumnRule rule, std::string& out) {
    while (!line.empty()) {
        const std::size_t fit = fittingLength(line, row.width - row.column, rule);
        if (fit == line.size()) {
            out.append(line);
            row.column += textColumns(line, rule);
            return;
        }
        std::size_t blank = fit;
        while (blank > 0 && !isBlank(line[blank])) --blank;
        if (isBlank(line[blank]) && (blank > 0 || row.column > 0)) {
            std::string_view head = line.substr(0, blank);
            while (!head.empty() && isBlank(head.back())) head.remove_suffix(1);
            out.append(head);
            line.remove_prefix(blank);
            while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
        } else if (row.column > 0) {
            // The word starts the next row.
        } else {
            std::size_t cut = fit;
            if (cut == 0) cut = rule == ColumnRule::kEachByte ? 1 : utf8CharAt(line, 0).length;
            out.append(line.substr(0, cut));
            line.remove_prefix(cut);
        }
        out += '\n';
        row.column = 0;
    }
}

std::string folded(std::string_view text, TerminalRow& row, ColumnRule rule) {
    std::string out;
    out.reserve(text.size() + text.size() / 64);
    while (true) {
        const std::size_t end = text.find('\n');
        foldInto(text.substr(0, end), row, rule, out);
        if (end == std::string_view::npos) return out;
        out += '\n';
        row.column = 0;
        text.remove_prefix(end + 1);
    }
}

std::string controlsReplaced(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) c = '?';
    }
    return out;
}

}  // namespace

void print(std::FILE* stream, std::string_view text) {
    if (!isTerminal(stream)) {
        const std::string safe = controlsReplaced(text);
        std::fwrite(safe.data(), 1, safe.size(), stream);
        return;
    }
    const ScreenCharset& charset = terminalCharset();
    const std::string safe = folded(charset.safeLocaleText(text), rowOf(stream),
                                    charset.kind() == TerminalCharset::kUtf8 ? ColumnRule::kUnicode : ColumnRule::kEachByte);
    std::fwrite(safe.data(), 1, safe.size(), stream);
}

void complain(std::string_view text) {
    std::string line = "grabtool: ";
    line.append(text);
    line += '\n';
    print(stderr, line);
}

}  // namespace novu::grabtool
