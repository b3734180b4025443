#include "reader/refresh.h"

#include "frame/screen_safe.h"
#include "packet/index_entry.h"

namespace novu {

namespace {

constexpr std::size_t kRowColumns = 79;
inline constexpr std::string_view kErase = "\x1b[K";

// Length of the colour sequence (ESC '[' digits and ';' 'm') at text[i], or 0.
std::size_t colourSequenceAt(const std::string& text, std::size_t i) {
    if (i + 2 >= text.size() || text[i] != '\x1b' || text[i + 1] != '[') return 0;
    for (std::size_t j = i + 2; j < text.size(); ++j) {
        char c = text[j];
        if (c == 'm') return j - i + 1;
        if (!((c >= '0' && c <= '9') || c == ';')) return 0;
    }
    return 0;
}

}  // namespace

std::string safeListLine(const std::string& line) {
    std::string text = line;
    if (text.size() >= kErase.size() && text.compare(text.size() - kErase.size(), kErase.size(), kErase) == 0) {
        text.resize(text.size() - kErase.size());
    }
    text = screenSafe(std::move(text));
    // At most 79 columns: colour sequences take none, TAB runs to the next
    // multiple of 8.
    std::size_t column = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::size_t colour = colourSequenceAt(text, i)) {
            i += colour;
            continue;
        }
        std::size_t next = text[i] == '\t' ? (column / 8 + 1) * 8 : column + 1;
        if (next > kRowColumns) break;
        column = next;
        ++i;
    }
    text.resize(i);
    return text + std::string(kErase);
}

uint16_t headerLineCount(const MessageHeader& h) {
    return static_cast<uint16_t>(6 + (h.replyTo != 0 ? 1 : 0) + (h.firstReply != 0 ? 1 : 0));
}

void loadListRows(Reader& r) {
    const uint16_t listRows = r.config.listRows;
    r.rowOffsets.assign(listRows, 0);
    r.rowLines.assign(listRows, kFillerLine);
    if (!r.index) {
        return;
    }
    std::vector<IndexEntry> entries = r.index->readEntries(r.first, listRows);
    for (std::size_t i = 0; i < entries.size() && i < listRows; ++i) {
        r.rowOffsets[i] = entries[i].offset;
        // The index is a file like any other: its lines are not trusted.
        r.rowLines[i] = safeListLine(entries[i].listLine);
    }
}

void showMessage(Reader& r) {
    const uint32_t offset = r.rowOffsets[r.row];
    if (!r.message.read || r.message.offset != offset) {
        r.message = r.grab.readRecord(offset);
    }
    r.headerLines = headerLineCount(r.message.header);
    r.lineTotal = r.headerLines + static_cast<uint32_t>(r.message.header.lineCount);
    // A window kept from a longer message would start past this one's end:
    // the message is shown from its first line, the pane filled to the bar.
    if (r.top >= r.lineTotal) {
        r.top = 0;
    }
    r.shown = r.current();
}

void refresh(Reader& r) {
    loadListRows(r);
    if (r.redraw) {
        showMessage(r);
    }
}

}  // namespace novu
