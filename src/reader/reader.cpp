#include "reader/reader.h"

#include <cstdio>

#include "frame/startup_fault.h"
#include "reader/navigation.h"
#include "reader/read_marks.h"
#include "reader/screen.h"
#include "term/posix_console.h"

namespace novu {

Reader::Reader(Console& c, const Config& cfg, std::string name, uint16_t count)
    : console(c),
      config(cfg),
      grabName(std::move(name)),
      messageCount(count),
      grab(grabName + ".hg"),
      rowOffsets(cfg.listRows, 0) {}

Reader::~Reader() {
    if (index != nullptr) {
        std::fclose(index);
    }
}

int runReader(Console& console, const Config& config, const std::string& grabName,
              uint16_t messageCount) {
    const std::string indexName = grabName + ".idx";
    setSignalCleanupFile(indexName);

    Reader reader(console, config, grabName, messageCount);
    reader.readFlags = loadReadFlags(grabName, messageCount);
    if (reader.grab.isOpen()) {
        reader.index = std::fopen(indexName.c_str(), "rb");
    }
    if (reader.index == nullptr) {
        const std::string missing = reader.grab.isOpen() ? indexName : grabName + ".hg";
        abandonReader(reader);
        throw StartupFault(8, "\nCannot open " + missing + "!\n");
    }
    console.write("\x1b[2J");

    try {
        while (reader.quitKey == 0) {
            displayPass(reader);
            executeKey(reader, console.readRawKey());
        }
    } catch (const EndOfInput&) {
        abandonReader(reader);
        return 1;
    }
    return finishReader(reader);
}

}  // namespace novu
