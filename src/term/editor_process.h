// Running the user's editor on a file.
#pragma once

#include <string>

#include "term/console.h"

namespace novu {

// Suspends the console, starts exactly editorCommand with argv
// { editorCommand, fileName } (no shell, no PATH search) and with the signal
// dispositions and mask the program found, waits for it with SIGINT and
// SIGQUIT ignored, and resumes the console. Its exit status is not looked
// at; returns false when the program could not be started.
bool runEditor(Console& console, const std::string& editorCommand, const std::string& fileName);

}  // namespace novu
