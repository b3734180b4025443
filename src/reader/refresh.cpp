#include "reader/refresh.h"

#include "packet/index_entry.h"
#include "packet/list_line.h"

namespace novu {

uint16_t headerLineCount(const MessageHeader& h) {
    return static_cast<uint16_t>(6 + (h.replyTo != 0 ? 1 : 0) + (h.firstReply != 0 ? 1 : 0));
}

namespace {

// The row of an entry that stands for a UTF-8 record: composed from the
// record's header, one read. A record that is no longer one (the grab file
// changed) gets its code-page line. Returns whether the line is UTF-8.
bool composeUtf8Row(const Reader& r, uint32_t offset, std::size_t indent, std::string& line) {
    unsigned char bytes[kHeaderSize] = {};
    r.files.grab.read(offset, bytes, kHeaderSize);
    const MessageHeader h = decodeHeader(bytes);
    const bool highlighted = h.to == r.config.userName;
    if ((h.flags & kFlagUtf8) == 0) {
        line = listLineFor(h, std::string(indent, ' '), highlighted);
        return false;
    }
    line = utf8ListLine(h, indent, highlighted, r.console.screenCharset().columnRule());
    return true;
}

// The UTF-8 row of a list position as the rows before showed it, if they did.
const std::string* utf8RowShown(const ListRows& before, std::size_t position, uint32_t offset) {
    if (!before.first || position < *before.first) return nullptr;
    const std::size_t k = position - *before.first;
    if (k >= before.lines.size() || !before.utf8[k] || before.offsets[k] != offset) return nullptr;
    return &before.lines[k];
}

}  // namespace

void loadListRows(Reader& r) {
    const uint16_t listRows = r.config.listRows;
    ListRows& rows = r.rows;
    // The index does not change while it is read: a key that keeps the list
    // where it is (a move of the selection within it) reads nothing.
    if (r.files.index && rows.first == r.list.first && rows.lines.size() == listRows) {
        return;
    }
    // The rows the list showed before: a UTF-8 row still on screen (the
    // list moved by less than a page) is taken over, not composed again.
    const ListRows before = std::move(rows);
    rows.first.reset();
    rows.offsets.assign(listRows, 0);
    rows.lines.assign(listRows, kFillerLine);
    rows.utf8.assign(listRows, false);
    if (!r.files.index) {
        return;
    }
    std::vector<IndexEntry> entries = r.files.index->readEntries(r.list.first, listRows);
    for (std::size_t i = 0; i < entries.size() && i < listRows; ++i) {
        rows.offsets[i] = entries[i].offset;
        if (std::optional<std::size_t> indent = utf8EntryIndent(entries[i].listLine)) {
            if (const std::string* shown = utf8RowShown(before, r.list.first + i, entries[i].offset)) {
                rows.lines[i] = *shown;
                rows.utf8[i] = true;
            } else {
                rows.utf8[i] = composeUtf8Row(r, entries[i].offset, *indent, rows.lines[i]);
            }
        } else {
            // The index is a file like any other: its lines are not trusted.
            rows.lines[i] = listLineForScreen(entries[i].listLine);
        }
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
