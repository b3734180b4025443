// `novu PACKET.QWK`: what the entry calls around the reader when its
// argument names a QWK packet.
//
//   if (qwk::namesQwkPacket(arg)) {
//       qwk::SessionStart start = qwk::openQwkPacket(arg);   // may throw StartupFault
//       note = qwk::settleUploads(start.grabName, start.board, start.questions, ask, say);
//                                                             // on the terminal, before the reader
//       status = <read start.grabName as `novu NAME` does, noting the replies written>;
//       print(start.note);                                   // after the farewell
//       print(qwk::finishQwkSession(start.grabName, written));
//   }
#pragma once

#include <string>
#include <vector>

#include "packet/reply_packet.h"
#include "qwk/outbox.h"

namespace novu::qwk {

// Whether a command-line argument names a QWK packet: it ends in ".qwk",
// in any letter case (a directory of unpacked files so named too).
bool namesQwkPacket(const std::string& argument);

struct SessionStart {
    std::string grabName;  // the board's ID: read NAME.hg
    std::string board;     // the board's ID as the packet gives it
    bool imported = false; // false: NAME.hg already held this packet
    // Replies that went out in a REP older than the packet imported: was it
    // uploaded? (None when nothing was imported.)
    std::vector<UploadQuestion> questions;
    std::string note;      // the import's two summary lines ("" when not imported); the
                           // reader clears the screen, so they are best printed after
                           // the farewell, before the REP line
};

// Imports the packet into NAME.hg and NAME.qwkmap in the current directory,
// NAME being the board's ID, as `grabtool import PACKET` does, unless
// NAME.hg exists and NAME.qwkmap records this very packet (the same
// fingerprint of its bytes). Throws StartupFault (status 1, with a message
// ending in a line feed) when the packet cannot be read.
SessionStart openQwkPacket(const std::string& argument);

// After the reader has ended: binds the replies it wrote to the board, and
// when the board has replies waiting, writes BBSID.REP from them as
// `grabtool export NAME` does. Returns what to print after the farewell
// (the export's listing, or why no REP was written); "" when there is no
// reply. Never throws.
std::string finishQwkSession(const std::string& grabName, const std::vector<WrittenReply>& written);

// After a reader on a grab file of a board's packet (`novu NAME`): binds
// the replies it wrote, as the session does. Returns what to print after
// the farewell when some could not be bound; never throws.
std::string finishReading(const std::string& grabName, const std::vector<WrittenReply>& written);

}  // namespace novu::qwk
