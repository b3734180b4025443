#include "app/run_modes.h"

#include "frame/config.h"
#include "frame/format.h"
#include "frame/startup_fault.h"
#include "packet/index_builder.h"
#include "packet/packet_locks.h"
#include "packet/reply_packet.h"
#include "reader/reader.h"
#include "term/posix_console.h"

namespace novu {

int readingMode(const std::string& grabName) {
    Config config = readConfig();
    // One reader per grab file: a second one would rebuild the index and
    // write the marks of the first.
    HeldLock grabLock;
    if (lockGrabFile(strFormat("%s.hg", grabName.c_str()), grabLock) == Locking::kBusy) {
        throw StartupFault(8, strFormat("\n%s.hg is in use!\n", grabName.c_str()));
    }
    uint16_t messageCount = buildIndex(grabName, config);
    PosixConsole console;
    return runReader(console, config, grabName, messageCount);
}

int recountMode(const std::string& grabName) {
    readConfig();
    recountReplies(grabName);
    return 0;
}

}  // namespace novu
