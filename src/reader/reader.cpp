#include "reader/reader.h"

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
      index(grab.isOpen() ? IndexFile::open(grabName + ".idx") : std::nullopt) {}

void drawScreen(Reader& r) {
    refresh(r);
    TimeOfDay now = r.redraw || r.barStale ? r.console.timeOfDay() : TimeOfDay{};
    r.console.write(displayPass(r, now));
    r.redraw = false;
    r.barStale = false;
}

void drawWholeScreen(Reader& r) {
    r.console.write("\x1b[2J");
    if (!r.filesOpen() || !r.message.read) {
        return;  // the end steps: only their question is drawn again
    }
    // The pane as it stands (the shown message and its window), whatever a
    // command in progress has marked for the next pass.
    loadListRows(r);
    const bool pending = r.redraw;
    const bool stale = r.barStale;
    r.redraw = true;
    r.console.write(displayPass(r, r.console.timeOfDay()));
    r.redraw = pending;
    r.barStale = stale;
}

void takeKey(Reader& r, uint8_t key) {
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
        throw StartupFault(8, "\nCannot open " + missing + "!\n");
    }
    console.write("\x1b[2J");
    ScreenPainterScope painter(console, [&reader] { drawWholeScreen(reader); });

    try {
        while (reader.quitKey == 0) {
            drawScreen(reader);
            takeKey(reader, console.readRawKey());
        }
    } catch (const EndOfInput&) {
        abandonReader(reader);
        return 1;
    }
    return finishReader(reader);
}

}  // namespace novu
