#include "reader/screen.h"

#include <cassert>

#include "frame/format.h"
#include "frame/screen_safe.h"
#include "frame/terminal_sequences.h"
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

// A pane line as one screen row: 79 columns at most (fewer on a narrower
// terminal), TAB to its stops.
uint32_t printPaneLine(const Reader& r, std::string& out, const std::string& text, uint32_t i) {
    return printBodyLine(out, r.pane.top, r.paneRows(), fitColumns(text, r.rowColumns()), i);
}

// A bar of the screen's width: black on white, the text cut and filled.
std::string bar(const Reader& r, std::string text) {
    const std::size_t width = r.rowColumns();
    text = cut(std::move(text), width);
    if (r.screen.columns < 80) {
        text = fitColumns(text, width);  // a narrower terminal: by columns
    }
    return std::string(seq::kBarColours) + text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

void appendListPane(const Reader& r, std::string& out) {
    for (uint16_t i = 0; i < r.config.listRows; ++i) {
        uint32_t position = static_cast<uint32_t>(r.list.first) + i;
        bool read = position < r.readFlags.size() && r.readFlags[position] != 0;
        const std::string& line = r.rows.lines[i];
        out += listRowText(r.screen.columns < 80 ? fitColumns(line, r.rowColumns()) : line, read, i == r.list.row);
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

std::string firstHeaderLine(const MessageHeader& h) {
    std::string line = strFormat("%s message %u from ", h.conference.c_str(), h.messageNumber);
    line.append(seq::kBright).append(h.from).append(seq::kCyan).append(" to ");
    line.append(seq::kBright).append(h.to).append(seq::kCyan);
    return cut(line + flagWords(h.flags) + ".", kFirstHeaderLineCut);
}

std::string enteredLine(const MessageHeader& h) {
    return strFormat("   Entered on %u", h.day) + daySuffix(h.day) + monthName(h.month) +
           strFormat(", %u at %02u:%02u, %u lines.", h.year + 1900u, h.hour, h.minute, h.lineCount);
}

// The header lines of the pane, in order; as many as headerLineCount says.
std::vector<std::string> headerLines(const MessageHeader& safe) {
    std::vector<std::string> lines;
    lines.push_back(firstHeaderLine(safe));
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
    lines.push_back(underline.substr(0, safe.subject.size() + 16));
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
void appendBottomRow(const Reader& r, TimeOfDay now, std::string& out) {
    if (!r.bottom.notice.empty()) {
        std::string text = " ";
        text += tabsAsBlanks(screenSafe(r.bottom.notice));
        out += bar(r, text);
        out += seq::kNormalColours;
        return;
    }
    std::string conference = tabsAsBlanks(screenSafe(r.shown.record.header.conference));
    uint32_t height = r.paneRows() + 1u;
    std::string status = strFormat(" %-21s  %05u/%05u  %-9s                           %02u:%02u",
                                   ("[" + conference + "]").c_str(), r.shown.position + 1u, r.messageCount,
                                   positionWord(r.pane.top, r.shown.lineTotal, height).c_str(), now.hour, now.minute);
    // A position word longer than its nine columns must not push the bar
    // past column 79, where writing the bottom row would scroll the screen.
    out += bar(r, status);
    out += seq::kNormalColours;
}

void appendMessagePane(const Reader& r, TimeOfDay now, std::string& out) {
    const MessageHeader& h = r.shown.record.header;
    const uint16_t paneRows = r.paneRows();
    const uint32_t top = r.pane.top;

    MessageHeader safe = h;  // the screen shows neutralised text only
    safe.conference = screenSafe(h.conference);
    safe.from = screenSafe(h.from);
    safe.to = screenSafe(h.to);
    safe.subject = screenSafe(h.subject);

    out += bar(r, tabsAsBlanks(strFormat(" %05u %-20s %-20s %s", safe.messageNumber, safe.from.c_str(),
                                         safe.to.c_str(), safe.subject.c_str())));
    out += seq::kPaneColours;
    out += '\n';

    // Pane lines: the header lines, the body, then paneRows - 1 empty lines;
    // only those in the window are read and composed.
    uint32_t i = 0;
    for (const std::string& line : headerLines(safe)) {
        i = printPaneLine(r, out, line, i);
    }
    const uint32_t bodyLines = h.lineCount;
    const uint32_t windowEnd = top + paneRows;
    if (i < windowEnd && top < i + bodyLines) {
        uint32_t from = top > i ? top - i : 0;
        uint32_t to = windowEnd - i < bodyLines ? windowEnd - i : bodyLines;
        std::vector<BodyLine> lines = r.files.grab.readLines(r.shown.record, from, to - from);
        for (const BodyLine& line : lines) {
            const std::string_view colour = isQuoteLine(line.text) ? seq::kCyan : seq::kGreen;
            printPaneLine(r, out, std::string(colour) + screenSafe(line.text), i + from);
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

uint32_t printBodyLine(std::string& out, uint32_t top, uint16_t paneRows, const std::string& text, uint32_t i) {
    if (inWindow(top, paneRows, i)) {
        out += text;
        out += seq::kEraseToEnd;
        out += '\n';
    }
    return i + 1;
}

std::string displayPass(const Reader& r, TimeOfDay now) {
    std::string out;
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
