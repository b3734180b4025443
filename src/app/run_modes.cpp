#include "app/run_modes.h"

#include "frame/config.h"
#include "packet/index_builder.h"
#include "packet/reply_packet.h"
#include "reader/reader.h"
#include "term/posix_console.h"

namespace novu {

int readingMode(const std::string& grabName) {
    Config config = readConfig();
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
