/*
 * Keeps the screen size current and writes each display pass, with the redraw, stale and repaint
 * flags in Reader recording what is still to be drawn.
 */
#include "reader/draw.h"

#include "reader/refresh.h"
#include "reader/screen.h"

namespace novu {

void takeScreenSize(Reader& r) {
    std::optional<ScreenSize> size = r.console.screenSize();
    if (r.config.screenRows == kTerminalRows) {
        r.screen.rows = size ? size->rows : kRowsWithoutTerminal;
    }
    // At most 80 columns are used: 132 gives 80, 60 stays 60, and an unknown size gives 80.
    r.screen.columns = size && size->columns < 80 ? size->columns : 80;
    if (r.screen.columns < 2) {
        r.screen.columns = 2;
    }
}

void screenChanged(Reader& r) {
    takeScreenSize(r);
    r.screen.repaint = true;
}

uint16_t redrawBehindQuestion(Reader& r) {
    screenChanged(r);
    drawScreen(r);
    r.pane.redraw = true;  // the bar goes again once the question is answered
    return r.screen.rows;
}

void drawScreen(Reader& r) {
    refresh(r);
    const bool timeShown = r.pane.redraw || r.bottom.stale || r.screen.repaint;
    TimeOfDay now = timeShown ? r.console.timeOfDay() : TimeOfDay{};
    r.console.writeScreen(displayPass(r, now));
    // The flags are cleared only after the write, so a pass that throws leaves them set for the
    // next one.
    r.pane.redraw = false;
    r.bottom.stale = false;
    r.screen.repaint = false;
}

}  // namespace novu
