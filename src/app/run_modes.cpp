#include "app/run_modes.h"

#include "frame/config.h"
#include "frame/startup_fault.h"
#include "packet/index_builder.h"
#include "packet/packet_locks.h"
#include "packet/packet_names.h"
#include "packet/reply_packet.h"
#include "qwk/qwk_session.h"
#include "reader/reader.h"
#include "reader/run_index.h"
#include "term/posix_console.h"

namespace novu {

namespace {

// The reader on <grabName>.hg with a configuration already read.
int readGrabFile(const Config& config, const std::string& grabName) {
    const PacketNames names(grabName);
    // One reader per grab file: a second one would rebuild the index and
    // write the marks of the first.
    HeldLock grabLock;
    if (lockGrabFile(names.grab, grabLock) == Locking::kBusy) {
        throw StartupFault(8, "\n" + names.grab + " is in use!\n");
    }
    // From the index build on, a terminating signal or an exception
    // removes the index (and the console gives the terminal back).
    guardAgainstSignals();
    RunIndex index(names.index);
    bool unlisted = false;
    uint16_t messageCount = buildIndex(grabName, config, ScanMethod::kAny, &unlisted);
    PosixConsole console;
    return runReader(console, config, index, grabName, messageCount, unlisted);
}

}  // namespace

int readingMode(const std::string& grabName) {
    return readGrabFile(readConfig(), grabName);
}

int qwkMode(const std::string& packet, std::string& afterwards) {
    Config config = readConfig();
    qwk::SessionStart start = qwk::openQwkPacket(packet);
    int status = readGrabFile(config, start.grabName);
    // The reader cleared the screen: what the import found and the REP
    // written for the upload are said after the farewell.
    afterwards = start.note + qwk::finishQwkSession(start.grabName);
    return status;
}

int recountMode(const std::string& grabName) {
    readConfig();
    recountReplies(grabName);
    return 0;
}

}  // namespace novu
