#include "app/run_modes.h"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "archive/archive_add.h"
#include "archive/archive_search.h"
#include "frame/config.h"
#include "frame/startup_fault.h"
#include "packet/index_builder.h"
#include "packet/packet_locks.h"
#include "packet/packet_names.h"
#include "packet/reply_packet.h"
#include "qwk/qwk_session.h"
#include "reader/reader.h"
#include "reader/run_index.h"
#include "term/charset.h"
#include "term/posix_console.h"
#include "term/signal_policy.h"

namespace novu {

namespace {

// The grab file added to the archive on a thread beside the reader: opened
// once its index is built, so that the first screen waits for nothing of
// it, and the very file read is added even when the reader deletes it at
// its end. The program's signals stay with the main thread.
class ArchivingBeside {
public:
    explicit ArchivingBeside(const std::string& grabName) : pending_(grabName) {
        SignalsHeld held;
        try {
            thread_ = std::thread([this] {
                pthread_setname_np(pthread_self(), "archive");
                result_ = pending_.add();
            });
        } catch (const std::system_error&) {
            // No thread to be had: added when the reader has ended.
        }
    }
    ~ArchivingBeside() {
        if (thread_.joinable()) thread_.join();
    }
    ArchivingBeside(const ArchivingBeside&) = delete;
    ArchivingBeside& operator=(const ArchivingBeside&) = delete;

    // Waits for the archive; what to say after the farewell ("" when it went well).
    std::string finish() {
        if (thread_.joinable()) {
            thread_.join();
        } else {
            result_ = pending_.add();
        }
        return result_.ok() ? "" : result_.failure + "\n";
    }

private:
    archive::PendingAdd pending_;
    archive::PacketArchived result_;
    std::thread thread_;
};

// The reader on <grabName>.hg with a configuration already read, under the
// caller's SignalGuard; the grab file archived beside it. afterwards gets
// what is to be said after the farewell.
int readGrabFile(const Config& config, const std::string& grabName, std::string& afterwards) {
    const PacketNames names(grabName);
    // One reader per grab file: a second one would rebuild the index and
    // write the marks of the first.
    HeldLock grabLock;
    if (lockGrabFile(names.grab, grabLock) == Locking::kBusy) {
        throw StartupFault(8, "\n" + names.grab + " is in use!\n");
    }
    // From the index build on, a terminating signal or an exception
    // removes the index (and the console gives the terminal back).
    RunIndex index(names.index);
    bool unlisted = false;
    uint16_t messageCount = buildIndex(grabName, config, ScanMethod::kAny, &unlisted);
    ArchivingBeside archiving(grabName);
    int status = 0;
    {
        PosixConsole console;
        status = runReader(console, config, index, grabName, messageCount, unlisted);
    }
    // The terminal is given back before waiting for the archive.
    afterwards += archiving.finish();
    return status;
}

}  // namespace

// Each run mode under a SignalGuard: a write past the file-size limit fails
// like any other, and an ending signal removes the temporary files of the
// writes under way (the import's too) and the index.
int readingMode(const std::string& grabName, std::string& afterwards) {
    Config config = readConfig();
    SignalGuard guard;
    return readGrabFile(config, grabName, afterwards);
}

int qwkMode(const std::string& packet, std::string& afterwards) {
    Config config = readConfig();
    SignalGuard guard;
    qwk::SessionStart start = qwk::openQwkPacket(packet);
    // The reader cleared the screen: what the import found, a failure of
    // the archive and the REP written for the upload are said after the
    // farewell.
    afterwards = start.note;
    int status = readGrabFile(config, start.grabName, afterwards);
    afterwards += qwk::finishQwkSession(start.grabName);
    return status;
}

int searchMode(const std::vector<std::string>& words, std::string& afterwards) {
    Config config = readConfig();
    SignalGuard guard;
    std::string typed;
    for (const std::string& w : words) typed += (typed.empty() ? "" : " ") + w;
    archive::SearchResults results = archive::searchArchive(ScreenCharset(localeCodeset()).typedAsUtf8(typed),
                                                            archive::kDefaultResults, archive::HitHeaders::kLeft);
    if (!results.ok()) throw StartupFault(1, "\n" + results.failure + "\n");
    if (results.hits.empty()) {
        afterwards = "\nNo message matches.\n";
        return 0;
    }
    archive::ResultsWritten written = archive::writeSearchResults(results, kSearchResults);
    if (!written.ok()) throw StartupFault(1, "\n" + written.failure + "\n");
    return readGrabFile(config, kSearchResults, afterwards);
}

int recountMode(const std::string& grabName) {
    readConfig();
    SignalGuard guard;
    recountReplies(grabName);
    return 0;
}

}  // namespace novu
