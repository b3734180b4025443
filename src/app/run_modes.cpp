#include "app/run_modes.h"

#include <cstdio>

#include "frame/config.h"
#include "frame/format.h"
#include "frame/startup_fault.h"
#include "packet/index_builder.h"
#include "packet/packet_locks.h"
#include "packet/reply_packet.h"
#include "qwk/qwk_session.h"
#include "reader/reader.h"
#include "term/posix_console.h"

namespace novu {

namespace {

// The reader on <grabName>.hg with a configuration already read.
int readGrabFile(const Config& config, const std::string& grabName) {
    // One reader per grab file: a second one would rebuild the index and
    // write the marks of the first.
    HeldLock grabLock;
    if (lockGrabFile(strFormat("%s.hg", grabName.c_str()), grabLock) == Locking::kBusy) {
        throw StartupFault(8, strFormat("\n%s.hg is in use!\n", grabName.c_str()));
    }
    // From the index build on, a terminating signal or an exception
    // removes the index (and the console gives the terminal back).
    const std::string indexName = strFormat("%s.idx", grabName.c_str());
    guardAgainstSignals();
    removeFileOnSignal(indexName);
    try {
        bool unlisted = false;
        uint16_t messageCount = buildIndex(grabName, config, &unlisted);
        PosixConsole console;
        return runReader(console, config, grabName, messageCount, unlisted);
    } catch (const StartupFault&) {
        throw;  // said and cleaned up where it was found
    } catch (...) {
        std::remove(indexName.c_str());
        throw;
    }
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
