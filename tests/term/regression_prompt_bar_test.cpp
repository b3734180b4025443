// Found by fuzzing the prompt-line editor: an offered answer holding a
// carriage return wrote it to the terminal inside the prompt bar, sending the
// cursor back to column 1. The smallest input: "Filename: " offering "\r",
// then Enter (fuzz/regressions/fuzz_keys/prompt-bar-offered-control-byte).
#include <gtest/gtest.h>

#include <string>

#include "term/line_editor.h"
#include "term/scripted_console.h"

namespace novu {
namespace {

TEST(RegressionPromptBar, OfferedCarriageReturnIsShownAsASquare) {
    ScriptedConsole console("\r");
    std::string dest;
    EXPECT_EQ(editLine(console, 25, {"Filename: ", "\r", 255, false}, dest), 1);
    EXPECT_EQ(dest, "\r");  // the answer keeps its byte
    const std::string bar = "Filename: \xfe";
    EXPECT_EQ(console.output, "\x1b[1;1H" + std::string(24, '\n') + "\x1b[0;30;47m " + bar +
                                  std::string(78 - bar.size(), ' ') + "\x1b[67D" + "\x1b[0;37;40m");
}

}  // namespace
}  // namespace novu
