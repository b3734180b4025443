#include "reader/navigation.h"

#include <algorithm>

#include "reader/questions.h"
#include "term/line_editor.h"

namespace novu {

namespace {

// A decreased position above 65000 counts as below zero.
constexpr uint16_t kBelowZero = 65000;

uint16_t clampedDecrease(uint16_t value, uint16_t step) {
    uint16_t result = static_cast<uint16_t>(value - step);
    return result > kBelowZero ? 0 : result;
}

// screenRows - listRows - 3: the pane lines after the window's first one.
uint16_t windowRest(const Reader& r) { return static_cast<uint16_t>(r.paneRows() - 1); }

}  // namespace

void moveDown(Reader& r) {
    const uint16_t listRows = r.config.listRows;
    ListPosition& list = r.list;
    ++list.row;
    if (list.row == listRows) {
        list.row = static_cast<uint16_t>(listRows - 1);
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

void listPageUp(Reader& r) {
    r.list.first = clampedDecrease(r.list.first, r.config.listRows);
    r.list.row = 0;
}

void listPageDown(Reader& r) {
    const uint16_t listRows = r.config.listRows;
    uint16_t last = static_cast<uint16_t>(r.messageCount - listRows);
    r.list.first = static_cast<uint16_t>(r.list.first + listRows);
    if (r.list.first >= last) {
        r.list.first = last;
    }
    r.list.row = static_cast<uint16_t>(listRows - 1);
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
        r.pane.top = last > kBelowZero ? 0 : last;
        r.pane.redraw = true;
    }
}

void markAndMove(Reader& r, uint8_t key) {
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

}  // namespace novu
