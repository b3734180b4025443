// Claiming the working directory for one reply packet, so that two NOVU
// processes never edit the same text nor write the same number; and what a
// reply packet may hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "packet/packet_locks.h"
#include "reader/reader_state.h"

namespace novu {

// Takes the directory's lock into claim, to be held from choosing the reply
// number until the header is written or the message refused. False, with
// the notice set and nothing written, when another process holds it.
bool claimReplyDirectory(Reader& reader, HeldLock& claim);

// Whether a text of lines lines may be sent; when not, the notice says why
// and the text stays.
bool lineCountFits(Reader& reader, uint32_t lines);

// The conference a reply header keeps of a conference answer: the answer
// cut at its first blank.
std::string conferenceOfAnswer(const std::string& answer);

// Whether a conference answer names one of the conferences of the board
// the grab file came from (as the export will map it); a grab file of no
// board's packet takes any answer. In search results the board is the one
// of the message answered (answered: the grab conference it stands in),
// and a new message's answer must name a conference of exactly one board
// among them. When not, the notice says "No conference NAME on BOARD!"
// (or on BOARD1 or BOARD2), or "Conference NAME is on BOARD1 and BOARD2!".
bool conferenceOnBoard(Reader& reader, const std::string& answer, std::optional<uint16_t> answered);

}  // namespace novu
