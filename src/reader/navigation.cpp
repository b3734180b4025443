#include "reader/navigation.h"

#include <algorithm>

#include "reader/message_actions.h"
#include "reader/read_marks.h"
#include "term/keys.h"
#include "term/line_editor.h"

namespace novu {

namespace {

// A decreased position above 65000 counts as below zero.
constexpr uint16_t kBelowZero = 65000;

uint16_t clampedDecrease(uint16_t value, uint16_t step) {
    uint16_t result = static_cast<uint16_t>(value - step);
    return result > kBelowZero ? 0 : result;
}

void executeExtendedKey(Reader& r, uint8_t scanCode) {
    const uint16_t listRows = r.config.listRows;
    switch (scanCode) {
        case scan::kAltU:
            std::fill(r.readFlags.begin(), r.readFlags.end(), 0);
            break;
        case scan::kHome:
            r.first = 0;
            r.row = 0;
            break;
        case scan::kUp:
            moveUp(r);
            break;
        case scan::kPageUp:
            r.first = clampedDecrease(r.first, listRows);
            r.row = 0;
            break;
        case scan::kDown:
            moveDown(r);
            break;
        case scan::kPageDown: {
            uint16_t last = static_cast<uint16_t>(r.messageCount - listRows);
            r.first = static_cast<uint16_t>(r.first + listRows);
            if (r.first >= last) {
                r.first = last;
            }
            r.row = static_cast<uint16_t>(listRows - 1);
            break;
        }
        default:
            break;
    }
}

void pageForward(Reader& r) {
    const uint16_t listRows = r.config.listRows;
    if (r.current() != r.shown) {
        r.top = 0;
    } else {
        uint32_t next = static_cast<uint32_t>(r.top) + r.pageStep();
        r.top = static_cast<uint16_t>(next);
        // Past the 16-bit window of a very long record counts as its end too.
        if (next + 2 > r.lineTotal || next > UINT16_MAX) {
            while (r.readFlags[r.current()] != 0 && r.current() + 1u < r.messageCount) {
                if (r.row == listRows - 1) {
                    ++r.first;
                } else {
                    ++r.row;
                }
            }
            r.top = 0;
        }
    }
    r.redraw = true;
    r.markRead();
}

}  // namespace

void moveDown(Reader& r) {
    const uint16_t listRows = r.config.listRows;
    ++r.row;
    if (r.row == listRows) {
        r.row = static_cast<uint16_t>(listRows - 1);
        if (r.first + listRows < r.messageCount) {
            ++r.first;
        }
    }
}

void moveUp(Reader& r) {
    if (r.first == 0 && r.row == 0) {
        return;
    }
    if (r.row != 0) {
        --r.row;
    } else {
        --r.first;
    }
}

void executeKey(Reader& r, uint8_t key) {
    const uint16_t window = static_cast<uint16_t>(r.paneRows() - 1);  // screenRows - listRows - 3
    switch (key) {
        case 0x00:
            executeExtendedKey(r, r.console.readRawKey());
            return;
        case 0x08:  // Backspace: page back
            if (r.current() == r.shown) {
                r.top = clampedDecrease(r.top, r.pageStep());
            }
            break;
        case 0x0A:  // Ctrl-J: one line back
            if (r.current() == r.shown) {
                if (r.top != 0) {
                    --r.top;
                }
            } else {
                r.top = 0;
            }
            break;
        case 0x0D:  // Enter: one line on
            if (r.current() == r.shown) {
                if (static_cast<uint32_t>(r.top) + window < r.lineTotal) {
                    ++r.top;
                }
            } else {
                r.top = 0;
            }
            break;
        case 0x0F:  // Ctrl-O
        case 'o':
            saveMessage(r);
            return;
        case ' ':
            pageForward(r);
            return;
        case '<':
            r.top = 0;
            break;
        case '>':
            if (r.current() == r.shown) {
                uint16_t last = static_cast<uint16_t>(r.lineTotal - window);
                r.top = last > kBelowZero ? 0 : last;
                r.redraw = true;
            }
            return;
        case 'D':  // mark read and move up
        case 'U':  // mark unread and move up
        case 'd':  // mark read and move down
        case 'u':  // mark unread and move down
            r.readFlags[r.current()] = (key == 'D' || key == 'd') ? 1 : 0;
            if (key == 'd' || key == 'u') {
                moveDown(r);
            } else {
                moveUp(r);
            }
            r.markRead();
            r.redraw = true;
            r.top = 0;
            return;
        case 'F':
        case 'f':
            replyMessage(r, key);
            return;
        case 'a':
        case 'p':
            postMessage(r);
            return;
        case 'Q':
        case 'q':
            quitCommand(r, key);
            return;
        case 'c':
            r.redraw = true;
            if (confirm(r.console, r.config.screenRows, "Are you sure to mark all as read: ")) {
                std::fill(r.readFlags.begin(), r.readFlags.end(), 1);
            }
            r.markRead();
            return;
        default:
            return;
    }
    // Backspace, Ctrl-J, Enter and '<' end the same way.
    r.redraw = true;
    r.markRead();
}

}  // namespace novu
