// The replies on their way to a board. A reply is pending while its packet
// stands in the working directory: PREn.zid and PREn.zms, and its binding
// PREn.bind (qwk/reply_binding.h) once it is bound to a board. An export
// puts every pending reply of the board into the REP and notes the REP in
// its binding; the reply stays pending, and goes into every later REP,
// until it is marked sent (`grabtool sent`, or the question at the next
// import). A reply marked sent is moved with its three files into the
// board's sent folder, one numbered folder per marking:
//
//   GENBBS.sent/1/GEN1.zid GEN1.zms GEN1.bind
//   GENBBS.sent/2/GEN1.zid ...
//
// and `grabtool unsend` puts it back among the pending ones. Nothing here
// deletes a reply.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "packet/reply_packet.h"
#include "qwk/qwk_map.h"
#include "qwk/reply_binding.h"

namespace novu::qwk {

// A reply packet as it stands, in the working directory or a sent folder.
struct OutboxReply {
    std::string folder;       // "" for the working directory, else "GENBBS.sent/2"
    std::string headerName;   // GEN1.zid
    std::string headerBytes;  // the reply header's 132 bytes
    std::string problem;      // why the header cannot be read ("" when it can)
    ReplyHeader header;
    std::optional<ReplyBinding> binding;
    long number = -1;         // the reply number, -1 when the name holds none

    std::string headerPath() const;  // folder and name
    std::string textPath() const;
    std::string bindingPath() const;
};

// The reply packet named in folder ("" for the working directory) as it
// stands, with its binding when it has one; prefix gives its number when
// it is bound to no board.
OutboxReply loadReply(const std::string& folder, const std::string& name, const std::string& prefix);

// Binds the replies a reader run wrote in grab file grabName to the board
// of its map: the board, the packet, the conference answered and the
// message answered as the map gives them, and the set the reader wrote
// each in. Returns a line for each reply
// that could not be bound, saying why; nothing is bound (and nothing said)
// when grabName has no map, as a grab file of no board's packet has none.
std::vector<std::string> bindWrittenReplies(const std::string& grabName, const std::vector<WrittenReply>& written);

// Writes the binding bindingOf gives each reply written; returns a line for
// each that stays bound to no board, saying why (what bindingOf threw, or
// that the binding could not be written).
std::vector<std::string> writeBindings(const std::vector<WrittenReply>& written,
                                       const std::function<ReplyBinding(const WrittenReply&)>& bindingOf);

// What is said when no reply written can be bound: "The replies written
// stay bound to no board: " and why.
std::string noneBoundBecause(const std::string& why);

// A reply's binding through the map of grab file grabName, where its
// header's conference answer names the conference (a QwkError naming the
// reply when it names none or several) and parent (when given) the record
// answered; without parent, the header's reply number is looked up in that
// conference. utf8: its texts are UTF-8.
ReplyBinding bindThrough(const QwkMap& map, const std::string& grabName, const OutboxReply& reply,
                         const std::optional<GrabMessageRef>& parent, bool utf8);

// Every pending reply bound to board, whatever grab file it was written in.
std::vector<OutboxReply> pendingReplies(const std::string& board);

// The reply packets of prefix that are bound to no board.
std::vector<OutboxReply> unboundReplies(const std::string& prefix);

// Who could claim the unbound replies of prefix: the boards of the grab
// files in the working directory whose reply prefix it is (by the board
// their maps name), and each grab file of no board's packet ("NAME.hg").
std::vector<std::string> prefixClaimants(const std::string& prefix);

// "GEN1.zid: conference 7 Programming, to SYSOP, \"Re: Hello\"", the line
// with which every listing names a reply (texts in the code page, to and
// subject of a UTF-8 reply in UTF-8).
std::string describeReply(const std::string& name, uint16_t conference, const std::string& conferenceName,
                          const std::string& to, const std::string& subject, bool utf8 = false);

// The date a listing gives a time, MM-DD-YY.
std::string shortDate(int64_t time);

// The question the next import of a board asks: the pending replies that
// went out in a REP older than the new packet (one question per REP).
struct UploadQuestion {
    std::string prompt;  // "3 replies went out in GENBBS.REP on 12-20-26; were they uploaded? "
    std::vector<std::string> replies;  // their header names
};
std::vector<UploadQuestion> uploadQuestions(const std::string& board, int64_t packetTime);

// Asks each question through ask (nothing back: no terminal to ask on, a
// no said through say) and marks the replies of a yes sent, as markSent
// does. Returns the lines of what was marked. grabName names the grab file
// in the advice said.
using AskYesNo = std::function<std::optional<bool>(const std::string& prompt)>;
std::vector<std::string> settleUploads(const std::string& grabName, const std::string& board,
                                       const std::vector<UploadQuestion>& questions, const AskYesNo& ask,
                                       const std::function<void(const std::string&)>& say);

// The modification time of the packet at path (a file or a directory);
// nothing when it cannot be read.
std::optional<int64_t> packetTime(const std::string& path);

// Marks pending replies of board sent: those named (header names), or, with
// none named, every one that went out in a REP. Moves them into the next
// numbered folder of BBSID.sent/ and removes each REP they went out in when
// it is still as the export left it (so that it is not uploaded again).
// Returns the listing: a line per reply, then what was done. A QwkError
// when another NOVU is writing a reply here or nothing is to be marked.
std::vector<std::string> markSent(const std::string& board, const std::vector<std::string>& names = {});

// Puts sent replies of board back among the pending ones: items are
// folder numbers ("2", every reply of BBSID.sent/2) or replies
// ("2/GEN1.zid", "2/GEN1"). A reply whose name is taken in the working
// directory comes back under the next free number of its prefix. Returns
// the listing; a QwkError, with nothing moved, when an item names nothing.
std::vector<std::string> unsendReplies(const std::string& board, const std::vector<std::string>& items);

// Binds named unbound reply packets to the board of grab file grabName,
// as the export would if that board were the only one to claim them.
std::vector<std::string> bindNamed(const std::string& grabName, const std::vector<std::string>& names);

// The listing of grab file grabName's board: its pending replies (and
// whether each went out in a REP), the unbound ones of the prefix, and the
// sent ones by folder.
std::vector<std::string> outboxListing(const std::string& grabName);

}  // namespace novu::qwk
