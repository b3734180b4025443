#include "reader/reader.h"

#include "frame/screen_safe.h"
#include "frame/startup_fault.h"
#include "reader/command_table.h"
#include "reader/read_marks.h"
#include "reader/refresh.h"
#include "reader/screen.h"

namespace novu {

Reader::Reader(Console& c, const Config& cfg, std::string name, uint16_t count)
    : console(c),
      config(cfg),
      grabName(std::move(name)),
      messageCount(count),
      grab(grabName + ".hg"),
      index(grab.isOpen() ? IndexFile::open(grabName + ".idx") : std::nullopt),
      screenRows(cfg.screenRows != kTerminalRows ? cfg.screenRows : kRowsWithoutTerminal) {}

void takeScreenSize(Reader& r) {
    std::optional<ScreenSize> size = r.console.screenSize();
    if (r.config.screenRows == kTerminalRows) {
        r.screenRows = size ? size->rows : kRowsWithoutTerminal;
    }
    r.screenColumns = size && size->columns < 80 ? size->columns : 80;
    if (r.screenColumns < 2) {
        r.screenColumns = 2;
    }
}

void screenChanged(Reader& r) {
    takeScreenSize(r);
    r.repaint = true;
}

uint16_t redrawBehindQuestion(Reader& r) {
    screenChanged(r);
    drawScreen(r);
    r.redraw = true;  // the bar goes again once the question is answered
    return r.screenRows;
}

void drawScreen(Reader& r) {
    refresh(r);
    TimeOfDay now = r.redraw || r.barStale || r.repaint ? r.console.timeOfDay() : TimeOfDay{};
    r.console.write(displayPass(r, now));
    r.redraw = false;
    r.barStale = false;
    r.repaint = false;
}


void takeKey(Reader& r, uint8_t key) {
    if (r.tooSmall()) {
        // Only the quit command works until the window grows again.
        if (key == 0) {
            r.console.readRawKey();  // the scan code that belongs to it
            return;
        }
        if (key != 'q' && key != 'Q') {
            return;
        }
    }
    if (!r.notice.empty()) {
        r.notice.clear();  // it was read: the key acts as usual
        r.barStale = true;
    }
    executeKey(r, key);
}

int runReader(Console& console, const Config& config, const std::string& grabName, uint16_t messageCount,
              bool unlistedRecords) {
    const std::string indexName = grabName + ".idx";
    console.removeOnSignal(indexName);

    Reader reader(console, config, grabName, messageCount);
    reader.readFlags = loadReadFlags(grabName, messageCount);
    reader.unlistedRecords = unlistedRecords;
    if (!reader.filesOpen()) {
        const std::string missing = reader.grab.isOpen() ? indexName : grabName + ".hg";
        abandonReader(reader);
        throw StartupFault(8, "\nCannot open " + screenSafe(missing) + "!\n");
    }
    takeScreenSize(reader);
    console.write("\x1b[2J");

    try {
        while (reader.quitKey == 0) {
            drawScreen(reader);
            try {
                takeKey(reader, console.readRawKey());
            } catch (const ScreenChanged&) {
                screenChanged(reader);
            }
        }
    } catch (const EndOfInput&) {
        abandonReader(reader);
        return 1;
    }
    return finishReader(reader);
}

}  // namespace novu
