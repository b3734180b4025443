// Message actions on the highlighted message: save, post, reply. The
// command table has set redraw and marked the position read before.
#pragma once

#include <cstdint>
#include <string>

#include "reader/reader_state.h"

namespace novu {

// 'o' and Ctrl-O: appends the message as text to a file the user names.
void saveMessage(Reader& reader);

// 'a' and 'p': writes a new message as a reply packet.
void postMessage(Reader& reader);

// 'f' (quoting) and 'F': writes a reply to the message as a reply packet.
void replyMessage(Reader& reader, uint8_t key);

// The quote file of a quoting reply to the message, written to textName (a
// new file): "Orig. was to" when it was to the user, then each line of its
// text by quoteLine, in the user's set (userTextOf). False, and no file
// left, when it cannot be written.
bool writeQuoteFile(const Reader& reader, const MessageRecord& message, const std::string& textName);

// One body line of a quote file: blanks stripped at the start, the prefix,
// two blanks before a letter-like or digit first byte, and a line feed.
std::string quoteLine(const std::string& quotePrefix, const std::string& bodyLine);

}  // namespace novu
