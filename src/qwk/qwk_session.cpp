/*
 * Carries a reading session from QWK packet to REP. At the start the packet's board ID and
 * fingerprint decide between reusing the grab file on disk and importing anew; import failures
 * become a StartupFault with an exit status. After the reader, replies are bound first and
 * exported second, and errors there become text to print, since the reading is already done.
 */
#include "qwk/qwk_session.h"

#include <sys/stat.h>

#include "frame/startup_fault.h"
#include "packet/reply_packet.h"
#include "qwk/qwk_error.h"
#include "qwk/qwk_fields.h"
#include "qwk/qwk_import.h"
#include "qwk/qwk_map.h"
#include "qwk/rep_writer.h"

namespace novu::qwk {

namespace {

bool isFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Whether NAME.hg was made from the packet of that fingerprint.
bool holdsPacket(const std::string& name, const std::string& fingerprint) {
    // A matching map alone is not enough: with the grab file gone, the packet has to be imported
    // again.
    if (!isFile(name + ".hg")) return false;
    try {
        return readQwkMap(name + ".qwkmap").fingerprint == fingerprint;
    } catch (const QwkError&) {
        // A map that cannot be read counts as no match, which leads to a fresh import.
        return false;
    }
}

std::string lines(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& line : list) text += line + "\n";
    return text;
}

}  // namespace

bool namesQwkPacket(const std::string& argument) {
    std::string path = argument;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // "mail/board.qwk/" gives the base "board.qwk", which passes; a bare ".qwk" has only 4
    // characters and does not.
    return base.size() > 4 && upperAscii(base.substr(base.size() - 4)) == ".QWK";
}

SessionStart openQwkPacket(const std::string& argument) {
    SessionStart start;
    try {
        Packet packet(argument);
        ImportOptions options;
        options.fingerprint = packet.fingerprint();
        std::string id = packetBbsId(packet.read([](const std::string& name) { return name == "CONTROL.DAT"; }));
        // An empty ID names no grab file to look for, so it goes on to the import.
        if (!id.empty() && holdsPacket(id, options.fingerprint)) {
            start.grabName = id;
            start.board = id;
            return start;
        }
        ImportResult result = importPacket(packet, options);
        start.grabName = result.grabName;
        start.board = result.conversion.map.bbsId;
        start.imported = true;
        start.note = importSummary(result) + "\n" + importProblems(result) + "\n";
        if (std::optional<int64_t> time = packetTime(argument)) start.questions = uploadQuestions(start.board, *time);
        return start;
    } catch (const GrabInUse& e) {
        throw StartupFault(8, "\n" + e.grabName + ".hg is in use!\n");
    } catch (const QwkError& e) {
        throw StartupFault(1, std::string("\n") + e.what() + "\n");
    }
}

std::string finishReading(const std::string& grabName, const std::vector<WrittenReply>& written) {
    try {
        return lines(bindWrittenReplies(grabName, written));
    } catch (const std::exception& e) {
        return noneBoundBecause(e.what()) + "\n";
    }
}

std::string finishQwkSession(const std::string& grabName, const std::vector<WrittenReply>& written) {
    std::string text = finishReading(grabName, written);
    try {
        // Without this check exportReplies would throw NothingToExport when no reply waits, after
        // removing a REP file already there.
        if (!hasRepliesToExport(grabName)) return text;
        return text + lines(exportSummary(exportReplies(grabName, "")));
    } catch (const std::exception& e) {
        return text + "No REP packet written: " + e.what() + "\n";
    }
}

}  // namespace novu::qwk
