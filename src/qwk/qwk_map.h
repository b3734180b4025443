// NAME.qwkmap: what an import keeps for the way back. A text file of
// lines "keyword values":
//
//   novu-qwkmap 1
//   packet FINGERPRINT FILE         which packet NAME.hg was made from
//   bbs BBSID                       board ID (CONTROL.DAT line 5)
//   user NAME                       the user the packet is for (line 7)
//   qwke 0|1                        whether the packet was QWKE (TOREADER.EXT)
//   headers 0|1                     whether it carried HEADERS.DAT (a missing
//                                   line: 0)
//   utf8 1                          the packet held UTF-8 messages (no line:
//                                   none)
//   conference QWK GRAB NAME        board's conference number, the number in
//                                   the grab file, the board's whole name
//   message GRAB NUMBER ORIGINAL P [ID]
//                                   per message: grab conference number,
//                                   grab message number, the board's message
//                                   number, 1 when private, and its
//                                   Message-ID when HEADERS.DAT gave one
//
// Names are code page 437 bytes as the board wrote them. The first line,
// the bbs line, the utf8 line and the conference lines are written and read
// by packet/board_conferences.h, which the reader reads them with. Maps of
// earlier versions lack the utf8 line and the IDs and read as of a board
// that sent neither; earlier versions pass over both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "packet/board_conferences.h"

namespace novu::qwk {

using MapConference = BoardConference;

struct MapMessage {
    uint16_t grabConference = 0;
    uint16_t grabNumber = 0;
    uint32_t qwkNumber = 0;
    bool isPrivate = false;
};

struct QwkMap {
    std::string fingerprint;
    std::string packetFile;
    std::string bbsId;
    std::string userName;
    bool qwke = false;
    bool headers = false;
    bool utf8 = false;  // the board sent UTF-8 messages
    std::vector<MapConference> conferences;
    std::vector<MapMessage> messages;
    // The Message-ID of each message, by its place in messages ("" for
    // none); empty when the board gave none.
    std::vector<std::string> messageIds;
};

// The Message-ID of messages[index], "" for none.
const std::string& messageIdOf(const QwkMap& map, std::size_t index);

std::string formatQwkMap(const QwkMap& map);

// Parses a map; a QwkError naming label and the line when it is not one.
QwkMap parseQwkMap(std::string_view text, const std::string& label);

// Reads and parses NAME.qwkmap; QwkError when it is missing or damaged.
QwkMap readQwkMap(const std::string& path);

// The conference a reply's conference answer names (as the reader stores
// it: upper case, cut at the first blank), by chooseConference. A QwkError
// naming the reply packet and the candidates when it names none or several.
const MapConference& findConference(const QwkMap& map, const std::string& answer, const std::string& replyName);

}  // namespace novu::qwk
