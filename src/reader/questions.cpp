#include "reader/questions.h"

#include "reader/reader.h"

namespace novu {

int askQuestion(Reader& r, const Question& question, std::string& answer) {
    return editLine(r.console, r.screenRows, question, answer, [&r] { return redrawBehindQuestion(r); });
}

int askYesNo(Reader& r, const std::string& prompt) {
    return confirm(r.console, r.screenRows, prompt, [&r] { return redrawBehindQuestion(r); });
}

int askLastQuestion(Reader& r, const Question& question, std::string& answer) {
    return editLine(r.console, r.screenRows, question, answer, [&r] {
        takeScreenSize(r);
        r.console.write("\x1b[2J");
        return r.screenRows;
    });
}

}  // namespace novu
