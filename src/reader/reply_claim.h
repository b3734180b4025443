// Claiming the working directory for one reply packet, so that two NOVU
// processes never edit the same text nor write the same number.
#pragma once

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

}  // namespace novu
