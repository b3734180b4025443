#include "reader/read_marks.h"

#include <cstdio>

#include "frame/atomic_file.h"
#include "frame/strings.h"
#include "reader/questions.h"
#include "term/line_editor.h"

namespace novu {

namespace {

void closePacketFiles(Reader& r) {
    r.index.reset();
    r.grab.close();
}

void removeIndex(Reader& r) {
    std::remove((r.grabName + ".idx").c_str());
    r.console.removeOnSignal("");
}

}  // namespace

std::vector<uint8_t> loadReadFlags(const std::string& grabName, uint16_t messageCount) {
    std::vector<uint8_t> flags(messageCount, 0);
    bool loaded = false;
    if (std::FILE* file = std::fopen((grabName + ".rdx").c_str(), "rb")) {
        loaded = std::fread(flags.data(), 1, flags.size(), file) == flags.size();
        std::fclose(file);
    }
    if (!loaded) {
        std::fill(flags.begin(), flags.end(), 0);
        if (!flags.empty()) {
            flags[0] = 1;
        }
    }
    return flags;
}

bool saveReadFlags(const std::string& grabName, const std::vector<uint8_t>& flags) {
    return writeFileAtomically(grabName + ".rdx", flags.data(), flags.size());
}

void quitCommand(Reader& r, uint8_t key) {
    r.redraw = true;
    r.markRead();
    if (askYesNo(r, "Are you sure to quit: ")) {
        r.quitKey = key;
    }
}

int finishReader(Reader& r) {
    closePacketFiles(r);
    removeIndex(r);
    int result = 1;

    std::string answer;
    int answered = 0;
    try {
        answered = askLastQuestion(r, {"Keep grab-file: ", "Yes", 10, true, true}, answer);
    } catch (const EndOfInput&) {
        answered = 0;  // the input ended: as Escape, the grab file stays
    }
    bool marksFailed = false;
    if (answered == 1 && strPos(answer.c_str(), "YES") != 1) {
        std::remove((r.grabName + ".hg").c_str());
        if (r.quitKey == 'q') {
            std::remove((r.grabName + ".rdx").c_str());
        }
        result = 0;
    } else if (r.quitKey == 'q') {
        marksFailed = !saveReadFlags(r.grabName, r.readFlags);
    }
    r.console.write("\x1b[2J\nThank you for using NOVU!\n\n");
    if (marksFailed) {
        r.console.write("Read marks could not be saved!\n");
    }
    r.console.flush();
    return result;
}

void abandonReader(Reader& r) {
    closePacketFiles(r);
    removeIndex(r);
}

}  // namespace novu
