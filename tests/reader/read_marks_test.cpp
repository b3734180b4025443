// Read marks and the ends of a run: loading, the quit and keep questions, the
// outcome for q/Q x keep/delete, end of input, and failing to save marks.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "frame/startup_fault.h"
#include "reader/read_marks.h"
#include "reader/reader.h"
#include "reader_fixture.h"

namespace novu::test {
namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    // Appending one char at a time keeps zero bytes, which a C string literal would end at.
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// A marks file is taken only if it holds at least one byte for each position. A longer one is cut
// to the count; a missing or shorter one is ignored as a whole, giving position 0 read and the
// rest unread. Values other than 0 and 1 come through unchanged, as the 2 shows.
TEST(ReadMarksTest, LoadTakesExactOrLongerFilesAndDefaultsOtherwise) {
    ScratchWorkingDir dir;
    using Flags = std::vector<uint8_t>;
    EXPECT_EQ(loadReadFlags("g.rdx", 4), (Flags{1, 0, 0, 0})) << "no file";
    writeFile("g.rdx", bytes({0, 2, 1, 0}));
    EXPECT_EQ(loadReadFlags("g.rdx", 4), (Flags{0, 2, 1, 0})) << "exact";
    writeFile("g.rdx", bytes({0, 1, 1, 0, 1, 1}));
    EXPECT_EQ(loadReadFlags("g.rdx", 4), (Flags{0, 1, 1, 0})) << "longer";
    writeFile("g.rdx", bytes({0, 1, 1}));
    EXPECT_EQ(loadReadFlags("g.rdx", 4), (Flags{1, 0, 0, 0})) << "shorter";
}

// A packet of three records under 8 list rows (messageCount 8).
void writeThree() {
    Record r{chatHeader(1, "s"), {"x"}};
    // The index gets eight entries for three records, the last five being fillers. They have read
    // marks too, which is why the marks files below are eight bytes long.
    writePacket({r, r, r}, {" a\x1b[K", " b\x1b[K", " c\x1b[K"}, 8);
}

// What a run leaves behind: whether g.hg and g.rdx are there, the bytes of the marks, and the
// return value, which is 1 for a packet kept and 0 for one deleted.
struct Outcome {
    bool grab, marks;
    std::string marksBytes;
    int result;
};

// Runs the reader over the packet already written, with keys as the whole input. Empty oldMarks
// means that there is no marks file at the start, not an empty one.
Outcome session(const std::string& keys, const std::string& oldMarks = {}) {
    writeFile("g.rdx", oldMarks);
    if (oldMarks.empty()) std::remove("g.rdx");
    ScriptedConsole console(keys);
    Config config = testConfig();
    int result = runReaderOnG(console, config);
    // The index belongs to the run and must be gone after it, whether the packet is kept or
    // deleted.
    EXPECT_FALSE(exists("g.idx"));
    const std::string farewell = "\x1b[2J\nThank you for using NOVU!\n\n";
    // The size is tested first because the subtraction is unsigned: with output shorter than the
    // farewell it would wrap round to a huge offset.
    EXPECT_TRUE(console.output.size() >= farewell.size() &&
                console.output.compare(console.output.size() - farewell.size(), farewell.size(), farewell) == 0);
    return {exists("g.hg"), exists("g.rdx"), readFile("g.rdx"), result};
}

// After "keep" both commands leave the packet and the marks. After "delete", q removes the marks
// file as well, while Q leaves it with its old bytes. The 9 at the end of the old marks shows that
// a value is written back as it was read.
TEST(ReadMarksTest, QuitOutcomes) {
    const std::string old = bytes({1, 1, 1, 1, 1, 1, 1, 9});
    struct Case { const char* name; std::string keys; bool grab, marks; std::string marksBytes; int result; };
    // The first Enter confirms the quit and the next one accepts the offered "Yes" to keeping. To
    // delete, three backspaces clear "Yes" before N is typed.
    const Case cases[] = {
        // 'd' marks 0 and 1, then q on position 1.
        {"q keep", "dq\r\r", true, true, old, 1},
        {"q delete", "dq\r\b\b\bN\r", false, false, "", 0},
        {"Q keep", "dQ\r\r", true, true, old, 1},
        {"Q delete", "dQ\r\b\b\bN\r", false, true, old, 0},
    };
    for (const Case& c : cases) {
        ScratchWorkingDir dir;
        writeThree();
        Outcome o = session(c.keys, old);
        EXPECT_EQ(o.grab, c.grab) << c.name;
        EXPECT_EQ(o.marks, c.marks) << c.name;
        EXPECT_EQ(o.result, c.result) << c.name;
        if (c.marks) {
            EXPECT_EQ(o.marksBytes, c.marksBytes) << c.name;
        }
    }
}

// The packet is kept for any beginning of "yes" in either case, the empty answer included.
// Everything else deletes it, even "YESS" and " YES".
TEST(ReadMarksTest, KeepAnswers) {
    // Answers typed over the offered "Yes" (three deletes first).
    struct Case { std::string typed; bool kept; };
    const Case cases[] = {
        {"y", true}, {"Ye", true}, {"yES", true}, {"", true}, {"N", false}, {"NO", false},
        {"X", false}, {"YESS", false}, {" YES", false},
    };
    for (const Case& c : cases) {
        ScratchWorkingDir dir;
        writeThree();
        Outcome o = session("q\r\b\b\b" + c.typed + "\r");
        EXPECT_EQ(o.grab, c.kept) << '"' << c.typed << '"';
        EXPECT_EQ(o.result, c.kept ? 1 : 0) << '"' << c.typed << '"';
    }
    // Typed as they come: the first character replaces the offered "Yes".
    const Case typed[] = {{"y", true}, {"yes", true}, {"n", false}, {"no", false}, {"yess", false}};
    // If the typed text were added to the offer, "y" would make "Yesy" and delete the packet.
    for (const Case& c : typed) {
        ScratchWorkingDir dir;
        writeThree();
        Outcome o = session("q\r" + c.typed + "\r");
        EXPECT_EQ(o.grab, c.kept) << "typed over the offer: " << c.typed;
    }
    ScratchWorkingDir dir;
    writeThree();
    // Enter at this point would delete the packet; Escape drops the edited answer.
    EXPECT_TRUE(session("q\r\bN\x1b").grab) << "Escape keeps";
}

TEST(ReadMarksTest, AltUThenQuitStoresAllUnreadButTheQuitPosition) {
    ScratchWorkingDir dir;
    writeThree();
    // The count 8 carries the zero bytes of Alt-U and Down into the string. 'd' marks 0 and 1,
    // Alt-U clears them, Down goes to 2, and q marks that one.
    Outcome o = session(std::string("d\0\x16\0\x50q\r\r", 8));
    EXPECT_EQ(o.marksBytes, bytes({0, 0, 1, 0, 0, 0, 0, 0}));
}

TEST(ReadMarksTest, DecliningTheQuitGoesOnWithThePositionRead) {
    ScratchWorkingDir dir;
    writeThree();
    // Down alone marks nothing: position 1 is passed over and stays unread. Position 0 is read
    // because there was no marks file.
    Outcome o = session(std::string("\0\x50\0\x50q\x1bq\r\r", 9));
    EXPECT_EQ(o.marksBytes, bytes({1, 0, 1, 0, 0, 0, 0, 0}));
}

// Input that ends before the quit is confirmed leaves the marks file alone: 'd' has marked 0 and 1
// in memory, yet the zeros on disk stay and no farewell is shown. The packet is kept.
TEST(ReadMarksTest, EndOfInputEndsTheRunAndKeepsEverything) {
    const std::string old = bytes({0, 0, 0, 0, 0, 0, 0, 0});
    for (const std::string& keys : {std::string("d"), std::string("dq"), std::string("do"),
                                    std::string("dqY")}) {
        ScratchWorkingDir dir;
        writeThree();
        writeFile("g.rdx", old);
        ScriptedConsole console(keys);
        Config config = testConfig();
        EXPECT_EQ(runReaderOnG(console, config), 1) << keys;
        EXPECT_TRUE(exists("g.hg")) << keys;
        EXPECT_FALSE(exists("g.idx")) << keys;
        EXPECT_EQ(readFile("g.rdx"), old) << keys;
        EXPECT_EQ(console.output.find("Thank you"), std::string::npos) << keys;
    }
    // At the keep question an end of input counts as Escape: kept, marks written.
    ScratchWorkingDir dir;
    writeThree();
    // Here the quit is already confirmed, so the run ends in the ordinary way, with the marks of
    // 'd' stored and the farewell shown.
    ScriptedConsole console("dq\r");
    Config config = testConfig();
    EXPECT_EQ(runReaderOnG(console, config), 1);
    EXPECT_EQ(readFile("g.rdx"), bytes({1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_NE(console.output.find("Thank you for using NOVU!"), std::string::npos);
}

TEST(ReadMarksTest, MarksThatCannotBeSavedAreReportedAndTheOldFileStays) {
    ScratchWorkingDir dir;
    writeThree();
    // A directory in the marks file's place cannot be replaced by a file.
    ::mkdir("g.rdx", 0755);
    ScriptedConsole console("q\r\r");
    Config config = testConfig();
    // The failure does not change the result: the packet is kept and the run still returns 1.
    EXPECT_EQ(runReaderOnG(console, config), 1);
    EXPECT_NE(console.output.find("\x1b[2J\nThank you for using NOVU!\n\nRead marks could not be saved!\n"),
              std::string::npos);
    struct stat st {};
    EXPECT_EQ(::stat("g.rdx", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(ReadMarksTest, MissingPacketFilesAreAStartupFault) {
    ScratchWorkingDir dir;
    writeThree();
    std::remove("g.hg");
    ScriptedConsole console("q\r\r");
    Config config = testConfig();
    try {
        runReaderOnG(console, config);
        // Without this a run that returned normally would pass, since the checks stand only in the
        // handler.
        FAIL() << "no fault";
    } catch (const StartupFault& fault) {
        EXPECT_EQ(fault.status, 8);
        EXPECT_EQ(fault.message, "\nCannot open g.hg!\n");
    }
    // This holds although the run was left by an exception, as the RunIndex in runReaderOnG is
    // destroyed while the stack unwinds.
    EXPECT_FALSE(exists("g.idx"));
}

}  // namespace
}  // namespace novu::test
