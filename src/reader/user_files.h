// The character set of the files the user reads and names. Under a UTF-8
// terminal, saved messages and quote files are written in UTF-8 and a typed
// file name is used in UTF-8, while a reply text goes to the host in the code
// page; under any other terminal the stored bytes are used as they are.
#pragma once

#include <string>
#include <string_view>

#include "term/console.h"

namespace novu {

// Code-page text (a saved message, a quote file) as the user's file holds it.
std::string textForUser(const Console& console, std::string_view codePageText);

// A file name typed at a question (code-page bytes) as the file is named.
std::string fileNameForUser(const Console& console, const std::string& typedName);

// Before a confirmed reply text is counted and sent: under a UTF-8 terminal
// its text becomes code page (see utf8ToCodePage), through a temporary file
// and a rename. True when the text is ready to send (also when it needs no
// change or there is no file to convert); false when it could not be
// rewritten, the file then as it was.
bool replyTextToCodePage(const Console& console, const std::string& textName);

}  // namespace novu
