#include "app/run_modes.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "app/archiving_beside.h"
#include "archive/archive_search.h"
#include "archive/result_replies.h"
#include "frame/config.h"
#include "frame/startup_fault.h"
#include "packet/board_conferences.h"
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
#include "term/terminal_question.h"

namespace novu {

namespace {

// The reader on <grabName>.hg with a configuration already read, under the
// caller's SignalGuard, the grab file archived beside it; written receives
// the reply packets it wrote, afterwards gets what is to be said after the
// farewell.
int readGrabFile(const Config& config, const std::string& grabName, std::vector<WrittenReply>& written,
                 std::string& afterwards) {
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
    uint16_t messageCount = buildIndex(grabName, config, &unlisted);
    ArchivingBeside archiving(grabName);
    int status = 0;
    {
        PosixConsole console;
        status = runReader(console, config, index, grabName, messageCount, unlisted, &written);
    }
    // The terminal is given back before waiting for the archive.
    afterwards += archiving.finish();
    return status;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace

void sayToUser(const std::string& message) {
    const std::string text = startupText(message);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Each run mode under a SignalGuard: a write past the file-size limit fails
// like any other, and an ending signal removes the temporary files of the
// writes under way (the import's too) and the index.
int readingMode(const std::string& grabName, std::string& afterwards) {
    Config config = readConfig();
    SignalGuard guard;
    // Search results read again: their replies go to the boards they answer.
    std::optional<archive::ResultReplies> results;
    if (holdsSearchResults(grabName)) results.emplace(grabName);
    std::vector<WrittenReply> written;
    int status = readGrabFile(config, grabName, written, afterwards);
    afterwards += results ? results->bind(written) : qwk::finishReading(grabName, written);
    return status;
}

int qwkMode(const std::string& packet, std::string& afterwards) {
    Config config = readConfig();
    SignalGuard guard;
    qwk::SessionStart start = qwk::openQwkPacket(packet);
    // Whether the last REP was uploaded is asked before the reader starts:
    // the replies it held go out again otherwise.
    const std::string marked = joined(
        qwk::settleUploads(start.grabName, start.board, start.questions, askOnTerminal, sayToUser));
    // The reader cleared the screen: what the import found, a failure of
    // the archive and the REP written for the upload are said after the
    // farewell.
    afterwards = start.note + marked;
    std::vector<WrittenReply> written;
    int status = readGrabFile(config, start.grabName, written, afterwards);
    afterwards += qwk::finishQwkSession(start.grabName, written);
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
    // Each reply goes to the board of the message it answers.
    archive::ResultReplies bound(kSearchResults);
    std::vector<WrittenReply> replies;
    int status = readGrabFile(config, kSearchResults, replies, afterwards);
    afterwards += bound.bind(replies);
    return status;
}

int recountMode(const std::string& grabName) {
    readConfig();
    SignalGuard guard;
    recountReplies(grabName);
    return 0;
}

}  // namespace novu
