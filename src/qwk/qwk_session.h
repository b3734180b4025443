// `novu PACKET.QWK`: what the entry calls around the reader when its
// argument names a QWK packet.
//
//   if (qwk::namesQwkPacket(arg)) {
//       qwk::SessionStart start = qwk::openQwkPacket(arg);   // may throw StartupFault
//       status = <read start.grabName as `novu NAME` does>;
//       print(start.note);                                   // after the farewell
//       print(qwk::finishQwkSession(start.grabName));
//   }
#pragma once

#include <string>

namespace novu::qwk {

// Whether a command-line argument names a QWK packet: it ends in ".qwk",
// in any letter case (a directory of unpacked files so named too).
bool namesQwkPacket(const std::string& argument);

struct SessionStart {
    std::string grabName;  // the board's ID: read NAME.hg
    bool imported = false; // false: NAME.hg already held this packet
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

// After the reader has ended: when reply packets of NAME's prefix exist,
// writes BBSID.REP from them as `grabtool export NAME` does and returns the
// line to print after the farewell ("3 replies written to GENBBS.REP.\n",
// or why none was written); "" when there is no reply packet. Never throws.
std::string finishQwkSession(const std::string& grabName);

}  // namespace novu::qwk
