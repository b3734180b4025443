// Reading and validating novu.cfg: file contents against status and message,
// or against the resulting settings.
#include "frame/config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "frame/startup_fault.h"
#include "support/scratch_dir.h"

namespace novu {
namespace {

// Writes a configuration text to a scratch directory, runs readConfig on it and compares the
// status, message and settings that come back. load turns a thrown StartupFault into an Outcome,
// so faults and successes are compared through the same fields, and lines builds contents of five
// values. The tables cover faults and their precedence, accepted files, the forms of the two
// numbers, the quote rule and upper-casing. When the status is not 0, config still holds its
// defaults, so the tests look at the settings only where they expect success.
struct Outcome {
    int status = 0;  // 0: read successfully
    std::string message;
    Config config;
};

// Only StartupFault becomes an outcome; an exception of another type leaves load and fails the
// running test. The scratch directory stands until load returns, so the file exists for the whole
// read and is gone before the next case.
Outcome load(const std::string& content) {
    test::ScratchDir dir;
    dir.write("novu.cfg", content);
    Outcome outcome;
    try {
        // If readConfig throws, this assignment does not take place, and the handler replaces the
        // 0 in status. A status left at 0 is what marks success.
        outcome.config = readConfig(dir.file("novu.cfg"));
    } catch (const StartupFault& fault) {
        outcome.status = fault.status;
        outcome.message = fault.message;
    }
    return outcome;
}

// A file of five value lines, each ended by a line feed.
std::string lines(const std::string& name, const std::string& editor, const std::string& screen,
                  const std::string& list, const std::string& quote) {
    // The line feed after the quote value matters: the Faults table expects status 3 when the file
    // ends inside the fifth value.
    return name + "\n" + editor + "\n" + screen + "\n" + list + "\n" + quote + "\n";
}

// The name is in lower case so that ValidFile also sees it come back upper-cased. Several accepted
// cases append bytes to this text to show that what follows the fifth line feed is not judged.
const std::string kValid = lines("first last", "edit", "25", "8", ">");

// The messages are compared whole, so the line feeds at both ends are part of what must match.
const char* const kInvalidFile = "\nInvalid NOVU.CFG file!\n";
const char* const kInvalidScreen = "\nInvalid screen length!\n";
const char* const kInvalidList = "\nInvalid subject line value!\n";
const char* const kNameTooLong = "\nUser name longer than 30 characters!\n";
const char* const kScreenTooSmall = "\nScreen length too small for the subject lines!\n";

// load cannot serve here, because it writes novu.cfg before reading it; this directory is left
// empty instead.
TEST(ReadConfig, MissingFile) {
    test::ScratchDir dir;
    try {
        readConfig(dir.file("novu.cfg"));
        // The checks stand in the handler, so without this line a readConfig that returned
        // normally would let the test pass.
        FAIL() << "no fault for a missing file";
    } catch (const StartupFault& fault) {
        EXPECT_EQ(fault.status, 2);
        EXPECT_EQ(fault.message, "\nNOVU.CFG not found!\n");
    }
}

TEST(ReadConfig, ValidFile) {
    Outcome o = load(kValid);
    ASSERT_EQ(o.status, 0) << o.message;
    EXPECT_EQ(o.config.userName, "FIRST LAST");
    EXPECT_EQ(o.config.editorCommand, "edit");
    EXPECT_EQ(o.config.screenRows, 25);
    EXPECT_EQ(o.config.listRows, 8);
    EXPECT_EQ(o.config.quotePrefix, ">");
}

// Files that fail, with the status and message they give.
TEST(ReadConfig, Faults) {
    // The statuses show which check wins when several values are bad: 3 is the file's form, 4 the
    // screen length, 5 the list rows, 6 the name length and 7 the two numbers taken together. With
    // a name of 31 characters, screen length 20 and list rows 16, both 6 and 7 would apply, since
    // 16 + 5 = 21 exceeds 20, and 6 comes first. With 24 and 20 each number is in range by itself,
    // but 24 is below 20 + 5, hence 7.
    struct Case {
        const char* name;
        std::string content;
        int status;
        const char* message;
    } cases[] = {
        {"empty file", "", 3, kInvalidFile},
        {"comments and empty lines only", ";one\n\n;two\n\n\n", 3, kInvalidFile},
        {"four value lines", "a\nb\n25\n8\n", 3, kInvalidFile},
        {"four value lines and comments", "a\n;x\nb\n25\n\n8\n;>\n", 3, kInvalidFile},
        {"fifth value without line feed", "a\nb\n25\n8\n>", 3, kInvalidFile},
        {"fifth value without line feed, CR LF before", "a\r\nb\r\n25\r\n8\r\n>\r", 3, kInvalidFile},
        {"0x1A before the fifth value", "a\nb\n25\n8\n\x1A>\n", 3, kInvalidFile},
        {"0x1A inside the fifth value", "a\nb\n25\n8\n>\x1A\n", 3, kInvalidFile},
        {"fifth value of 125 characters at the end",
         "a\nb\n25\n8\n" + std::string(125, 'q'), 3, kInvalidFile},
        // A fault in a number wins over nothing but the file's own faults.
        {"screen length not a number", lines("a", "b", "rows", "8", ">"), 4, kInvalidScreen},
        {"list rows not a number", lines("a", "b", "25", "rows", ">"), 5, kInvalidList},
        {"both numbers invalid", lines("a", "b", "19", "2", ">"), 4, kInvalidScreen},
        {"blank screen length", lines("a", "b", "  ", "8", ">"), 4, kInvalidScreen},
        // The consistency checks come after the number checks.
        {"user name of 31 characters", lines(std::string(31, 'n'), "b", "25", "8", ">"), 6,
         kNameTooLong},
        {"long name and bad screen length", lines(std::string(31, 'n'), "b", "19", "8", ">"), 4,
         kInvalidScreen},
        {"long name and bad list rows", lines(std::string(31, 'n'), "b", "25", "21", ">"), 5,
         kInvalidList},
        {"long name and small screen", lines(std::string(31, 'n'), "b", "20", "16", ">"), 6,
         kNameTooLong},
        {"screen below list rows + 5", lines("a", "b", "20", "16", ">"), 7, kScreenTooSmall},
        {"screen 24 with 20 list rows", lines("a", "b", "24", "20", ">"), 7, kScreenTooSmall},
        {"0x1A after the first value", "a\n\x1A" "b\n25\n8\n>\n", 3, kInvalidFile},
    };
    for (const Case& c : cases) {
        Outcome o = load(c.content);
        // EXPECT lets the loop go on after a mismatch, so one run reports the differing cases
        // together, each by its name.
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_EQ(o.message, c.message) << c.name;
    }
}

// Files that are accepted, with the settings they give.
TEST(ReadConfig, AcceptedFiles) {
    // 125 characters is the longest value that stays whole: with its line feed it makes 126, the
    // most that one read takes. The last character read is dropped, which is normally the line
    // feed; in a line of 126 characters it is the X.
    const std::string e125(125, 'e');
    // In the split case the first 126 characters give the editor e125, and the "25" left on that
    // line becomes the screen length. After a line of exactly 126 characters only its line feed is
    // left, which passes as an empty line. A comment is cut the same way: the semicolon and 125
    // letters fill one read, so "name" counts as the first value. A quote line of 126 characters
    // needs no line feed, because the read is full before the end is met.
    struct Case {
        const char* name;
        std::string content;
        Config expected;
    } cases[] = {
        {"comments and empty lines between values",
         ";comment\n\na\n;\n;;x\nb\n\n25\n;8\n8\n\n>\n", {"A", "b", 25, 8, ">"}},
        {"0x1A right after the fifth line feed", kValid + "\x1A", {"FIRST LAST", "edit", 25, 8, ">"}},
        {"0x1A and more after the fifth line feed", kValid + "\x1A" "garbage",
         {"FIRST LAST", "edit", 25, 8, ">"}},
        {"a sixth line of any content", kValid + "\x01\x02 no line feed",
         {"FIRST LAST", "edit", 25, 8, ">"}},
        {"a sixth value line", kValid + "sixth\n", {"FIRST LAST", "edit", 25, 8, ">"}},
        {"CR LF line ends", "a\r\nb\r\n25\r\n8\r\n>\r\n", {"A", "b", 25, 8, ">"}},
        {"CR inside values and on its own", "\r\n\ra\rb\n\re\rd\n2\r5\n8\n\r>\n",
         {"AB", "ed", 25, 8, ">"}},
        {"blanks-only values", lines("  ", " ", "25", "8", "   "), {"  ", " ", 25, 8, "   "}},
        {"blank then semicolon is a value", lines(" ;", " ;x", "25", "8", " ;"),
         {" ;", " ;x", 25, 8, " ;"}},
        {"editor line of 125 characters stays whole",
         lines("a", std::string(124, 'e') + "Y", "25", "8", ">"),
         {"A", std::string(124, 'e') + "Y", 25, 8, ">"}},
        {"editor line of 126 characters loses its last",
         lines("a", e125 + "X", "25", "8", ">"), {"A", e125, 25, 8, ">"}},
        {"editor line of 128 characters is split",
         "a\n" + e125 + "X" + "25\n8\n>\n>>\n", {"A", e125, 25, 8, ">"}},
        {"quote line of 126 characters at the end of the file",
         "a\nb\n25\n8\n" + std::string(125, 'q') + "X", {"A", "b", 25, 8, std::string(125, 'Q')}},
        {"quote line of 200 characters, no line feed after it",
         "a\nb\n25\n8\n" + std::string(200, 'q'), {"A", "b", 25, 8, std::string(125, 'Q')}},
        {"the rest of a long comment line is a value line",
         ";" + std::string(125, 'c') + "name\nb\n25\n8\n>\n", {"NAME", "b", 25, 8, ">"}},
        {"carriage returns do not count toward 126",
         lines("a", std::string(100, 'e') + std::string(20, '\r') + std::string(25, 'e'), "25", "8",
               ">"),
         {"A", e125, 25, 8, ">"}},
        {"user name of 30 characters", lines(std::string(30, 'n'), "b", "25", "8", ">"),
         {std::string(30, 'N'), "b", 25, 8, ">"}},
        {"screen exactly list rows + 5", lines("a", "b", "20", "15", ">"), {"A", "b", 20, 15, ">"}},
        {"list rows 20 on 25 rows", lines("a", "b", "25", "20", ">"), {"A", "b", 25, 20, ">"}},
    };
    for (const Case& c : cases) {
        Outcome o = load(c.content);
        // A fault leaves the settings at their defaults, so the test stops here instead of adding
        // five misleading mismatches.
        ASSERT_EQ(o.status, 0) << c.name << ": " << o.message;
        EXPECT_EQ(o.config.userName, c.expected.userName) << c.name;
        EXPECT_EQ(o.config.editorCommand, c.expected.editorCommand) << c.name;
        EXPECT_EQ(o.config.screenRows, c.expected.screenRows) << c.name;
        EXPECT_EQ(o.config.listRows, c.expected.listRows) << c.name;
        EXPECT_EQ(o.config.quotePrefix, c.expected.quotePrefix) << c.name;
    }
}

// The screen length as parseNumber reads it; nullopt stands for status 4.
TEST(ReadConfig, ScreenLengthForms) {
    // Apart from the three spellings of 0, the accepted range is 20 to 200. Numbers wrap at 32
    // bits before the range check: 4294967316 is 2^32 + 20 and passes as 20, while 4294967295
    // wraps to -1 and is refused.
    struct Case {
        const char* text;
        std::optional<uint16_t> rows;
    } cases[] = {
        {"25", 25},          {"25 rows", 25},     {"25 ROWS", 25},     {"020", 20},
        {" 25", 25},         {"\t25", 25},        {"+25", 25},         {"-25", std::nullopt},
        // 0 (written as "0", "00" or "000") is the terminal's rows.
        {"0", 0},            {"00", 0},           {"000", 0},          {"0000", std::nullopt},
        {"4294967316", 20},  {"4294967496", 200}, {"19", std::nullopt}, {"201", std::nullopt},
        {"20", 20},          {"200", 200},        {"abc", std::nullopt}, {"- 25", std::nullopt},
        {"4294967295", std::nullopt}, {"25\x1A", std::nullopt},
    };
    for (const Case& c : cases) {
        // Eight list rows need a screen of only 13, so no length from 20 up can run into status 7
        // and blur the result.
        Outcome o = load(lines("a", "b", c.text, "8", ">"));
        if (c.rows) {
            EXPECT_EQ(o.status, 0) << c.text << ": " << o.message;
            EXPECT_EQ(o.config.screenRows, *c.rows) << c.text;
        } else {
            // "25\x1A" ends the file inside value 3: that is status 3, not 4.
            int expected = std::string(c.text).find('\x1A') != std::string::npos ? 3 : 4;
            EXPECT_EQ(o.status, expected) << c.text;
        }
    }
}

// The terminal's rows are checked against the list rows only when the
// reader starts: any list rows go with 0.
TEST(ReadConfig, TerminalRowsGoWithAnyListRows) {
    // Compared like an ordinary length, 0 would fall below 20 + 5 and give status 7.
    Outcome o = load(lines("a", "b", "0", "20", ">"));
    EXPECT_EQ(o.status, 0) << o.message;
    EXPECT_EQ(o.config.screenRows, kTerminalRows);
    EXPECT_EQ(o.config.listRows, 20);
}

// The list rows; nullopt stands for status 5. The screen has 200 rows.
TEST(ReadConfig, ListRowsForms) {
    // The accepted range is 3 to 20. 4294967299 is 2^32 + 3 and wraps to 3. Unlike the screen
    // length, 0 has no special meaning here and is refused.
    struct Case {
        const char* text;
        std::optional<uint16_t> rows;
    } cases[] = {
        {"2", std::nullopt},  {"21", std::nullopt}, {"3", 3},   {"20", 20},
        {"08", 8},            {"+8", 8},            {"8 LINES", 8},
        {"-8", std::nullopt}, {"0", std::nullopt},  {"0000", std::nullopt},
        {"4294967299", 3},    {"x", std::nullopt},
    };
    for (const Case& c : cases) {
        // With 200 rows even the largest list, 20 + 5, fits, so a refusal can come only from the
        // list rows themselves.
        Outcome o = load(lines("a", "b", "200", c.text, ">"));
        if (c.rows) {
            EXPECT_EQ(o.status, 0) << c.text << ": " << o.message;
            EXPECT_EQ(o.config.listRows, *c.rows) << c.text;
        } else {
            EXPECT_EQ(o.status, 5) << c.text;
            EXPECT_EQ(o.message, kInvalidList) << c.text;
        }
    }
}

TEST(ReadConfig, QuoteRule) {
    // A value that starts with a quotation mark and has another one later loses its first and its
    // last character, whatever the last one is. So "A"B loses the opening mark and the B, leaving
    // A", and a blank after the closing mark is dropped in place of the mark. With a single mark,
    // or with something before the first one, the value stays whole. Upper-casing applies in
    // either case.
    struct Case {
        const char* value;
        const char* prefix;
    } cases[] = {
        {"\"> \"", "> "},
        {"\"\"", ""},
        {"\"abc", "\"ABC"},
        {"\"", "\""},
        {"\"A\"B", "A\""},
        {"a\"b\"", "A\"B\""},
        {" \"x\"", " \"X\""},
        {"\"x\" ", "X\""},
        {">", ">"},
    };
    for (const Case& c : cases) {
        Outcome o = load(lines("a", "b", "25", "8", c.value));
        ASSERT_EQ(o.status, 0) << c.value;
        EXPECT_EQ(o.config.quotePrefix, c.prefix) << "value " << c.value;
    }
}

TEST(ReadConfig, UpperCasing) {
    // The range 0x60 to 0x7F loses 0x20 as a whole, punctuation included: 0x7E becomes 0x5E just
    // as "a" becomes "A".
    const std::string lower = "az\x60\x7B\x7C\x7D\x7E\x7F";
    const std::string upper = "AZ\x40\x5B\x5C\x5D\x5E\x5F";
    // Each byte here pairs with the byte at the same position in pageUpper, so the two strings
    // must keep the same order and length.
    const std::string pageLower = "\x81\x82\x84\x86\x87\x91\x94\x9B\xA4";
    const std::string pageUpper = "\x9A\x90\x8E\x8F\x80\x92\x99\x9D\xA5";
    const std::string untouched = "\x80\x85\x9D\xA5\xE1\xFF@[_";

    // The name is 8 + 9 + 9 = 26 bytes, within the limit of 30; additions to these strings must
    // leave it there. The quote value is wrapped in marks, which the quote rule takes off again
    // before the comparison.
    Outcome o = load(lines(lower + pageLower + untouched, "~/bin/Edit" + pageLower, "25", "8",
                           "\"" + lower + pageLower + untouched + "\""));
    ASSERT_EQ(o.status, 0) << o.message;
    EXPECT_EQ(o.config.userName, upper + pageUpper + untouched);
    // The editor's path keeps its case, code-page letters included.
    EXPECT_EQ(o.config.editorCommand, "~/bin/Edit" + pageLower);
    EXPECT_EQ(o.config.quotePrefix, upper + pageUpper + untouched);
}

TEST(ReadConfig, UpperCasingComesBeforeTheNameLengthCheck) {
    // Thirty characters stay thirty when upper-cased.
    Outcome o = load(lines(std::string(30, '\x7E'), "b", "25", "8", ">"));
    ASSERT_EQ(o.status, 0) << o.message;
    EXPECT_EQ(o.config.userName, std::string(30, '\x5E'));
}

}  // namespace
}  // namespace novu
