#include "reader/refresh.h"

#include "packet/index_entry.h"
#include "packet/list_line.h"

namespace novu {

uint16_t headerLineCount(const MessageHeader& h) {
    return static_cast<uint16_t>(6 + (h.replyTo != 0 ? 1 : 0) + (h.firstReply != 0 ? 1 : 0));
}

void loadListRows(Reader& r) {
    const uint16_t listRows = r.config.listRows;
    ListRows& rows = r.rows;
    // The index does not change while it is read: a key that keeps the list
    // where it is (a move of the selection within it) reads nothing.
    if (r.files.index && rows.first == r.list.first && rows.lines.size() == listRows) {
        return;
    }
    rows.first.reset();
    rows.offsets.assign(listRows, 0);
    rows.lines.assign(listRows, kFillerLine);
    if (!r.files.index) {
        return;
    }
    std::vector<IndexEntry> entries = r.files.index->readEntries(r.list.first, listRows);
    for (std::size_t i = 0; i < entries.size() && i < listRows; ++i) {
        rows.offsets[i] = entries[i].offset;
        // The index is a file like any other: its lines are not trusted.
        rows.lines[i] = listLineForScreen(entries[i].listLine);
    }
    rows.first = r.list.first;
}

void showMessage(Reader& r) {
    ShownMessage& shown = r.shown;
    const uint32_t offset = r.rows.offsets[r.list.row];
    if (!shown.record.read || shown.record.offset != offset) {
        shown.record = r.files.grab.readRecord(offset);
    }
    shown.headerLines = headerLineCount(shown.record.header);
    shown.lineTotal = shown.headerLines + static_cast<uint32_t>(shown.record.header.lineCount);
    // A window kept from a longer message would start past this one's end:
    // the message is shown from its first line, the pane filled to the bar.
    if (r.pane.top >= shown.lineTotal) {
        r.pane.top = 0;
    }
    shown.position = r.current();
}

void refresh(Reader& r) {
    loadListRows(r);
    if (r.pane.redraw) {
        showMessage(r);
    }
}

}  // namespace novu
