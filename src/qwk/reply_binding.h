// A reply packet's binding, PREn.bind beside PREn.zid and PREn.zms: the
// board, the packet and the message a reply was written against, fixed when
// the run that wrote it ends (at the latest when it is exported), and where
// the reply stands on its way to the board. The export takes everything it
// needs of the board from here, never from a map imported later. A text
// file of lines "keyword values":
//
//   novu-binding 1
//   board GENBBS                        the board's ID: only its REP takes the reply
//   packet 5e1f0c9a3b7d2e41 GENBBS.QWK  the packet it was written against (fingerprint, file)
//   grab GENBBS                         the grab file it was written in
//   header 8c2f3a91d0e4b577             a check of the reply header's fields, so that a
//                                       binding left by a removed reply binds no other
//   conference 7 Programming            the board's conference it goes to (number, name)
//   parent 123456 7 1                   the message it answers: the board's number, the
//                                       board's conference, 1 when private (no line for a
//                                       new message)
//   parent-id <1234.7@GENBBS>           the Message-ID of the message it answers, when
//                                       the board gave one
//   utf8 1                              the reply goes in UTF-8 (no line: code page 437)
//   exported 1766222400 GENBBS.REP      the last REP it went into: when (seconds since
//                                       1970, the REP's time), and the REP
//   sent 1766300000                     when it was marked sent (in the sent folder)
//
// Texts are code page 437 as the board wrote them (the parent's ID as it
// stood in HEADERS.DAT). Lines of other keywords
// are passed over, for later versions; a binding is written whole or not at
// all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace novu::qwk {

struct ReplyParent {
    uint32_t number = 0;      // the board's number of the message answered
    uint16_t conference = 0;  // the board's conference it stands in
    bool isPrivate = false;   // a private message is answered privately
    std::string messageId;    // its Message-ID, "" for none
};

struct ReplyExport {
    int64_t time = 0;  // the REP's modification time when it was written
    std::string rep;   // the REP's path as the export wrote it
};

struct ReplyBinding {
    std::string board;
    std::string fingerprint;  // of the packet
    std::string packetFile;
    std::string grabName;
    std::string headerCheck;
    uint16_t conference = 0;
    std::string conferenceName;
    std::optional<ReplyParent> parent;
    bool utf8 = false;  // its texts are UTF-8, sent so
    std::optional<ReplyExport> exported;
    std::optional<int64_t> sent;
};

std::string formatBinding(const ReplyBinding& binding);

// Parses a binding; a QwkError naming label when it is none or damaged.
ReplyBinding parseBinding(std::string_view text, const std::string& label);

// GEN1.zid's binding: GEN1.bind (names without a directory, as reply
// packets have them).
std::string bindingNameFor(const std::string& headerName);

// The check of a reply header (its 132 bytes): every field but the line
// count, which recount mode changes.
std::string headerCheckOf(const unsigned char* headerBytes);

// Reads the binding at path of the reply whose header holds headerBytes:
// nothing when there is none, it is damaged, or it belongs to another reply
// (its check differs).
std::optional<ReplyBinding> readBinding(const std::string& path, const std::string& headerBytes);

// Writes a binding through a temporary file and a rename; false on failure.
bool writeBinding(const std::string& path, const ReplyBinding& binding);

}  // namespace novu::qwk
