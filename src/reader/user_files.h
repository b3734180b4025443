// The character set of the files the user reads and names. Under a UTF-8
// terminal, saved messages and quote files are written in UTF-8 and a typed
// file name is used in UTF-8, while a reply text goes to the host in the code
// page; under any other terminal the stored bytes of code-page records are
// used as they are, and the text of UTF-8 records is written in its set.
#pragma once

#include <string>
#include <string_view>

#include "packet/grab_record.h"
#include "term/console.h"

namespace novu {

// Code-page text (a saved message, a quote file) as the user's file holds it.
std::string textForUser(const Console& console, std::string_view codePageText);

// The text of a record (code page, or UTF-8 where the record is a UTF-8 one)
// as the user's file holds it: a UTF-8 record's text is UTF-8 under a UTF-8
// terminal, and in the terminal's set, '?' where it lacks a character,
// under any other (ScreenCharset::utf8ForFile).
std::string userTextOf(const Console& console, const MessageHeader& record, std::string_view text);

// A file name typed at a question (code-page bytes) as the file is named.
std::string fileNameForUser(const Console& console, const std::string& typedName);

// Before a confirmed reply text is counted and sent: under a UTF-8 terminal
// its text becomes code page (see utf8ToCodePage), through a temporary file
// and a rename. True when the text is ready to send (also when it needs no
// change or there is no file to convert); false when it could not be
// rewritten, the file then as it was.
bool replyTextToCodePage(const Console& console, const std::string& textName);

}  // namespace novu
