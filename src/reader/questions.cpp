/*
 * Asks questions on the bottom row, giving the editor a callback that repaints behind the open
 * question and returns the row count.
 */
#include "reader/questions.h"

#include "frame/terminal_sequences.h"
#include "reader/draw.h"

namespace novu {

int askQuestion(Reader& r, const Question& question, std::string& answer) {
    return editLine(r.console, r.screen.rows, question, answer, [&r] { return redrawBehindQuestion(r); });
}

int askYesNo(Reader& r, const std::string& prompt) {
    return confirm(r.console, r.screen.rows, prompt, [&r] { return redrawBehindQuestion(r); });
}

int askLastQuestion(Reader& r, const Question& question, std::string& answer) {
    return editLine(r.console, r.screen.rows, question, answer, [&r] {
        // The size is taken first, so the count returned is the new one.
        takeScreenSize(r);
        r.console.write(seq::kClearScreen);
        return r.screen.rows;
    });
}

}  // namespace novu
