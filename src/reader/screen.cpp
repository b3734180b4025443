#include "reader/screen.h"

#include <cstring>

#include "frame/format.h"
#include "frame/screen_safe.h"
#include "packet/index_builder.h"

namespace novu {

namespace {

constexpr std::size_t kBarWidth = 79;
constexpr std::size_t kFirstHeaderLineCut = 107;
inline constexpr const char* kSubjectColour = "\x1b[1;33m";

std::string cut(std::string text, std::size_t length) {
    if (text.size() > length) {
        text.resize(length);
    }
    return text;
}

// Reads the index entries of the rows on screen; a row past the end of the
// file shows as a filler line pointing at the first record.
void readRows(Reader& r, std::vector<IndexEntry>& rows) {
    const uint16_t listRows = r.config.listRows;
    rows.assign(listRows, IndexEntry{0, kFillerLine});
    if (r.index == nullptr) {
        return;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(listRows) * kEntrySize);
    std::size_t got = 0;
    if (std::fseek(r.index, static_cast<long>(static_cast<uint32_t>(r.first) * kEntrySize), SEEK_SET) == 0) {
        got = std::fread(bytes.data(), 1, bytes.size(), r.index);
    }
    for (uint16_t i = 0; i < listRows && (i + 1u) * kEntrySize <= got; ++i) {
        rows[i] = decodeEntry(bytes.data() + static_cast<std::size_t>(i) * kEntrySize);
    }
}

void appendListPane(Reader& r, std::string& out) {
    std::vector<IndexEntry> rows;
    readRows(r, rows);
    for (uint16_t i = 0; i < r.config.listRows; ++i) {
        r.rowOffsets[i] = rows[i].offset;
        std::string text = rows[i].listLine;
        uint32_t position = static_cast<uint32_t>(r.first) + i;
        if (position < r.readFlags.size() && r.readFlags[position] != 0 && !text.empty()) {
            text[0] = 'D';
        }
        if (i == r.row) {
            if (text.find("\x1b[1") != std::string::npos) {
                std::size_t reset = text.find("\x1b[0");
                if (reset != std::string::npos) {
                    text[reset + 2] = '1';
                }
            }
            out += "\x1b[1;37m";
            out += text;
            out += "\x1b[0;37m\n";
        } else {
            out += text;
            out += '\n';
        }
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

bool inWindow(uint32_t top, uint16_t paneRows, uint32_t i) {
    return top <= i && i <= top + paneRows - 1u;
}

std::string firstHeaderLine(const MessageHeader& h) {
    std::string line = strFormat("%s message %u from \x1b[1;37m%s\x1b[0;36m to \x1b[1;37m%s\x1b[0;36m",
                                 h.conference.c_str(), h.messageNumber, h.from.c_str(), h.to.c_str());
    return cut(line + flagWords(h.flags) + ".", kFirstHeaderLineCut);
}

std::string enteredLine(const MessageHeader& h) {
    return strFormat("   Entered on %u", h.day) + daySuffix(h.day) + monthName(h.month) +
           strFormat(", %u at %02u:%02u, %u lines.", h.year + 1900u, h.hour, h.minute, h.lineCount);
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

void appendMessagePane(Reader& r, std::string& out) {
    MessageHeader h;
    r.grab.readHeaderAt(r.rowOffsets[r.row], h);
    const uint16_t paneRows = r.paneRows();
    const uint32_t top = r.top;

    MessageHeader safe = h;  // the screen shows neutralised text only
    safe.conference = screenSafe(h.conference);
    safe.from = screenSafe(h.from);
    safe.to = screenSafe(h.to);
    safe.subject = screenSafe(h.subject);

    std::string bar = cut(strFormat(" %05u %-20s %-20s %s", safe.messageNumber, safe.from.c_str(),
                                    safe.to.c_str(), safe.subject.c_str()),
                          kBarWidth);
    out += strFormat("\x1b[0;30;47m%-79s\x1b[0;36;40m\n", bar.c_str());

    uint32_t i = 0;
    i = printBodyLine(out, top, paneRows, firstHeaderLine(safe), i);
    i = printBodyLine(out, top, paneRows, enteredLine(safe), i);
    if (h.replyTo != 0) {
        i = printBodyLine(out, top, paneRows,
                          strFormat("   Reply to msg # %u", h.replyTo) +
                              (h.nextReply != 0 ? ". (More replies have been made.)"
                                                : ". (There are no more replies.)"),
                          i);
    }
    if (h.firstReply != 0) {
        i = printBodyLine(out, top, paneRows, "   There are replies to this message.", i);
    }
    i = printBodyLine(out, top, paneRows, "", i);
    i = printBodyLine(out, top, paneRows, kSubjectColour + std::string("Subject: ") + safe.subject, i);
    std::string underline = std::string(kSubjectColour) + std::string(53, '=');
    i = printBodyLine(out, top, paneRows, underline.substr(0, safe.subject.size() + 16), i);
    i = printBodyLine(out, top, paneRows, "", i);
    r.headerLines = static_cast<uint16_t>(i);

    std::string line;
    for (uint32_t k = 0; k < h.lineCount; ++k) {
        r.grab.readBodyLine(line);  // past the end of a damaged file: empty lines
        const char* colour = isQuoteLine(line) ? "\x1b[0;36m" : "\x1b[0;32m";
        if (inWindow(top, paneRows, i)) {
            i = printBodyLine(out, top, paneRows, colour + screenSafe(line), i);
        } else {
            ++i;  // outside the window: read, not composed
        }
    }
    for (uint16_t k = 0; k + 1u < paneRows; ++k) {
        i = printBodyLine(out, top, paneRows, "", i);
    }
    r.lineTotal = r.headerLines + static_cast<uint32_t>(h.lineCount);

    uint32_t height = paneRows + 1u;
    TimeOfDay now = r.console.timeOfDay();
    std::string status = strFormat(" %-21s  %05u/%05u  %-9s                           %02u:%02u",
                                   ("[" + safe.conference + "]").c_str(), r.current() + 1u,
                                   r.messageCount, positionWord(top, r.lineTotal, height).c_str(),
                                   now.hour, now.minute);
    // A position word longer than its nine columns must not push the bar
    // past column 79, where writing the bottom row would scroll the screen.
    out += strFormat("\x1b[0;30;47m%-79s\x1b[0;37;40m", cut(status, kBarWidth).c_str());
    r.redraw = false;
    r.shown = r.current();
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
    static const char* const kNames[] = {"January", "February", "March",     "April",
                                         "May",     "June",     "July",      "August",
                                         "September", "October", "November", "December"};
    return (month >= 1 && month <= 12) ? kNames[month - 1] : "";
}

std::string headerSentence(const MessageHeader& h) {
    return strFormat("%s message %u from %s to %s", h.conference.c_str(), h.messageNumber, h.from.c_str(),
                     h.to.c_str()) +
           flagWords(h.flags);
}

bool isQuoteLine(const std::string& line) {
    auto at = [&line](std::size_t k) -> int {
        return k < line.size() ? static_cast<unsigned char>(line[k]) : -1;
    };
    int c1 = at(0), c2 = at(1), c3 = at(2), c4 = at(3);
    if (c1 == '#' || c1 == '>' || c1 == '|') return true;
    if (c1 == '-' && c2 == '-') return true;
    if (c2 == '#' || c2 == '>' || c2 == '|' || c2 == '*' || c2 == '~') return true;
    if (c3 == '>' && c1 != ' ' && c2 != ' ') return true;
    if (c4 == '>' && c1 == ' ' && c2 != ' ' && c3 != ' ') return true;
    return false;
}

uint32_t printBodyLine(std::string& out, uint32_t top, uint16_t paneRows, const std::string& text,
                       uint32_t i) {
    if (inWindow(top, paneRows, i)) {
        out += text;
        out += "\x1b[K\n";
    }
    return i + 1;
}

void displayPass(Reader& r) {
    std::string out;
    out.reserve(4096);
    out += "\x1b[1;1H";
    appendListPane(r, out);
    if (r.redraw) {
        appendMessagePane(r, out);
    }
    out += strFormat("\x1b[%u;2H", r.row + 1u);
    r.console.write(out);
}

}  // namespace novu
