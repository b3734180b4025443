// REP reply packets: BBSID.MSG (and HEADERS.DAT where the board takes it)
// built from the pending replies of a board (qwk/outbox.h), in a ZIP
// archive BBSID.REP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qwk/qwk_error.h"
#include "qwk/qwk_fields.h"
#include "qwk/qwk_map.h"

namespace novu::qwk {

// One reply as BBSID.MSG holds it.
struct RepMessage {
    uint16_t conference = 0;  // the board's number
    bool isPrivate = false;
    bool utf8 = false;              // texts in UTF-8, not the code page
    std::string to, from, subject;  // code page 437 (or UTF-8), whole as typed
    uint32_t reference = 0;         // the board's number of the message answered, 0 for none
    std::string inReplyTo;          // the Message-ID of the message answered, "" for none
    QwkDate date;
    std::vector<std::string> lines;  // code page 437 (or UTF-8), without line ends
};

// How a REP carries fields longer than the header's 25 bytes: not at all
// (cut), as QWKE kludge lines at the top of the text (To, Subject), or in
// HEADERS.DAT (To, Subject, Sender). The board's packet tells: a packet
// that carried HEADERS.DAT gets it back, a QWKE packet its kludges.
enum class RepForm { kPlain, kKludges, kHeaders };
RepForm repFormOf(const QwkMap& map);

// The fields of a reply that go out cut to 25 characters in a form, by
// name ("to", "from", "subject").
std::vector<std::string> cutFields(const RepMessage& reply, RepForm form);

struct RepFiles {
    std::string msg;      // BBSID.MSG
    std::string headers;  // HEADERS.DAT, "" when the form has none
};

// BBSID.MSG: block 0 the ID and blanks, then per reply a header block
// (conference number in bytes 1..7 and 123..124, block count, 0xE1) and its
// text, each line ended by 0xE3, blank-padded to whole blocks; with the
// kludge form, To and Subject longer than 25 characters as kludge lines at
// the top of the text. With the HEADERS.DAT form, a section for every
// reply, keyed by its header block's offset in BBSID.MSG, with In-Reply-To
// where the parent's Message-ID is known. A UTF-8 reply ends its lines with
// LF (0xE3 begins UTF-8 characters), cuts its header fields between
// characters and says what it is: "Utf8 = true" in its section of
// HEADERS.DAT, or else a kludge "CHRS: UTF-8 4" (after 0x01) at the top of
// its text.
RepFiles encodeRep(const std::string& bbsId, const std::vector<RepMessage>& replies, RepForm form);

struct ExportedReply {
    std::string headerFile;  // GEN1.zid
    bool utf8 = false;
    uint16_t conference = 0;
    std::string conferenceName;
    std::string to;       // as sent
    std::string subject;  // as sent
    std::vector<std::string> cut;  // the fields cut to 25 characters
};

struct ExportResult {
    std::string repPath;
    std::vector<ExportedReply> replies;
    std::vector<std::string> notes;  // what went wrong after the REP was written
};

// The export stopped for want of any reply to send.
struct NothingToExport : QwkError {
    using QwkError::QwkError;
};

// Writes outPath ("" for BBSID.REP) from every pending reply of the board
// of NAME.qwkmap, with each reply's own binding, and notes the REP in the
// bindings. Reply packets of NAME's prefix bound to no board are bound to
// this board first, when it is the only one that can claim them. The reply
// packets stay. A QwkError, with nothing written, when there is nothing to
// send or one reply cannot be sent; a REP that stood at the path is then
// removed, as it does not hold the replies to send.
ExportResult exportReplies(const std::string& grabName, const std::string& outPath);

// Whether grab file grabName's board has replies to export (bound to it, or
// of its prefix and bound to none).
bool hasRepliesToExport(const std::string& grabName);

// Summary lines: one per reply, then "2 replies written to GENBBS.REP."
std::vector<std::string> exportSummary(const ExportResult& result);

}  // namespace novu::qwk
