#include "reader/screen.h"

#include <cassert>

#include "frame/format.h"
#include "frame/screen_safe.h"
#include "frame/terminal_sequences.h"
#include "frame/utf8_text.h"
#include "packet/list_line.h"
#include "reader/refresh.h"

namespace novu {

namespace {

constexpr std::size_t kFirstHeaderLineCut = 107;

// The first length bytes of a text, without an escape sequence the cut
// left unfinished.
std::string cut(std::string text, std::size_t length) {
    if (text.size() > length) {
        text.resize(length);
        text.resize(lengthWithoutCutSequence(text));
    }
    return text;
}

// How a text of the packet reaches the screen: code-page bytes, each byte a
// column; or the UTF-8 text of a UTF-8 record, by the columns the terminal
// gives its characters.
struct TextRule {
    bool utf8 = false;
    ColumnRule columns = ColumnRule::kUnicode;

    std::string safe(const std::string& text) const { return utf8 ? screenSafeUtf8(text) : screenSafe(text); }
    std::string fit(std::string_view text, std::size_t n) const {
        return utf8 ? fitColumnsUtf8(text, n, columns) : fitColumns(text, n);
    }
    // The columns "%-Ns" counts: every byte of code-page text.
    std::size_t width(std::string_view text) const { return utf8 ? textColumns(text, columns) : text.size(); }
    std::string padded(std::string text, std::size_t n) const {
        std::size_t w = width(text);
        return text.append(w < n ? n - w : 0, ' ');
    }
    void append(ScreenText& out, std::string_view text) const {
        if (utf8) {
            out.appendUtf8(text);
        } else {
            out += text;
        }
    }
};

const TextRule kCodePageText;

TextRule textRuleOf(const Reader& r, const MessageHeader& h) {
    return {(h.flags & kFlagUtf8) != 0, r.console.screenCharset().columnRule()};
}

// A pane line as one screen row: 79 columns at most (fewer on a narrower
// terminal), TAB to its stops.
uint32_t printPaneLine(const Reader& r, const TextRule& t, ScreenText& out, const std::string& text, uint32_t i) {
    return printBodyLine(out, r.pane.top, r.paneRows(), t.fit(text, r.rowColumns()), i, t.utf8);
}

// A bar of the screen's width: black on white, the text cut and filled.
std::string bar(const Reader& r, const TextRule& t, std::string text) {
    const std::size_t width = r.rowColumns();
    if (t.utf8) {
        text = t.fit(text, width);
    } else {
        text = cut(std::move(text), width);
        if (r.screen.columns < 80) {
            text = fitColumns(text, width);  // a narrower terminal: by columns
        }
    }
    return std::string(seq::kBarColours) + t.padded(std::move(text), width);
}

void appendListPane(const Reader& r, ScreenText& out) {
    const TextRule utf8Rows{true, r.console.screenCharset().columnRule()};
    for (uint16_t i = 0; i < r.config.listRows; ++i) {
        uint32_t position = static_cast<uint32_t>(r.list.first) + i;
        bool read = position < r.readFlags.size() && r.readFlags[position] != 0;
        const std::string& line = r.rows.lines[i];
        const TextRule& t = i < r.rows.utf8.size() && r.rows.utf8[i] ? utf8Rows : kCodePageText;
        // A narrower terminal: the row cut by columns, and the rest of the
        // row erased as the line's own erase (which the cut leaves out) does.
        std::string row = r.screen.columns < 80 ? t.fit(line, r.rowColumns()) + std::string(seq::kEraseToEnd) : line;
        t.append(out, listRowText(std::move(row), read, i == r.list.row));
        out += '\n';
    }
}

// " (PRIVATE)" and " (read)" as the flags say.
std::string flagWords(uint8_t flags) {
    std::string words;
    if (flags & kFlagPrivate) {
        words += " (PRIVATE)";
    }
    if (flags & kFlagRead) {
        words += " (read)";
    }
    return words;
}

bool inWindow(uint32_t top, uint16_t paneRows, uint32_t i) { return top <= i && i <= top + paneRows - 1u; }

// Cut at 107 bytes as code page; a UTF-8 record's line is cut by columns
// only, when it is fitted to the row.
std::string firstHeaderLine(const MessageHeader& h, const TextRule& t) {
    std::string line = strFormat("%s message %u from ", h.conference.c_str(), h.messageNumber);
    line.append(seq::kBright).append(h.from).append(seq::kCyan).append(" to ");
    line.append(seq::kBright).append(h.to).append(seq::kCyan);
    line += flagWords(h.flags) + ".";
    return t.utf8 ? line : cut(line, kFirstHeaderLineCut);
}

std::string enteredLine(const MessageHeader& h) {
    return strFormat("   Entered on %u", h.day) + daySuffix(h.day) + monthName(h.month) +
           strFormat(", %u at %02u:%02u, %u lines.", h.year + 1900u, h.hour, h.minute, h.lineCount);
}

// The header lines of the pane, in order; as many as headerLineCount says.
std::vector<std::string> headerLines(const MessageHeader& safe, const TextRule& t) {
    std::vector<std::string> lines;
    lines.push_back(firstHeaderLine(safe, t));
    lines.push_back(enteredLine(safe));
    if (safe.replyTo != 0) {
        lines.push_back(strFormat("   Reply to msg # %u", safe.replyTo) +
                        (safe.nextReply != 0 ? ". (More replies have been made.)" : ". (There are no more replies.)"));
    }
    if (safe.firstReply != 0) {
        lines.push_back("   There are replies to this message.");
    }
    lines.push_back("");
    lines.push_back(std::string(seq::kYellow) + "Subject: " + safe.subject);
    std::string underline = std::string(seq::kYellow) + std::string(53, '=');
    lines.push_back(underline.substr(0, t.width(safe.subject) + 16));
    lines.push_back("");
    assert(lines.size() == headerLineCount(safe));
    return lines;
}

std::string positionWord(uint32_t top, uint32_t total, uint32_t height) {
    if (total < height) {
        return "All";
    }
    if (top == 0) {
        return "Top";
    }
    if (top <= total && total - top < height) {
        return "Bottom";
    }
    return strFormat("%u/%u", top + 1, total);
}

// The status bar of the shown message, or the notice in its place. The
// position is the shown one's: the one selected when the pane was built.
void appendBottomRow(const Reader& r, TimeOfDay now, ScreenText& out) {
    if (!r.bottom.notice.empty()) {
        std::string text = " ";
        text += tabsAsBlanks(screenSafe(r.bottom.notice));
        out += bar(r, kCodePageText, text);
        out += seq::kNormalColours;
        return;
    }
    const MessageHeader& h = r.shown.record.header;
    const TextRule t = textRuleOf(r, h);
    std::string conference = tabsAsBlanks(t.safe(h.conference));
    uint32_t height = r.paneRows() + 1u;
    std::string status = " " + t.padded("[" + conference + "]", 21) +
                         strFormat("  %05u/%05u  %-9s                           %02u:%02u", r.shown.position + 1u,
                                   r.messageCount, positionWord(r.pane.top, r.shown.lineTotal, height).c_str(),
                                   now.hour, now.minute);
    // A position word longer than its nine columns must not push the bar
    // past column 79, where writing the bottom row would scroll the screen.
    t.append(out, bar(r, t, status));
    out += seq::kNormalColours;
}

void appendMessagePane(const Reader& r, TimeOfDay now, ScreenText& out) {
    const MessageHeader& h = r.shown.record.header;
    const uint16_t paneRows = r.paneRows();
    const uint32_t top = r.pane.top;
    const TextRule t = textRuleOf(r, h);

    MessageHeader safe = h;  // the screen shows neutralised text only
    safe.conference = t.safe(h.conference);
    safe.from = t.safe(h.from);
    safe.to = t.safe(h.to);
    safe.subject = t.safe(h.subject);

    t.append(out, bar(r, t,
                      tabsAsBlanks(strFormat(" %05u ", safe.messageNumber) + t.padded(safe.from, 20) + " " +
                                   t.padded(safe.to, 20) + " " + safe.subject)));
    out += seq::kPaneColours;
    out += '\n';

    // Pane lines: the header lines, the body, then paneRows - 1 empty lines;
    // only those in the window are read and composed.
    uint32_t i = 0;
    for (const std::string& line : headerLines(safe, t)) {
        i = printPaneLine(r, t, out, line, i);
    }
    const uint32_t bodyLines = h.lineCount;
    const uint32_t windowEnd = top + paneRows;
    if (i < windowEnd && top < i + bodyLines) {
        uint32_t from = top > i ? top - i : 0;
        uint32_t to = windowEnd - i < bodyLines ? windowEnd - i : bodyLines;
        std::vector<BodyLine> lines = r.files.grab.readLines(r.shown.record, from, to - from);
        for (const BodyLine& line : lines) {
            const std::string_view colour = isQuoteLine(line.text) ? seq::kCyan : seq::kGreen;
            printPaneLine(r, t, out, std::string(colour) + t.safe(line.text), i + from);
            ++from;
        }
    }
    i += bodyLines;
    for (uint16_t k = 0; k + 1u < paneRows; ++k) {
        i = printBodyLine(out, top, paneRows, "", i);
    }

    appendBottomRow(r, now, out);
}

}  // namespace

const char* daySuffix(unsigned day) {
    switch (day) {
        case 1: case 21: case 31: return "st ";
        case 2: case 22: return "nd ";
        case 3: case 23: return "rd ";
        default: return "th ";
    }
}

const char* monthName(unsigned month) {
    static const char* const kNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    return (month >= 1 && month <= 12) ? kNames[month - 1] : "";
}

std::string headerSentence(const MessageHeader& h) {
    return strFormat("%s message %u from %s to %s", h.conference.c_str(), h.messageNumber, h.from.c_str(),
                     h.to.c_str()) +
           flagWords(h.flags);
}

bool isQuoteLine(const std::string& line) {
    auto at = [&line](std::size_t k) -> int { return k < line.size() ? static_cast<unsigned char>(line[k]) : -1; };
    int c1 = at(0), c2 = at(1), c3 = at(2), c4 = at(3);
    if (c1 == '#' || c1 == '>' || c1 == '|') return true;
    if (c1 == '-' && c2 == '-') return true;
    if (c2 == '#' || c2 == '>' || c2 == '|' || c2 == '*' || c2 == '~') return true;
    if (c3 == '>' && c1 != ' ' && c2 != ' ') return true;
    if (c4 == '>' && c1 == ' ' && c2 != ' ' && c3 != ' ') return true;
    return false;
}

uint32_t printBodyLine(ScreenText& out, uint32_t top, uint16_t paneRows, const std::string& text, uint32_t i,
                       bool utf8) {
    if (inWindow(top, paneRows, i)) {
        if (utf8) {
            out.appendUtf8(text);
        } else {
            out += text;
        }
        out += seq::kEraseToEnd;
        out += '\n';
    }
    return i + 1;
}

ScreenText displayPass(const Reader& r, TimeOfDay now) {
    ScreenText out;
    out.reserve(4096);
    if (r.screen.repaint) {
        out += seq::kClearScreen;
    }
    if (r.tooSmall()) {
        // One line until the window grows: no layout fits.
        std::string text = strFormat("The terminal is too small: NOVU needs %u rows.", r.rowsNeeded());
        out += seq::kTopLeft;
        out += seq::kNormalColours;
        out += fitColumns(text, r.rowColumns());
        out += seq::kEraseToEnd;
        return out;
    }
    out += seq::kTopLeft;
    appendListPane(r, out);
    if (r.pane.redraw || r.screen.repaint) {
        appendMessagePane(r, now, out);
    } else if (r.bottom.stale) {
        out += seq::cursorTo(r.screen.rows, 1);
        appendBottomRow(r, now, out);
    }
    out += seq::cursorTo(r.list.row + 1u, 2);
    return out;
}

}  // namespace novu
