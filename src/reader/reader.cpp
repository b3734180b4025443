#include "reader/reader.h"

#include "frame/screen_safe.h"
#include "frame/startup_fault.h"
#include "frame/terminal_sequences.h"
#include "reader/command_table.h"
#include "reader/draw.h"
#include "reader/read_marks.h"

namespace novu {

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
    if (!r.bottom.notice.empty()) {
        r.bottom.notice.clear();  // it was read: the key acts as usual
        r.bottom.stale = true;
    }
    executeKey(r, key);
}

int runReader(Console& console, const Config& config, RunIndex& index, const std::string& grabName,
              uint16_t messageCount, bool unlistedRecords, std::vector<WrittenReply>* written) {
    Reader reader(console, config, grabName, messageCount);
    // The replies written go to the caller on every way out, to be bound.
    struct HandOver {
        Reader& reader;
        std::vector<WrittenReply>* to;
        ~HandOver() {
            if (to != nullptr) *to = std::move(reader.written);
        }
    } handOver{reader, written};
    const PacketNames& names = reader.files.names;
    reader.readFlags = loadReadFlags(names.readMarks, messageCount);
    reader.files.unlistedRecords = unlistedRecords;
    if (!reader.files.open()) {
        const std::string missing = reader.files.grab.isOpen() ? names.index : names.grab;
        abandonReader(reader, index);
        throw StartupFault(8, "\nCannot open " + screenSafe(missing) + "!\n");
    }
    takeScreenSize(reader);
    console.write(seq::kClearScreen);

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
        abandonReader(reader, index);
        return 1;
    }
    return finishReader(reader, index);
}

}  // namespace novu
