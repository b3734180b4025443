#include "reader/read_marks.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "frame/atomic_file.h"
#include "frame/file_open.h"
#include "frame/strings.h"
#include "frame/terminal_sequences.h"
#include "reader/questions.h"
#include "term/line_editor.h"

namespace novu {

namespace {

// The packet files closed, then the index removed.
void closePacketFiles(Reader& r, RunIndex& index) {
    r.files.index.reset();
    r.files.grab.close();
    index.remove();
}

}  // namespace

std::string whyGrabFileStays(const Reader& r, bool deleteAsked) {
    const std::string& name = r.files.names.grab;
    if (r.files.unlistedRecords) {
        return name + " holds messages that could not be listed; it was kept.\n";
    }
    // Deleted only when it is still the very file read: not one that came
    // in its place, nor one that grew or was written meanwhile.
    if (deleteAsked && (!r.files.grabRead || identityAt(name) != r.files.grabRead)) {
        return name + " changed while it was read; it was kept.\n";
    }
    return "";
}

std::vector<uint8_t> loadReadFlags(const std::string& marksName, uint16_t messageCount) {
    std::vector<uint8_t> flags(messageCount, 0);
    bool loaded = false;
    // Anything but a regular file (a named pipe that would never answer)
    // counts as no read marks.
    int fd = openRegularForReading(marksName);
    if (fd >= 0) {
        std::size_t got = 0;
        while (got < flags.size()) {
            ssize_t n = ::read(fd, flags.data() + got, flags.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        loaded = got == flags.size();
        ::close(fd);
    }
    if (!loaded) {
        std::fill(flags.begin(), flags.end(), 0);
        if (!flags.empty()) {
            flags[0] = 1;
        }
    }
    return flags;
}

bool saveReadFlags(const std::string& name, const std::vector<uint8_t>& flags) {
    // The new file keeps the permissions of the one it replaces. Marks that
    // replace earlier ones reach the disk before the rename, so that a crash
    // never leaves neither; a packet's first marks are left to the system's
    // writeback, since a crash can then at worst lose them (an empty or
    // missing file reads as no marks) and quitting need not wait for the disk.
    return writeFileAtomically(name, flags.data(), flags.size(), permissionsOf(name), DiskFlush::kWhenReplacing);
}

void quitCommand(Reader& r, uint8_t key) {
    r.pane.redraw = true;
    r.markRead();
    if (askYesNo(r, "Are you sure to quit: ")) {
        r.quitKey = key == 'Q' ? 'Q' : 'q';  // Ctrl-C quits as q does
    }
}

int finishReader(Reader& r, RunIndex& index) {
    closePacketFiles(r, index);
    int result = 1;

    std::string answer;
    int answered = 0;
    try {
        answered = askLastQuestion(r, {"Keep grab-file: ", "Yes", 10, true, true}, answer);
    } catch (const EndOfInput&) {
        answered = 0;  // the input ended: as Escape, the grab file stays
    }
    bool marksFailed = false;
    const bool deleteAsked = answered == 1 && strPos(answer.c_str(), "YES") != 1;
    const std::string kept = whyGrabFileStays(r, deleteAsked);
    if (deleteAsked && kept.empty()) {
        std::remove(r.files.names.grab.c_str());
        if (r.quitKey == 'q') {
            std::remove(r.files.names.readMarks.c_str());
        }
        result = 0;
    } else if (r.quitKey == 'q') {
        marksFailed = !saveReadFlags(r.files.names.readMarks, r.readFlags);
    }
    r.console.write(std::string(seq::kClearScreen) + "\nThank you for using NOVU!\n\n");
    if (!kept.empty()) {
        r.console.write(kept);
    }
    if (marksFailed) {
        r.console.write("Read marks could not be saved!\n");
    }
    r.console.flush();
    return result;
}

void abandonReader(Reader& r, RunIndex& index) { closePacketFiles(r, index); }

}  // namespace novu
