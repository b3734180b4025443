#include "term/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/keys.h"
#include "term/scripted_console.h"

namespace novu {
namespace {

std::string keys(std::string_view text) { return std::string(text); }

// What editLine writes before the first key, for a bar text of at most 78.
std::string barEntry(unsigned rows, const std::string& bar) {
    std::string out = "\x1b[1;1H" + std::string(rows - 1, '\n') + "\x1b[0;30;47m " + bar;
    out += std::string(78 - bar.size(), ' ');
    out += "\x1b[" + std::to_string(78 - bar.size()) + "D";
    return out;
}

constexpr const char* kExit = "\x1b[0;37;40m";

TEST(ReadKey, TranslationTable) {
    struct Row {
        std::string bytes;
        int key;
    };
    const std::vector<Row> rows = {
        {keys({"\0\x47", 2}), 1},    {keys({"\0\x48", 2}), 5},    {keys({"\0\x49", 2}), 0x12},
        {keys({"\0\x4b", 2}), 0x13}, {keys({"\0\x4d", 2}), 4},    {keys({"\0\x4f", 2}), 6},
        {keys({"\0\x50", 2}), 0x18}, {keys({"\0\x51", 2}), 3},    {keys({"\0\x53", 2}), 0x7F},
        {keys({"\0\x52", 2}), 0},    {keys({"\0\x3b", 2}), 0},    {keys({"\0\x16", 2}), 0},
        {keys({"\0\0", 2}), 0},      {"\x02", 0x13},              {"\x06", 4},
        {"\x1b", 0x11},              {"\x01", 1},                 {"\x04", 4},
        {"\x13", 0x13},              {"\x11", 0x11},              {"\x08", 8},
        {"\r", 13},                  {"\x7f", 0x7F},              {"\x03", 3},
        {"a", 'a'},                  {"\x84", 0x84},              {"\xff", 0xFF},
    };
    for (const Row& row : rows) {
        ScriptedConsole console(row.bytes);
        EXPECT_EQ(readKey(console), row.key) << "bytes " << static_cast<int>(static_cast<uint8_t>(row.bytes[0]))
                                             << (row.bytes.size() > 1 ? "," + std::to_string(static_cast<uint8_t>(row.bytes[1])) : "");
        EXPECT_EQ(console.keysLeft(), 0u);
    }
    ScriptedConsole ended("");
    EXPECT_THROW(readKey(ended), EndOfInput);
}

TEST(EditLine, ReproducesTheInsertAndBackspaceExample) {
    // ABCD with the cursor on B; x typed, then Backspace.
    ScriptedConsole console("\x13\x13\x13x\b\r");
    std::string dest;
    EXPECT_EQ(editLine(console, 20, {"Subject: ", "ABCD", 30, false}, dest), 1);
    EXPECT_EQ(dest, "ABCD");
    std::string expected = "\x1b[1;1H" + std::string(19, '\n') + "\x1b[0;30;47m Subject: ABCD" +
                           std::string(65, ' ') + "\x1b[65D";
    expected += "\x1b[D\x1b[D\x1b[D";
    expected += "xBCD\x1b[3D";
    expected += "\bBCD \x1b[4D";
    expected += kExit;
    EXPECT_EQ(console.output, expected);
}

TEST(EditLine, EachEditingRow) {
    struct Row {
        const char* name;
        std::string initial;
        unsigned maxLength;
        std::string keys;
        std::string written;  // between the entry and the exit colours
        std::string answer;
        int result;
    };
    const std::string home = keys({"\0\x47", 2}), end = keys({"\0\x4f", 2}), right = keys({"\0\x4d", 2});
    const std::string left = keys({"\0\x4b", 2}), del = keys({"\0\x53", 2});
    const std::vector<Row> rows = {
        {"printable appended", "", 30, "ab\r", "ab", "ab", 1},
        {"printable inserted", "ABCD", 30, "\x02\x02\x02x\r", "\x1b[D\x1b[D\x1b[DxBCD\x1b[3D", "AxBCD", 1},
        {"printable at maxLength ignored", "ABC", 3, "z\r", "", "ABC", 1},
        {"Home, then Home at the start", "ABC", 30, home + "\x01\r", "\x1b[3D", "ABC", 1},
        {"Right, Ctrl-F, Ctrl-D; none at the end", "AB", 30, "\x01" + right + "\x06\x04\r",
         "\x1b[2D\x1b[C\x1b[C", "AB", 1},
        {"End, then End at the end", "ABC", 30, "\x01" + end + end + "\r", "\x1b[3D\x1b[3C", "ABC", 1},
        {"End from the middle", "ABCD", 30, "\x13\x13\x13" + end + "\r", "\x1b[D\x1b[D\x1b[D\x1b[3C", "ABCD", 1},
        {"Left, Ctrl-S, Ctrl-B; none at the start", "AB", 30, left + "\x13\x02\r", "\x1b[D\x1b[D", "AB", 1},
        {"Backspace at the end, down to empty", "AB", 30, "\b\b\b\r", "\b \b\b \b", "", 0},
        {"Backspace inside, then at the start", "ABCD", 30, "\x13\x13\b\x01\b\r",
         "\x1b[D\x1b[D\bCD \x1b[3D\x1b[1D", "ACD", 1},
        {"Delete and 0x7F at the cursor", "ABCD", 30, "\x01\x04" + del + "\x7f\r",
         "\x1b[4D\x1b[CCD \x1b[3DD \x1b[2D", "AD", 1},
        {"Delete at the end writes nothing", "AB", 30, del + "\r", "", "AB", 1},
        {"codes without an action", "AB", 30,
         keys({"\t\x03\x05\x12\x18\xff\0\x48\0\x49\0\x50\0\x51\0\x52\0\x3b\r", 19}), "", "AB", 1},
        {"percent signs are plain text", "%d", 30, "\x01%s\r", "\x1b[2D%%d\x1b[2D" "s%d\x1b[2D", "%s%d", 1},
        {"code-page letters are printable", "", 30, "\x84\xfe\x80\r", "\x84\xfe\x80", "\x84\xfe\x80", 1},
        {"Escape cancels", "AB", 30, "c\x1b", "c", "ABc", 0},
        {"Ctrl-Q cancels", "AB", 30, "\x11", "", "AB", 0},
        {"Enter on empty answer", "", 30, "\r", "", "", 0},
    };
    for (const Row& row : rows) {
        ScriptedConsole console(row.keys);
        std::string dest = "left over";
        int result = editLine(console, 25, {"Q: ", row.initial, row.maxLength, false}, dest);
        EXPECT_EQ(result, row.result) << row.name;
        EXPECT_EQ(dest, row.answer) << row.name;
        EXPECT_EQ(console.output, barEntry(25, "Q: " + row.initial) + row.written + kExit) << row.name;
        EXPECT_EQ(console.keysLeft(), 0u) << row.name;
    }
}

// A UTF-8 answer goes by whole characters and moves the cursor by the
// columns the terminal gives them: 交 two on a UTF-8 terminal, e with its
// combining acute one, a..z one; every character one on a code-page
// terminal, where the accent is left out.
TEST(EditLine, Utf8AnswerEditsWholeCharactersByColumns) {
    const std::string wide = "\xe4\xba\xa4", acute = "e\xcc\x81", umlaut = "\xc3\xa4";  // 交, é, ä
    const std::string offer = "x" + wide + acute + "y";
    const std::string home = keys({"\0\x47", 2}), end = keys({"\0\x4f", 2}), right = keys({"\0\x4d", 2});
    const std::string left = keys({"\0\x4b", 2}), del = keys({"\0\x53", 2});
    struct Row {
        const char* name;
        const char* codeset;
        std::string initial;
        std::string shown;  // the offer as the bar shows it
        unsigned columns;   // and its columns
        unsigned maxLength;
        bool offerGivesWay;
        std::string keys;
        std::string written;  // between the entry and the exit colours
        std::string answer;
    };
    const std::vector<Row> rows = {
        {"Backspace at the end, then over the accented letter", "UTF-8", offer, offer, 5, 30, false, "\b\b\r",
         "\x1b[1D \x1b[1D\x1b[1D \x1b[1D", "x" + wide},
        {"Left, Left, Backspace over the wide character", "UTF-8", offer, offer, 5, 30, false,
         left + left + "\b\r", "\x1b[1D\x1b[1D\x1b[2D" + acute + "y  \x1b[4D", "x" + acute + "y"},
        {"Home, Delete", "UTF-8", offer, offer, 5, 30, false, home + del + "\r",
         "\x1b[5D" + wide + acute + "y \x1b[5D", wide + acute + "y"},
        {"Right over each, Delete the accented letter", "UTF-8", offer, offer, 5, 30, false,
         home + right + right + del + "\r", "\x1b[5D\x1b[1C\x1b[2Cy \x1b[2D", "x" + wide + "y"},
        {"Home, End, Home at the start writes nothing", "UTF-8", offer, offer, 5, 30, false,
         home + home + end + "\r", "\x1b[5D\x1b[5C", offer},
        {"a code-page letter typed goes in as UTF-8", "UTF-8", offer, offer, 5, 30, false, left + "\x84\r",
         "\x1b[1D" + umlaut + "y\x1b[1D", "x" + wide + acute + umlaut + "y"},
        {"the first key replaces an offer that gives way", "UTF-8", offer, offer, 5, 30, true, "\x84\r",
         "\x1b[5D" + umlaut + "    \x1b[4D", umlaut},
        {"maxLength counts bytes, as the field it fills", "UTF-8", offer, offer, 5, 8, false, "zz\bz\r",
         "\x1b[1D \x1b[1Dz", "x" + wide + acute + "z"},
        {"a letter typed before a lone accent takes it", "UTF-8", "\xcc\x81" "b", "\xcc\x81" "b", 1, 30, false,
         home + "a\r", "\x1b[1Da\xcc\x81" "b\x1b[1D", "a\xcc\x81" "b"},
        {"controls are squares, bytes of no character U+FFFD", "UTF-8", "a\x1b[1m\t\xff", "a\xe2\x96\xa0[1m\xe2\x96\xa0\xef\xbf\xbd",
         7, 30, false, "\b" + left + left + left + left + "\b\r",
         "\x1b[1D \x1b[1D\x1b[1D\x1b[1D\x1b[1D\x1b[1D\x1b[1D[1m\xe2\x96\xa0 \x1b[5D",
         "a[1m\t"},
        {"a code-page terminal: one column each, the accent left out", "IBM437", offer, "x?ey", 4, 30, false,
         left + left + "\b" + end + "\b\r", "\x1b[1D\x1b[1D\x1b[1Dey \x1b[3D\x1b[2C\x1b[1D \x1b[1D",
         "x" + acute},
    };
    for (const Row& row : rows) {
        ScriptedConsole console(row.keys);
        console.screen = ScreenCharset(row.codeset);
        std::string dest;
        Question question{"Q: ", row.initial, row.maxLength, false, row.offerGivesWay};
        question.utf8 = true;
        EXPECT_EQ(editLine(console, 25, question, dest), 1) << row.name;
        EXPECT_EQ(dest, row.answer) << row.name;
        const unsigned pad = 78 - 3 - row.columns;
        const std::string entry = "\x1b[1;1H" + std::string(24, '\n') + "\x1b[0;30;47m Q: " + row.shown +
                                  std::string(pad, ' ') + "\x1b[" + std::to_string(pad) + "D";
        EXPECT_EQ(console.output, entry + row.written + kExit) << row.name;
    }

    // Upper-casing turns only a..z; after a resize the bar comes again with
    // the cursor on its column.
    ScriptedConsole console(left + "\r");
    console.screen = ScreenCharset("UTF-8");
    console.changeScreenAt(2, ScreenSize{30, 80});
    Question question{"Q: ", "n" + umlaut + offer, 30, true};
    question.utf8 = true;
    std::string dest;
    EXPECT_EQ(editLine(console, 25, question, dest, [] { return uint16_t{30}; }), 1);
    EXPECT_EQ(dest, "N" + umlaut + "X" + wide + "E\xcc\x81Y");
    const std::string redrawn = "\x1b[30;1H\x1b[0;30;47m Q: n" + umlaut + offer + std::string(68, ' ') + "\x1b[30;11H";
    EXPECT_NE(console.output.find(redrawn), std::string::npos) << testing::PrintToString(console.output);
}

// The screen changed during a question (a new size, stopped and continued):
// the screen behind is drawn first, then the bar on the last row with the
// answer as it stands and the cursor where it was; editing goes on.
TEST(EditLine, ScreenChangeDrawsTheScreenBehindThenTheBar) {
    ScriptedConsole console(keys("AB\x02\r"));  // A, B, left, Enter
    console.changeScreenAt(3, ScreenSize{30, 80});
    int behind = 0;
    std::string answer;
    EXPECT_EQ(editLine(console, 25, {"Filename: ", "", 68, false}, answer, [&] {
                  ++behind;
                  console.write("<screen>");
                  return uint16_t{30};
              }),
              1);
    EXPECT_EQ(answer, "AB");
    EXPECT_EQ(behind, 1);
    const std::string redrawn =
        "<screen>\x1b[30;1H\x1b[0;30;47m Filename: AB" + std::string(66, ' ') + "\x1b[30;13H";
    EXPECT_NE(console.output.find(redrawn), std::string::npos) << testing::PrintToString(console.output);

    // Without a screen behind to draw, nothing is drawn and editing goes on.
    ScriptedConsole plain(keys("AB\r"));
    plain.changeScreenAt(1, ScreenSize{30, 80});
    EXPECT_EQ(editLine(plain, 25, {"Filename: ", "", 68, false}, answer), 1);
    EXPECT_EQ(answer, "AB");
}

TEST(EditLine, MaxLengthDoesNotCutALongerInitialText) {
    const std::string subject = "A subject of forty characters, exactly!!";
    ASSERT_EQ(subject.size(), 40u);
    // Typing is refused until the answer is shorter than 30 characters.
    std::string typing = "xy" + std::string(10, '\b') + "z" + std::string(1, '\b') + "\b" + "ok\r";
    ScriptedConsole console(typing);
    std::string dest;
    EXPECT_EQ(editLine(console, 20, {"Subject: ", subject, 30, false}, dest), 1);
    EXPECT_EQ(dest, subject.substr(0, 28) + "ok");
    EXPECT_EQ(console.output.find(barEntry(20, "Subject: " + subject)), 0u);

    // At maxLength: one deletion lets one character in again.
    ScriptedConsole full("z\bzq\r");
    EXPECT_EQ(editLine(full, 20, {"Filename: ", "ABC", 3, true}, dest), 1);
    EXPECT_EQ(dest, "ABZ");
}

TEST(EditLine, UpperCasesHoweverEditingEnds) {
    ScriptedConsole escaped("d\x1b");
    std::string dest;
    EXPECT_EQ(editLine(escaped, 20, {"Conference: ", "abc", 30, true}, dest), 0);
    EXPECT_EQ(dest, "ABCD");

    ScriptedConsole entered("\x84{\r");
    EXPECT_EQ(editLine(entered, 20, {"Conference: ", "", 30, true}, dest), 1);
    EXPECT_EQ(dest, "\x8e[");  // the code-page a umlaut and the brace, upper-cased

    ScriptedConsole kept("d\r");
    EXPECT_EQ(editLine(kept, 20, {"Subject: ", "abc", 30, false}, dest), 1);
    EXPECT_EQ(dest, "abcd");
}

TEST(EditLine, EntryFollowsTheFormatLiterally) {
    // A bar of exactly 78 columns still ends with a move of 0 columns.
    const std::string prompt(70, 'P');
    ScriptedConsole console("\r");
    std::string dest;
    editLine(console, 20, {prompt, "12345678", 10, false}, dest);
    EXPECT_EQ(console.output, "\x1b[1;1H" + std::string(19, '\n') + "\x1b[0;30;47m " + prompt + "12345678" +
                                  "\x1b[0D" + kExit);

    // The bottom row of a 200-row screen.
    ScriptedConsole tall("\r");
    editLine(tall, 200, {"X", "", 10, false}, dest);
    EXPECT_EQ(tall.output.compare(0, 6 + 199, "\x1b[1;1H" + std::string(199, '\n')), 0);
}

TEST(EditLine, OfferedControlBytesAreShownAsSquaresAndKeptInTheAnswer) {
    // A subject from a packet, offered at a reply: ESC, BEL and 0x7F must not
    // reach the terminal, yet the answer keeps them.
    const std::string offered = "Hi\x1b]0;x\x07\x7f";
    ScriptedConsole console(std::string("\x01\x7f") + "\x13\x04\x04\b\r");
    std::string dest;
    EXPECT_EQ(editLine(console, 20, {"Subject: ", offered, 30, false}, dest), 1);
    EXPECT_EQ(dest, "i]0;x\x07\x7f");  // H deleted, then the escape
    EXPECT_EQ(console.output.find(barEntry(20, "Subject: Hi\xfe]0;x\xfe\xfe")), 0u);
    for (char c : console.output.substr(barEntry(20, "").size())) {
        EXPECT_TRUE(c != '\x07' && c != '\x7f') << "control byte reached the screen";
    }
    EXPECT_EQ(console.output.find("\x1b]"), std::string::npos);
}

TEST(EditLine, EndOfInputReachesTheCaller) {
    ScriptedConsole console("ab");
    std::string dest;
    EXPECT_THROW(editLine(console, 20, {"Q: ", "", 30, false}, dest), EndOfInput);
}

TEST(Confirm, AcceptsOnlyPrefixesOfYes) {
    const std::string clear = "\b\b\b";
    struct Row {
        std::string keys;
        int result;
    };
    const std::vector<Row> rows = {
        {"\r", 1},                  {clear + "y\r", 1},      {clear + "Y\r", 1},   {clear + "yE\r", 1},
        {clear + "ye\r", 1},        {clear + "yEs\r", 1},    {"\b\r", 1},          {clear + "n\r", 0},
        {clear + "NO\r", 0},        {"s\r", 0},              {clear + " YES\r", 0}, {clear + "x\r", 0},
        {clear + "\r", 0},          {"\x1b", 0},             {clear + "y\x1b", 0},  {"\x11", 0},
        // The offered "Yes" gives way to the first typed character.
        {"y\r", 1},                 {"Y\r", 1},              {"yes\r", 1},          {"n\r", 0},
        {"no\r", 0},                {"\t\x03y\r", 1},        {"yess\r", 0},
        // An editing key first edits the offer: Right, then y, gives "Yesy".
        {std::string("\0\x4dy\r", 4), 0}, {std::string("\0\x4b\x7f\r", 4), 1},
    };
    for (const Row& row : rows) {
        ScriptedConsole console(row.keys);
        EXPECT_EQ(confirm(console, 20, "Are you sure to quit: "), row.result) << row.keys;
        EXPECT_EQ(console.output.find(barEntry(20, "Are you sure to quit: Yes")), 0u);
    }
    // The bar shows the typed key alone: back over "Yes", the key, blanks
    // over "es", back behind the key; then typing goes on as usual.
    ScriptedConsole console("no\r");
    EXPECT_EQ(confirm(console, 20, "Are you sure to quit: "), 0);
    EXPECT_EQ(console.output, barEntry(20, "Are you sure to quit: Yes") + "\x1b[3Dn  \x1b[2Do\x1b[0;37;40m");
}

}  // namespace
}  // namespace novu
