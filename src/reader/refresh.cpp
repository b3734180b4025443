#include "reader/refresh.h"

#include "packet/index_entry.h"

namespace novu {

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
        r.rowLines[i] = std::move(entries[i].listLine);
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
