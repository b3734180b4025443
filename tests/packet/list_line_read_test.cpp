// List lines read back from the index are made fit for the screen, and
// marked read.
#include <gtest/gtest.h>

#include <string>

#include "packet/list_line.h"

namespace novu {
namespace {

TEST(SafeListLine, TableOfLines) {
    struct Case {
        std::string line;
        std::string shown;
    };
    const std::string x79(79, 'x');
    const Case cases[] = {
        // As the index builder writes them: unchanged.
        {"  [*****]:\x1b[K", "  [*****]:\x1b[K"},
        {"    101: ANNA -> \x1b[1;37mSYSOP\x1b[0;37m   [Hi]\x1b[K", "    101: ANNA -> \x1b[1;37mSYSOP\x1b[0;37m   [Hi]\x1b[K"},
        {x79 + "\x1b[K", x79 + "\x1b[K"},
        // Damaged: control bytes neutralised, an erase only at the end.
        {"  \x1b]0;T\x07\x1b[2J", "  \xFE]0;T\xFE\xFE[2J\x1b[K"},
        {"  a\rb\x1b[Kc", "  a\xFE" "b\xFE[Kc\x1b[K"},
        // Cut at 79 columns; colour sequences take none, TAB is a blank as
        // in every list line.
        {x79 + "yz\x1b[K", x79 + "\x1b[K"},
        {"\x1b[1;37m" + x79 + "y", "\x1b[1;37m" + x79 + "\x1b[K"},
        {std::string(71, 'x') + "\tab", std::string(71, 'x') + " ab\x1b[K"},
        {std::string(77, 'x') + "\tab", std::string(77, 'x') + " a\x1b[K"},
        {"", "\x1b[K"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listLineForScreen(c.line), c.shown) << testing::PrintToString(c.line);
    }
}

// The read mark goes over the first character; on a line that has none (a
// damaged index's empty line) it goes before the erase, which stays whole.
TEST(SafeListLine, ReadMarkOverTheFirstCharacter) {
    struct Case {
        std::string line;
        std::string read;
    };
    const Case cases[] = {
        {"  [*****]:\x1b[K", "D [*****]:\x1b[K"},
        {"\x1b[K", "D\x1b[K"},
        {"\x1b[1;37m\x1b[K", "\x1b[1;37mD\x1b[K"},
        {"\x1b[1;37mab\x1b[K", "\x1b[1;37mDb\x1b[K"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listRowText(c.line, true, false), c.read) << testing::PrintToString(c.line);
        EXPECT_EQ(listRowText(c.line, false, false), c.line);
    }
}

}  // namespace
}  // namespace novu
