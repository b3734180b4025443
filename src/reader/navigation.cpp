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

void listHome(Reader& r) {
    r.first = 0;
    r.row = 0;
}

void listPageUp(Reader& r) {
    r.first = clampedDecrease(r.first, r.config.listRows);
    r.row = 0;
}

void listPageDown(Reader& r) {
    const uint16_t listRows = r.config.listRows;
    uint16_t last = static_cast<uint16_t>(r.messageCount - listRows);
    r.first = static_cast<uint16_t>(r.first + listRows);
    if (r.first >= last) {
        r.first = last;
    }
    r.row = static_cast<uint16_t>(listRows - 1);
}

void markAllUnread(Reader& r) { std::fill(r.readFlags.begin(), r.readFlags.end(), 0); }

void pageBack(Reader& r) {
    if (r.current() == r.shown) {
        r.top = clampedDecrease(r.top, r.pageStep());
    }
}

void lineBack(Reader& r) {
    if (r.current() != r.shown) {
        r.top = 0;
    } else if (r.top != 0) {
        --r.top;
    }
}

void lineOn(Reader& r) {
    if (r.current() != r.shown) {
        r.top = 0;
    } else if (static_cast<uint32_t>(r.top) + windowRest(r) < r.lineTotal) {
        ++r.top;
    }
}

void pageForward(Reader& r) {
    const uint16_t listRows = r.config.listRows;
    if (r.current() != r.shown) {
        r.top = 0;
        return;
    }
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

void toStart(Reader& r) { r.top = 0; }

void toEnd(Reader& r) {
    if (r.current() == r.shown) {
        uint16_t last = static_cast<uint16_t>(r.lineTotal - windowRest(r));
        r.top = last > kBelowZero ? 0 : last;
        r.redraw = true;
    }
}

void markAndMove(Reader& r, uint8_t key) {
    r.readFlags[r.current()] = (key == 'D' || key == 'd') ? 1 : 0;
    if (key == 'd' || key == 'u') {
        moveDown(r);
    } else {
        moveUp(r);
    }
    r.top = 0;
}

void markAllRead(Reader& r) {
    if (askYesNo(r, "Are you sure to mark all as read: ")) {
        std::fill(r.readFlags.begin(), r.readFlags.end(), 1);
    }
}

}  // namespace novu
