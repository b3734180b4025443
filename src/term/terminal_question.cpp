/*
 * Asks a yes/no question through a short-lived PosixConsole, after checking that both input and
 * output are terminals.
 */
#include "term/terminal_question.h"

#include <unistd.h>

#include <cstdio>

#include "term/line_editor.h"
#include "term/posix_console.h"

namespace novu {

namespace {

constexpr uint16_t kRowsUnknown = 25;

}  // namespace

std::optional<bool> askOnTerminal(const std::string& prompt) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return std::nullopt;
    bool yes = false;
    {
        // The inner block destroys the console before the newline is printed to stdout.
        PosixConsole console;
        std::optional<ScreenSize> size = console.screenSize();
        try {
            // Any result of confirm() other than 1 counts as a no.
            yes = confirm(console, size ? size->rows : kRowsUnknown, prompt) == 1;
        } catch (const EndOfInput&) {
            yes = false;
        }
    }
    // What is printed next goes below the question.
    std::fputs("\n", stdout);
    std::fflush(stdout);
    return yes;
}

}  // namespace novu
