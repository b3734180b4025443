/*
 * Moves the highlight through the message list, scrolls the text pane and changes read flags, all
 * by editing the shared Reader; apart from the questions and notices, nothing here writes to the
 * screen. The selected position is list.first, the top of the list window, plus list.row within
 * it. It can differ from shown.position, the message in the pane, until the next drawing pass, so
 * the scrolling commands compare the two first. Positions are 16-bit, which is why sums are
 * widened and decreases checked for wrapping.
 */
#include "reader/navigation.h"

#include <algorithm>

#include "packet/index_entry.h"
#include "packet/list_line.h"
#include "reader/questions.h"
#include "term/line_editor.h"

namespace novu {

namespace {

// A decreased position above 65000 counts as below zero.
constexpr uint16_t kBelowZero = 65000;

// Index entries read at a time where the list is looked through.
constexpr uint32_t kEntriesPerRead = 512;

uint16_t clampedDecrease(uint16_t value, uint16_t step) {
    // The subtraction wraps below zero: 3 - 20 gives 65519, which is above 65000 and becomes 0.
    // This catches a shortfall of up to 535.
    uint16_t result = static_cast<uint16_t>(value - step);
    return result > kBelowZero ? 0 : result;
}

// screenRows - listRows - 3: the pane lines after the window's first one.
uint16_t windowRest(const Reader& r) { return static_cast<uint16_t>(r.paneRows() - 1); }

// Both fields must match; an entry with only one of them counts as a message.
bool isFiller(const IndexEntry& entry) { return entry.offset == 0 && entry.listLine == kFillerLine; }

// The last list position whose entry is a message: fillers (and positions
// past the index's end) stand only behind the last one.
uint16_t lastListedPosition(const Reader& r) {
    if (!r.files.index) {
        return 0;
    }
    uint32_t end = r.messageCount;
    // Searches backwards in blocks, since the fillers stand at the end: with 1300 entries it reads
    // from 788, then 276, then 0. A list of fillers alone gives 0.
    while (end > 0) {
        uint32_t from = end > kEntriesPerRead ? end - kEntriesPerRead : 0;
        std::vector<IndexEntry> entries = r.files.index->readEntries(from, end - from);
        for (uint32_t k = static_cast<uint32_t>(entries.size()); k > 0; --k) {
            if (!isFiller(entries[k - 1])) {
                return static_cast<uint16_t>(from + k - 1);
            }
        }
        end = from;
    }
    return 0;
}

// The first list position from start on, round to the first, whose line
// shows the number.
std::optional<uint16_t> positionOfNumber(const Reader& r, uint16_t start, unsigned number) {
    if (!r.files.index) {
        return std::nullopt;
    }
    const uint32_t count = r.messageCount;
    for (uint32_t done = 0; done < count;) {
        uint32_t from = (start + done) % count;
        // The block ends at the list's end or where the search began. With 1000 entries and start
        // 900 it reads 900 to 999, then 0 to 511, then 512 to 899.
        uint32_t span = std::min({kEntriesPerRead, count - from, count - done});
        std::vector<IndexEntry> entries = r.files.index->readEntries(from, span);
        for (uint32_t k = 0; k < entries.size(); ++k) {
            if (listLineNumber(entries[k].listLine) == number) {
                return static_cast<uint16_t>(from + k);
            }
        }
        // Advances by the span asked for, so a short read cannot stall the loop.
        done += span;
    }
    return std::nullopt;
}

// An answer of digits alone, 0 to 65535.
std::optional<unsigned> messageNumberOf(const std::string& answer) {
    unsigned number = 0;
    for (char c : answer) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return number <= 0xFFFF ? std::optional<unsigned>(number) : std::nullopt;
}

}  // namespace

void moveDown(Reader& r) {
    const uint16_t listRows = r.config.listRows;
    ListPosition& list = r.list;
    ++list.row;
    if (list.row == listRows) {
        list.row = static_cast<uint16_t>(listRows - 1);
        // The highlight stays on the last row and the window slides instead, until it ends at the
        // last position: with 20 messages and 5 rows, first stops at 15.
        if (list.first + listRows < r.messageCount) {
            ++list.first;
        }
    }
}

void moveUp(Reader& r) {
    ListPosition& list = r.list;
    if (list.first == 0 && list.row == 0) {
        return;
    }
    if (list.row != 0) {
        --list.row;
    } else {
        --list.first;
    }
}

void listHome(Reader& r) { r.list = ListPosition{}; }

void listEnd(Reader& r) { selectPosition(r, lastListedPosition(r)); }

void listPageUp(Reader& r) {
    r.list.first = clampedDecrease(r.list.first, r.config.listRows);
    r.list.row = 0;
}

void listPageDown(Reader& r) {
    const uint16_t listRows = r.config.listRows;
    // Needs at least listRows positions, or the difference wraps. With 50 positions and 10 rows,
    // last is 40, and paging down from 35 stops there with position 49 highlighted.
    uint16_t last = static_cast<uint16_t>(r.messageCount - listRows);
    r.list.first = static_cast<uint16_t>(r.list.first + listRows);
    if (r.list.first >= last) {
        r.list.first = last;
    }
    r.list.row = static_cast<uint16_t>(listRows - 1);
}

void selectPosition(Reader& r, uint16_t position) {
    const uint16_t listRows = r.config.listRows;
    ListPosition& list = r.list;
    if (position >= r.messageCount) {
        return;
    }
    if (position < list.first || position - list.first >= listRows) {
        // A position outside the window becomes its top row, except near the end, where the window
        // stays full: position 95 of 100 with 10 rows gives first 90 and row 5.
        list.first = std::min<uint16_t>(position, static_cast<uint16_t>(r.messageCount - listRows));
    }
    list.row = static_cast<uint16_t>(position - list.first);
}

void markAllUnread(Reader& r) { std::fill(r.readFlags.begin(), r.readFlags.end(), 0); }

void pageBack(Reader& r) {
    if (r.current() == r.shown.position) {
        r.pane.top = clampedDecrease(r.pane.top, r.pageStep());
    }
}

void lineBack(Reader& r) {
    if (r.current() != r.shown.position) {
        r.pane.top = 0;
    } else if (r.pane.top != 0) {
        --r.pane.top;
    }
}

void lineOn(Reader& r) {
    if (r.current() != r.shown.position) {
        // The highlight has moved to another message, so this key shows that one from its start
        // instead of scrolling.
        r.pane.top = 0;
    } else if (static_cast<uint32_t>(r.pane.top) + windowRest(r) < r.shown.lineTotal) {
        ++r.pane.top;
    }
}

void pageForward(Reader& r) {
    const uint16_t listRows = r.config.listRows;
    if (r.current() != r.shown.position) {
        r.pane.top = 0;
        return;
    }
    uint32_t next = static_cast<uint32_t>(r.pane.top) + r.pageStep();
    r.pane.top = static_cast<uint16_t>(next);
    // Past the 16-bit window of a very long record counts as its end too.
    if (next + 2 > r.shown.lineTotal || next > UINT16_MAX) {
        // Skips read messages, starting with the current one, and stops at an unread one or at the
        // last position. If the current message is itself unread, the highlight stays and its text
        // starts over.
        while (r.readFlags[r.current()] != 0 && r.current() + 1u < r.messageCount) {
            if (r.list.row == listRows - 1) {
                ++r.list.first;
            } else {
                ++r.list.row;
            }
        }
        r.pane.top = 0;
    }
}

void toStart(Reader& r) { r.pane.top = 0; }

void toEnd(Reader& r) {
    if (r.current() == r.shown.position) {
        uint16_t last = static_cast<uint16_t>(r.shown.lineTotal - windowRest(r));
        // A text shorter than the pane wraps: 5 - 9 gives 65532, which becomes 0.
        r.pane.top = last > kBelowZero ? 0 : last;
        // Set here because the table row for this key asks for no redraw; when another message is
        // selected, nothing changes.
        r.pane.redraw = true;
    }
}

void markAndMove(Reader& r, uint8_t key) {
    // The flag must be set before the move, which changes what current() returns.
    r.readFlags[r.current()] = (key == 'D' || key == 'd') ? 1 : 0;
    if (key == 'd' || key == 'u') {
        moveDown(r);
    } else {
        moveUp(r);
    }
    r.pane.top = 0;
}

void markAllRead(Reader& r) {
    if (askYesNo(r, "Are you sure to mark all as read: ")) {
        std::fill(r.readFlags.begin(), r.readFlags.end(), 1);
    }
}

void selectByNumber(Reader& r, uint8_t digit) {
    std::string answer;
    // The digit that opened the question is already the start of the answer, so the user types
    // only the rest.
    if (askQuestion(r, {"Message number: ", std::string(1, static_cast<char>(digit)), 5, false}, answer) != 1) {
        return;
    }
    std::optional<unsigned> number = messageNumberOf(answer);
    if (!number) {
        tell(r, "Not a message number: " + answer);
        return;
    }
    // The search starts at the highlighted message, so where several carry the same number, the
    // first one from there on is taken. A failed search leaves highlight and pane as they were.
    std::optional<uint16_t> position = positionOfNumber(r, r.current(), *number);
    if (!position) {
        tell(r, "Not found: message " + answer);
        return;
    }
    selectPosition(r, *position);
    r.pane.top = 0;
}

}  // namespace novu
