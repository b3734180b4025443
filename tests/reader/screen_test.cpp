// Display passes, byte for byte, with expectations composed from the screen
// layout: list rows, separator bar, header lines, body, status bar, cursor.
#include <gtest/gtest.h>

#include "reader/draw.h"
#include "reader/refresh.h"
#include "reader/reader.h"
#include "reader/screen.h"
#include "reader_fixture.h"

namespace novu::test {
namespace {

// Counts bytes, so it gives columns only for single-byte text. Text already longer than width
// comes back whole, not cut.
std::string pad(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// Each pane row erases to the end of its line before the newline, so that nothing of an earlier,
// longer row remains.
std::string paneLine(const std::string& text) { return text + "\x1b[K\n"; }

const std::vector<std::string> kLines = {" 1: first\x1b[K", " 2: second\x1b[K", " 3: third\x1b[K"};

// Builds the expected list pane. Rows beyond the given lines become fillers, a non-zero flag puts
// 'D' in the first column, and the selected row is wrapped in bright white and set back
// afterwards.
std::string listPane(const std::vector<std::string>& lines, uint16_t count, uint16_t selected,
                     const std::vector<uint8_t>& flags) {
    std::string out;
    for (uint16_t i = 0; i < count; ++i) {
        std::string text = i < lines.size() ? lines[i] : "  [*****]:\x1b[K";
        // Replaces a character instead of adding one, so a read row keeps its width; the text must
        // not be empty.
        if (flags[i]) text[0] = 'D';
        out += i == selected ? "\x1b[1;37m" + text + "\x1b[0;37m\n" : text + "\n";
    }
    return out;
}

// Composes the expected bottom row: the bracketed conference in 21 columns, position and count,
// the position word in 9, then the clock. position is counted from 1, unlike the list position.
// The parts add up to 78 columns and the bar is filled to 79. There is no newline, because on the
// bottom row it would scroll the screen.
std::string statusBar(const std::string& conference, unsigned position, unsigned count,
                      const std::string& word) {
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%05u/%05u", position, count);
    std::string text = " " + pad("[" + conference + "]", 21) + "  " + numbers + "  " + pad(word, 9) +
                       std::string(27, ' ') + "12:34";
    return "\x1b[0;30;47m" + pad(text, 79) + "\x1b[0;37;40m";
}

// The 25 rows are 8 of list, 1 separator, 15 of pane and 1 status bar, written from top to bottom.
// Comparing the whole output also catches anything written in addition.
TEST(ScreenTest, FirstPassOfAPlainMessageByteForByte) {
    ScratchWorkingDir dir;
    Record r{chatHeader(42, "Hello"), {"first line", "> quoted", ""}};
    writePacket({r, r, r}, kLines, 8);
    OpenReader o(testConfig(), 8);
    drawScreen(o.reader);

    // Position 0 shows 'D' because OpenReader starts with that flag set.
    std::string expected = "\x1b[1;1H" + listPane(kLines, 8, 0, o.reader.readFlags);
    // The subject starts after 49 columns: 7 for the number with its blanks, then two fields of
    // 20, each followed by a blank.
    expected += "\x1b[0;30;47m" + pad(" 00042 " + pad("ANNA BERG", 20) + " " + pad("ALL", 20) + " Hello", 79) +
                "\x1b[0;36;40m\n";
    expected += paneLine("Chat message 42 from \x1b[1;37mANNA BERG\x1b[0;36m to \x1b[1;37mALL\x1b[0;36m.");
    expected += paneLine("   Entered on 14th March, 1996 at 09:05, 3 lines.");
    expected += paneLine("");
    expected += paneLine("\x1b[1;33mSubject: Hello");
    // 14 is the length of "Subject: Hello", 9 for the label and 5 for the subject.
    expected += paneLine("\x1b[1;33m" + std::string(14, '='));
    expected += paneLine("");
    expected += paneLine("\x1b[0;32mfirst line");
    expected += paneLine("\x1b[0;36m> quoted");
    expected += paneLine("\x1b[0;32m");
    // Six header lines and three body lines fill 9 of the 15 rows; the rest are erased one by one.
    for (int k = 0; k < 6; ++k) expected += paneLine("");  // rows 10..15 of the 15-row pane
    expected += statusBar("Chat", 1, 8, "All");
    // The cursor ends on the selected list row, in column 2.
    expected += "\x1b[1;2H";
    EXPECT_EQ(o.console.output, expected);
    // The pass clears the request it has served, so that the next pass may write the list alone.
    EXPECT_FALSE(o.reader.pane.redraw);
    // lineTotal counts header and body together: 6 + 3.
    EXPECT_EQ(o.reader.shown.lineTotal, 9u);
    EXPECT_EQ(o.reader.shown.headerLines, 6u);
}

// With pane.redraw false a pass writes the list and places the cursor, nothing more; the
// comparison of the whole output would show any pane row or bar.
TEST(ScreenTest, ListOnlyPassMarksReadRowsAndBrightensTheSelectedOne) {
    ScratchWorkingDir dir;
    const std::vector<std::string> lines = {
        " 1: A -> \x1b[1;37mSYSOP\x1b[0;37m   [x]\x1b[K",  // highlighted, selected below
        " 2: B -> \x1b[1;37mSYSOP LONG NAME CUT\x1b[K",   // cut inside the highlight
        " 3: C -> ALL   [y]\x1b[K"};
    Record r{chatHeader(1, "s"), {}};
    writePacket({r, r, r}, lines, 8);
    for (uint16_t selected : {0, 1, 2}) {
        OpenReader o(testConfig(), 8);
        o.reader.pane.redraw = false;
        o.reader.list.row = selected;
        o.reader.readFlags[2] = 7;  // any non-zero value is a read mark
        drawScreen(o.reader);
        std::vector<std::string> shown = lines;
        // The highlight inside the line ends by going back to normal white. On the selected row it
        // has to go back to bright instead, or the rest of the row would lose its brightness.
        if (selected == 0) shown[0] = " 1: A -> \x1b[1;37mSYSOP\x1b[1;37m   [x]\x1b[K";
        // The cursor row is counted from 1, the selected row from 0.
        std::string expected = "\x1b[1;1H" + listPane(shown, 8, selected, o.reader.readFlags) + "\x1b[" +
                               std::to_string(selected + 1) + ";2H";
        EXPECT_EQ(o.console.output, expected) << "selected row " << selected;
    }
}

struct HeaderCase {
    const char* name;
    uint8_t flags;
    uint16_t replyTo, nextReply, firstReply;
    std::vector<std::string> extraLines;  // between "Entered on" and the empty line
    const char* flagWords;
    // The six lines of a plain message plus one for each entry of extraLines.
    uint16_t headerLines;
};

// The flag values share bits: 0x14 is 0x10 + 0x04 and shows both words, 0x05 is 0x04 + 0x01 and
// shows only "(PRIVATE)". So 0x04 stands for private, 0x10 for read, and 0x01 shows nothing.
// nextReply only chooses the wording of the reply line, and firstReply adds a line of its own.
TEST(ScreenTest, HeaderLinesFollowFlagsAndReplyFields) {
    const HeaderCase cases[] = {
        {"plain", 0, 0, 0, 0, {}, "", 6},
        {"private and read", 0x14, 0, 0, 0, {}, " (PRIVATE) (read)", 6},
        {"private only, other bits ignored", 0x05, 0, 0, 0, {}, " (PRIVATE)", 6},
        {"reply, no more", 0, 17, 0, 0, {"   Reply to msg # 17. (There are no more replies.)"}, "", 7},
        {"reply, more", 0, 17, 9, 0, {"   Reply to msg # 17. (More replies have been made.)"}, "", 7},
        {"both", 0, 3, 1, 5,
         {"   Reply to msg # 3. (More replies have been made.)", "   There are replies to this message."}, "", 8},
    };
    for (const HeaderCase& c : cases) {
        ScratchWorkingDir dir;
        Record r{chatHeader(7, "Subj"), {"body"}};
        r.header.flags = c.flags;
        r.header.replyTo = c.replyTo;
        r.header.nextReply = c.nextReply;
        r.header.firstReply = c.firstReply;
        writePacket({r}, kLines, 8);
        OpenReader o(testConfig(), 8);
        drawScreen(o.reader);
        // The expected rows are searched as one block, so a missing, additional or misplaced line
        // between "Entered on" and the subject fails the case.
        std::string block = paneLine(std::string("Chat message 7 from \x1b[1;37mANNA BERG\x1b[0;36m to "
                                                 "\x1b[1;37mALL\x1b[0;36m") + c.flagWords + ".") +
                            paneLine("   Entered on 14th March, 1996 at 09:05, 1 lines.");
        for (const std::string& line : c.extraLines) block += paneLine(line);
        block += paneLine("") + paneLine("\x1b[1;33mSubject: Subj");
        EXPECT_NE(o.console.output.find(block), std::string::npos) << c.name;
        EXPECT_EQ(o.reader.shown.headerLines, c.headerLines) << c.name;
        EXPECT_EQ(o.reader.shown.lineTotal, c.headerLines + 1u) << c.name;
    }
}

// The year is stored as an offset from 1900, so 100 gives 2000 and 255 gives 2155. Days 11, 12 and
// 13 take "th" although 21, 22 and 23 take "st", "nd" and "rd". Values out of range are still
// shown: day 0 or 32 takes "th", and month 0 or 13 leaves the name empty.
TEST(ScreenTest, DatesTakeSuffixesMonthNamesAndFullYears) {
    // The text is looked for anywhere in the output, so a case may leave out the time when only
    // the date matters.
    struct DateCase { uint8_t year, month, day, hour, minute; const char* text; };
    const DateCase cases[] = {
        {92, 1, 1, 0, 0, "   Entered on 1st January, 1992 at 00:00"},
        {0, 2, 2, 7, 3, "   Entered on 2nd February, 1900 at 07:03"},
        {255, 12, 3, 23, 59, "   Entered on 3rd December, 2155 at 23:59"},
        {100, 4, 4, 1, 1, "   Entered on 4th April, 2000 at 01:01"},
        {100, 5, 11, 1, 1, "   Entered on 11th May, 2000"},
        {100, 6, 12, 1, 1, "   Entered on 12th June, 2000"},
        {100, 7, 13, 1, 1, "   Entered on 13th July, 2000"},
        {100, 8, 21, 1, 1, "   Entered on 21st August, 2000"},
        {100, 9, 22, 1, 1, "   Entered on 22nd September, 2000"},
        {100, 10, 23, 1, 1, "   Entered on 23rd October, 2000"},
        {100, 11, 30, 1, 1, "   Entered on 30th November, 2000"},
        {100, 3, 31, 1, 1, "   Entered on 31st March, 2000"},
        {100, 3, 0, 1, 1, "   Entered on 0th March, 2000"},
        {100, 13, 32, 1, 1, "   Entered on 32th , 2000"},
        {100, 0, 5, 1, 1, "   Entered on 5th , 2000"},
    };
    for (const DateCase& c : cases) {
        ScratchWorkingDir dir;
        Record r{chatHeader(1, "s"), {}};
        r.header.year = c.year;
        r.header.month = c.month;
        r.header.day = c.day;
        r.header.hour = c.hour;
        r.header.minute = c.minute;
        writePacket({r}, kLines, 8);
        OpenReader o(testConfig(), 8);
        drawScreen(o.reader);
        EXPECT_NE(o.console.output.find(c.text), std::string::npos) << c.text;
    }
}

TEST(ScreenTest, SubjectUnderlineIsAsLongAsTheSubjectLine) {
    // With an empty subject the label still gets its nine '=' signs.
    for (std::size_t length : {0u, 1u, 40u}) {
        ScratchWorkingDir dir;
        std::string subject(length, 'S');
        writePacket({Record{chatHeader(1, subject), {}}}, kLines, 8);
        OpenReader o(testConfig(), 8);
        drawScreen(o.reader);
        std::string lines = paneLine("\x1b[1;33mSubject: " + subject) +
                            paneLine("\x1b[1;33m" + std::string(length + 9, '='));
        EXPECT_NE(o.console.output.find(lines), std::string::npos) << length;
    }
}

// A quote mark counts at the start of a line or right after one or two initials, so "a>" and "ab>"
// are quotes. After a leading blank two initials are needed: " ab>" is a quote, " a>" is not. A
// blank between initials and mark spoils it, and so does a mark further on, as in "Hello > there".
// A dash counts only when doubled.
TEST(ScreenTest, QuoteLinesAreTold) {
    struct QuoteCase { const char* line; bool quote; };
    const QuoteCase cases[] = {
        {"#x", true}, {">", true}, {"|a", true}, {"--", true}, {"-", false}, {"- x", false},
        {"a#", true}, {"a>", true}, {"a|", true}, {"a*", true}, {"a~", true},
        {"ab>", true}, {" a>", false}, {"a >", false}, {" ab>", true}, {" a >", false}, {"  b>", false},
        {"", false}, {"x", false}, {"abc", false}, {"Hello > there", false}, {"ab>c", true},
    };
    for (const QuoteCase& c : cases) {
        EXPECT_EQ(isQuoteLine(c.line), c.quote) << '"' << c.line << '"';
    }
}

// Body of n numbered lines; lineTotal is 6 + n.
std::string passAt(uint16_t top, uint16_t bodyLines) {
    std::vector<std::string> body;
    for (uint16_t k = 0; k < bodyLines; ++k) body.push_back("L" + std::to_string(k));
    // Writes over the packet in the working directory on each call, so the caller must hold a
    // ScratchWorkingDir.
    writePacket({Record{chatHeader(1, "s"), body}}, kLines, 8);
    OpenReader o(testConfig(), 8);
    // Set before the pass, as a window kept from an earlier message would be.
    o.reader.pane.top = top;
    drawScreen(o.reader);
    return o.console.output;
}

// The word follows from top, lineTotal and the 15 rows. A message of up to 15 lines is "All".
// Otherwise top 0 is "Top", and a window that reaches the end is "Bottom": 25 + 15 = 40. In
// between, the number of the first line shown is given, so top 13 of 40 reads "14/40".
TEST(ScreenTest, PositionWordAndWindow) {
    ScratchWorkingDir dir;
    // 25 rows, 8 list rows: 15 pane rows, H = 16.
    struct WordCase { uint16_t top; uint16_t bodyLines; const char* word; };
    const WordCase cases[] = {
        {0, 9, "All"},      // lineTotal 15 = paneRows
        {0, 10, "Top"},     // lineTotal 16
        {1, 10, "Bottom"},
        {0, 34, "Top"},     // lineTotal 40
        {13, 34, "14/40"},
        {25, 34, "Bottom"},
        {39, 34, "Bottom"},
        {40, 34, "Top"},    // at or past the end: shown from line 0
        {41, 34, "Top"},
    };
    for (const WordCase& c : cases) {
        std::string out = passAt(c.top, c.bodyLines);
        EXPECT_NE(out.find(statusBar("Chat", 1, 8, c.word)), std::string::npos)
            << "top " << c.top << " lines " << c.bodyLines;
    }
}

TEST(ScreenTest, WindowShowsPaneRowsFromTopAndFewerPastTheEnd) {
    ScratchWorkingDir dir;
    std::string middle = passAt(13, 34);  // lines 13..27: body lines L7..L21
    std::string expected;
    for (int k = 7; k <= 21; ++k) expected += paneLine("\x1b[0;32mL" + std::to_string(k));
    // The end of the separator and the start of the status bar enclose the rows, so the window has
    // to be exactly these 15 lines.
    EXPECT_NE(middle.find("\x1b[0;36;40m\n" + expected + "\x1b[0;30;47m"), std::string::npos);

    // A window kept from a longer message, past this one's end (lineTotal
    // 40): the message is shown from line 0, all 15 rows, so the status bar
    // stands on the bottom row.
    std::string past = passAt(45, 34);
    std::string rows;
    for (int k = 0; k <= 8; ++k) rows += paneLine("\x1b[0;32mL" + std::to_string(k));
    EXPECT_NE(past.find(paneLine("") + rows + "\x1b[0;30;47m"), std::string::npos);
    // The 24 newlines leave the status bar on row 25; one more would scroll the list off the top.
    EXPECT_EQ(std::count(past.begin(), past.end(), '\n'), 8 + 1 + 15) << "list, separator, pane rows";
}

// A control byte from the packet is shown as 0xFE and the characters after it stay as plain text.
// Colour sequences in the body are the exception and pass through. The conference, sender and
// subject are covered as well as the body, since each is written to the screen.
TEST(ScreenTest, PacketTextCannotControlTheTerminal) {
    ScratchWorkingDir dir;
    Record r{chatHeader(1, "Hi\x1b]0;owned\x07"), {"\x1b[2Jgone", "ok \x1b[1;31mred\x1b[0m", "tab\there"}};
    r.header.from = "EVIL\x1b[H";
    r.header.conference = "C\r";
    writePacket({r}, kLines, 8);
    OpenReader o(testConfig(), 8);
    drawScreen(o.reader);
    const std::string& out = o.console.output;
    // The pass writes escape sequences of its own, so the searches name sequences that only the
    // packet text could have brought in.
    EXPECT_EQ(out.find("\x1b]"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(out.find('\a'), std::string::npos);
    EXPECT_EQ(out.find('\r'), std::string::npos);
    EXPECT_NE(out.find("Subject: Hi\xFE]0;owned\xFE"), std::string::npos);
    EXPECT_NE(out.find("\x1b[0;32m\xFE[2Jgone"), std::string::npos);
    EXPECT_NE(out.find("ok \x1b[1;31mred\x1b[0m"), std::string::npos);  // colour kept
    EXPECT_NE(out.find("tab     here"), std::string::npos);  // TAB to the next stop of 8
    EXPECT_NE(out.find("EVIL\xFE[H"), std::string::npos);
    EXPECT_NE(out.find("[C\xFE]"), std::string::npos);
}

TEST(ScreenTest, FillerRowsShowTheFirstRecord) {
    ScratchWorkingDir dir;
    writePacket({Record{chatHeader(5, "only"), {}}}, {" 5: only\x1b[K"}, 8);
    OpenReader o(testConfig(), 8);
    // The pane follows the entry's offset, so record 5 is shown, while the status bar counts the
    // list position: 4 + 1 of 8.
    o.reader.list.row = 4;  // a filler entry: record offset 0
    o.reader.readFlags[4] = 1;
    drawScreen(o.reader);
    // The filler text starts with two blanks, of which 'D' takes the first.
    EXPECT_NE(o.console.output.find("\x1b[1;37mD [*****]:\x1b[K\x1b[0;37m\n"), std::string::npos);
    EXPECT_NE(o.console.output.find(" 00005 "), std::string::npos);
    EXPECT_NE(o.console.output.find(statusBar("Chat", 5, 8, "All")), std::string::npos);
}

// A notice takes the bottom row until the next key; a key that rebuilds
// nothing else (Down) still gives the bottom row back to the status bar.
TEST(ScreenTest, NoticeStandsOnTheBottomRowUntilTheNextKey) {
    ScratchWorkingDir dir;
    writePacket({Record{chatHeader(5, "only"), {}}}, kLines, 8);
    OpenReader o(testConfig(), 8, std::string("\0\x50", 2));
    o.reader.bottom.notice = "Cannot write x\ty!";
    drawScreen(o.reader);
    // The notice fills the same 79 columns as the status bar it replaces, a blank and then 78. Its
    // TAB is shown as one blank, not expanded to a tab stop.
    const std::string notice = "\x1b[0;30;47m " + pad("Cannot write x y!", 78) + "\x1b[0;37;40m";
    EXPECT_NE(o.console.output.find(notice), std::string::npos);
    EXPECT_EQ(o.console.output.find("\x1b[0;30;47m [Chat]"), std::string::npos);

    // Leaves only what the second pass writes for the checks that follow.
    o.console.output.clear();
    // Only the leading 0 of Down is passed in; takeKey gets the scan code from the console.
    takeKey(o.reader, o.console.readRawKey());
    drawScreen(o.reader);
    EXPECT_EQ(o.reader.list.row, 1);
    EXPECT_EQ(o.console.output.find(notice), std::string::npos);
    // The number is still 1 although the list has moved to position 2, because Down does not
    // change the message shown.
    EXPECT_NE(o.console.output.find("\x1b[25;1H" + statusBar("Chat", 1, 8, "All")), std::string::npos)
        << "the status bar of the shown message, written where it stands";
}

// On a terminal narrower than 80 columns each list row is cut by columns,
// and the rest of the row is still erased: a shorter row leaves nothing of
// the longer one it is written over.
TEST(ScreenTest, NarrowTerminalRowsEraseTheirRest) {
    ScratchWorkingDir dir;
    Record r{chatHeader(1, "s"), {}};
    writePacket({r, r, r}, kLines, 8);
    OpenReader o(testConfig(), 8);
    o.reader.screen.columns = 8;
    o.reader.pane.redraw = false;
    drawScreen(o.reader);
    // Of 8 columns 7 are used, as 79 are of 80: "D1: fir" is 7 characters. The cut leaves out the
    // erase stored at the end of the line, so it has to be written again after the cut.
    std::string expected = "\x1b[1;1H\x1b[1;37mD1: fir\x1b[K\x1b[0;37m\n 2: sec\x1b[K\n 3: thi\x1b[K\n";
    for (int k = 3; k < 8; ++k) expected += "  [****\x1b[K\n";
    EXPECT_EQ(o.console.output, expected + "\x1b[1;2H");
}

// A UTF-8 record beside a code-page one, as a UTF-8 terminal and one in the
// C locale get them: the list row, the bar, the header lines, the body and
// the status bar composed by the columns each terminal gives the
// characters, so that the bar's fields and the list's numbers stand where
// they stand for code-page records.
TEST(ScreenTest, Utf8RecordByColumnsInEachSet) {
    ScratchWorkingDir dir;
    MessageHeader h = chatHeader(7, "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xf0\x9f\x98\x80 e\xcc\x81");
    h.flags = kFlagUtf8;
    h.conference = "\xc5\x9awiat";
    h.from = "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 G\xc4\x99\xc5\x9bl\xc4\x85";
    h.to = "\xe5\xb1\xb1\xe7\x94\xb0\xe5\xa4\xaa\xe9\x83\x8e";
    // The literal is split before "e" because a hex escape takes in all hex digits that follow it.
    MessageHeader codePage = chatHeader(6, "Gr\x81\xe1" "e");
    writePacket({Record{codePage, {"x"}}, Record{h, {"\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1", "> cytat",
                                                     "e\xcc\x81\tx"}}},
                {}, 8);
    // Composes the list lines from the records, in place of the index that writePacket wrote
    // without any. The expected rows mean nothing without it, hence the ASSERT.
    ASSERT_EQ(buildIndex("g", testConfig()), 8);
    struct Case {
        const char* codeset;
        std::string from, to, subject, conference, greek, accented;
        // Widths on that terminal, not byte counts: the four characters of the addressee take 8
        // columns in UTF-8 and 4 as question marks.
        std::size_t toColumns, subjectColumns;
    };
    const Case cases[] = {
        {"UTF-8", h.from, h.to, h.subject, h.conference, "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1",
         "e\xcc\x81", 8, 11},
        {"ANSI_X3.4-1968", "Za???? G??l?", "????", "?????? ? e", "?wiat", "??????", "e", 4, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codeset);
        OpenReader o(testConfig(), 8);
        // Set before the pass, since both the replacement of characters and their widths depend on
        // it.
        o.console.screen = ScreenCharset(c.codeset);
        o.reader.list.row = 1;
        drawScreen(o.reader);
        const std::string& out = o.console.output;
        const std::string shownCodePage = std::string(c.codeset) == "UTF-8" ? "Gr\xc3\xbc\xc3\x9f" "e" : "Gr??e";
        // Padding is worked out from columns. The sender takes 12 in both sets, leaving 8 blanks
        // of its 20; the addressee leaves 12 or 16. The subject has 79 - 49 = 30 columns, so 11
        // leave 19 blanks and 10 leave 20. The underline too is as long as the columns, 9 + 11 or
        // 9 + 10.
        const std::vector<std::string> rows = {
            "\x1b[1;1HD     6: ANNA BERG -> ALL   [" + shownCodePage + "]\x1b[K\n",
            "\x1b[1;37m      7: " + c.from + " -> " + c.to + "   [" + c.subject + "]\x1b[K\x1b[0;37m\n",
            "\x1b[0;30;47m 00007 " + c.from + std::string(8, ' ') + " " + c.to + std::string(20 - c.toColumns, ' ') +
                " " + c.subject + std::string(79 - 49 - c.subjectColumns, ' ') + "\x1b[0;36;40m\n",
            paneLine(c.conference + " message 7 from \x1b[1;37m" + c.from + "\x1b[0;36m to \x1b[1;37m" + c.to +
                     "\x1b[0;36m."),
            paneLine("\x1b[1;33mSubject: " + c.subject),
            paneLine("\x1b[1;33m" + std::string(9 + c.subjectColumns, '=')),
            paneLine("\x1b[0;32m" + c.greek),
            paneLine("\x1b[0;36m> cytat"),
            paneLine("\x1b[0;32m" + c.accented + "       x"),  // TAB to column 8
            "\x1b[0;30;47m [" + c.conference + "]" + std::string(14, ' ') + "  00002/00008  All" + std::string(33, ' ') +
                "12:34 \x1b[0;37;40m",
        };
        // Each row is looked for on its own, so a failure names the one that is missing.
        for (const std::string& row : rows) {
            EXPECT_NE(out.find(row), std::string::npos) << "no " << testing::PrintToString(row) << " in\n" << out;
        }
    }
}

// The rows of UTF-8 records a moved list takes over are those it would
// compose afresh, after a move of a row, of several, and back.
TEST(ScreenTest, Utf8RowsTakenOverWhenTheListMovesAreAsComposed) {
    ScratchWorkingDir dir;
    std::vector<Record> records;
    for (uint16_t k = 0; k < 14; ++k) {
        MessageHeader h = chatHeader(static_cast<uint16_t>(100 + k), "\xe4\xb8\xad " + std::to_string(k));
        // Record k has number 100 + k and answers number 99 + k, the one before it; the first
        // answers none.
        h.replyTo = static_cast<uint16_t>(k == 0 ? 0 : 99 + k);  // a thread: each row indented deeper
        // Records 2, 5, 8 and 11 have no flag, so the kind of row changes within the visible list.
        h.flags = k % 3 == 2 ? 0 : kFlagUtf8;                   // code-page records between
        records.push_back({h, {"x"}});
    }
    writePacket(records, {}, 14);
    const uint16_t count = buildIndex("g", testConfig());
    OpenReader moving(testConfig(), count);
    // Fourteen records under 8 rows let first go up to 6. Each step is shorter than 8, so some
    // rows always stay in view: from 6 back to 0, those of positions 6 and 7.
    for (uint16_t first : {0, 1, 4, 3, 6, 0}) {
        moving.reader.list.first = first;
        loadListRows(moving.reader);
        // A new reader has no earlier rows to take over, so its result is the one to compare with.
        OpenReader fresh(testConfig(), count);
        fresh.reader.list.first = first;
        loadListRows(fresh.reader);
        EXPECT_EQ(moving.reader.rows.lines, fresh.reader.rows.lines) << "first " << first;
        // The mark for UTF-8 has to move together with its line; left behind, it would describe
        // another record's row.
        EXPECT_EQ(moving.reader.rows.utf8, fresh.reader.rows.utf8) << "first " << first;
    }
    // The last step went back to first 0, so row 2 is record 2, which has no flag. Both values do
    // occur, and the comparisons above were not between equal marks throughout.
    EXPECT_TRUE(moving.reader.rows.utf8[0]);
    EXPECT_FALSE(moving.reader.rows.utf8[2]);
}

}  // namespace
}  // namespace novu::test
