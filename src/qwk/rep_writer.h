// REP reply packets: BBSID.MSG built from the reply packets of a grab name
// (<prefix><n>.zid and .zms) through its NAME.qwkmap, in a ZIP archive
// BBSID.REP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qwk/qwk_fields.h"
#include "qwk/qwk_map.h"

namespace novu::qwk {

// One reply as BBSID.MSG holds it.
struct RepMessage {
    uint16_t conference = 0;  // the board's number
    bool isPrivate = false;
    std::string to, from, subject;  // code page 437
    uint32_t reference = 0;         // the board's number of the message answered, 0 for none
    QwkDate date;
    std::vector<std::string> lines;  // code page 437, without line ends
};

// The bytes of BBSID.MSG: block 0 the ID and blanks, then per reply a header
// block (conference number in bytes 1..7 and 123..124, block count, 0xE1)
// and its text, each line ended by 0xE3, blank-padded to whole blocks. With
// qwke, To, From and Subject longer than 25 characters go into kludge lines
// at the top of the text too.
std::string encodeMsgFile(const std::string& bbsId, const std::vector<RepMessage>& replies, bool qwke);

// The conference a reply's conference answer names (as the reader stores
// it: upper case, cut at the first blank): the whole name of one
// conference, the number of one, or the first word of exactly one name.
// A QwkError naming the reply packet and the candidates otherwise.
const MapConference& findConference(const QwkMap& map, const std::string& answer, const std::string& replyName);

struct ExportedReply {
    std::string headerFile;  // GEN1.zid
    uint16_t conference = 0;
    std::string conferenceName;
    std::string to;
    std::string subject;
};

struct ExportResult {
    std::string repPath;
    std::vector<ExportedReply> replies;
};

// Writes outPath ("" for BBSID.REP) from every reply packet of the grab
// name's prefix, in reply number order, through NAME.qwkmap; the reply
// packets stay. A QwkError, with nothing written, when there is no reply
// packet or one of them cannot be exported.
ExportResult exportReplies(const std::string& grabName, const std::string& outPath);

// Summary lines: one per reply, then "2 replies written to GENBBS.REP."
std::vector<std::string> exportSummary(const ExportResult& result);

}  // namespace novu::qwk
