#include "reader/refresh.h"

#include "frame/screen_safe.h"
#include "packet/index_entry.h"

namespace novu {

namespace {

constexpr std::size_t kRowColumns = 79;
inline constexpr std::string_view kErase = "\x1b[K";

}  // namespace

std::string safeListLine(const std::string& line) {
    std::string_view body = line;
    const bool erased = body.size() >= kErase.size() && body.substr(body.size() - kErase.size()) == kErase;
    if (erased) {
        body.remove_suffix(kErase.size());
    }
    // The line as the index builder made it: only printable bytes and
    // complete colour sequences, at most 79 columns. Taken as it is.
    std::size_t column = 0;
    std::size_t i = 0;
    while (i < body.size()) {
        unsigned char c = static_cast<unsigned char>(body[i]);
        if (c == 0x1B) {
            std::size_t colour = sgrLengthAt(body, i);
            if (colour == 0) break;
            i += colour;
            continue;
        }
        if (c < 0x20 || c == 0x7F || ++column > kRowColumns) break;
        ++i;
    }
    if (i == body.size()) {
        return erased ? line : line + std::string(kErase);
    }
    // Anything else: neutralised and fitted as a list line made from packet
    // text is (a TAB shows as a blank).
    return fitColumns(tabsAsBlanks(screenSafe(std::string(body))), kRowColumns) + std::string(kErase);
}

uint16_t headerLineCount(const MessageHeader& h) {
    return static_cast<uint16_t>(6 + (h.replyTo != 0 ? 1 : 0) + (h.firstReply != 0 ? 1 : 0));
}

void loadListRows(Reader& r) {
    const uint16_t listRows = r.config.listRows;
    // The index does not change while it is read: a key that keeps the list
    // where it is (a move of the selection within it) reads nothing.
    if (r.index && r.rowsFirst == r.first && r.rowLines.size() == listRows) {
        return;
    }
    r.rowsFirst.reset();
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
    r.rowsFirst = r.first;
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
