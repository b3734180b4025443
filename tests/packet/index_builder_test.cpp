/*
 * Drives the index build on scratch grab files and checks the index it writes, the grab file it
 * leaves and the faults it raises. Line composition and entry encoding are pinned first with
 * literal bytes, so the later build tests can use listLineFor itself to state what an entry should
 * hold. Most build tests go through build(), which writes PKT.hg, runs buildIndex and reads both
 * files back; the failure tests call buildIndex directly, because they need the StartupFault it
 * throws. Expected offsets are summed by hand from the record layout: a 142-byte header, then body
 * lines of one length byte plus text.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "frame/format.h"
#include "frame/startup_fault.h"
#include "grab_fixtures.h"
#include "packet/index_builder.h"

namespace novu {
namespace {

using grabtest::config;
using grabtest::header;
using grabtest::readIndex;
using test::recordBytes;
using test::ScratchDir;

// Recipient that the build tests treat as the user. A message addressed to exactly this text gets
// its recipient highlighted.
const std::string kUser = "DEMO USER";
// The two colour sequences take 7 bytes each and the erase sequence 3. With 79 visible characters
// that makes 79 + 7 + 7 + 3 = 96 bytes, which just fills a list line of kListLineSize - 1; the cut
// cases below rest on this sum.
const std::string kOn = "\x1b[1;37m";
const std::string kOff = "\x1b[0;37m";
const std::string kErase = "\x1b[K";

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// Result of one build. The raw index bytes are kept beside the decoded entries so that tests can
// check the exact file size, and the grab file is read again because a build may write a
// placeholder into it.
struct Built {
    uint16_t messageCount = 0;
    std::vector<IndexEntry> entries;
    std::string indexBytes;
    std::string grabAfter;
};

// Both files are read only after buildIndex has returned, so the result shows their final state.
// The path is passed without an extension: buildIndex adds the endings for the grab file and the
// index itself.
Built build(const ScratchDir& dir, const std::string& grab, uint16_t listRows = 8) {
    dir.write("PKT.hg", grab);
    Built b;
    b.messageCount = buildIndex(dir.file("PKT"), config(listRows, kUser));
    b.indexBytes = dir.read("PKT.idx");
    b.entries = readIndex(b.indexBytes);
    b.grabAfter = dir.read("PKT.hg");
    return b;
}

// Sets just the fields that a list line shows; the rest keep the defaults of MessageHeader.
MessageHeader named(uint16_t number, const std::string& from, const std::string& to,
                    const std::string& subject) {
    MessageHeader h;
    h.messageNumber = number;
    h.from = from;
    h.to = to;
    h.subject = subject;
    return h;
}

// The prefix is the indent, two blanks, the number in five columns and a colon with a blank, so 9
// bytes without indent. Plain text is cut at 79 bytes: 9 + 30 + 4 + 30 + 4 = 77 leaves room for
// two characters of the subject. Highlighted text may use 93 bytes, colour sequences included,
// before the 3 bytes of the erase sequence.
TEST(ListLine, FormsCutsAndHighlighting) {
    const std::string f30(30, 'f'), t30(30, 't'), u30(30, 'U'), s40(40, 's');
    struct Case {
        const char* what;
        std::string indent;
        MessageHeader h;
        std::string user;
        std::string expected;
    };
    // In the highlighted cut cases 6 + 9 + 30 + 4 + 7 + 30 = 86 bytes leave exactly 7 for the
    // closing sequence. With an indent of 9 the sum is 89 and the 4 bytes left would split it, so
    // it is dropped whole. With an indent of 30 the text reaches 80 bytes after the opening
    // sequence, leaving 13 of the recipient. Literals such as "A\x07" "B" are split because a hex
    // escape would otherwise swallow the B as a further digit.
    const Case cases[] = {
        {"plain, number in five columns", "", named(7, "ANNA", "ALL", "Hi"), kUser,
         "      7: ANNA -> ALL   [Hi]" + kErase},
        {"65535 fills the columns", "", named(65535, "ANNA", "ALL", "Hi"), kUser,
         "  65535: ANNA -> ALL   [Hi]" + kErase},
        {"empty texts", "", named(0, "", "", ""), kUser, "      0:  ->    []" + kErase},
        {"highlighted", "   ", named(12, "ANNA", kUser, "Hi"), kUser,
         blanks(8) + "12: ANNA -> " + kOn + kUser + kOff + "   [Hi]" + kErase},
        {"recipient differs in case only", "", named(12, "ANNA", "Demo User", "Hi"), kUser,
         "     12: ANNA -> Demo User   [Hi]" + kErase},
        {"plain cut after 79 bytes", "", named(10000, f30, t30, s40), kUser,
         "  10000: " + f30 + " -> " + t30 + "   [ss" + kErase},
        {"highlighted, 66 characters: the closing sequence just fits", blanks(6),
         named(10000, f30, u30, s40), u30,
         blanks(6) + "  10000: " + f30 + " -> " + kOn + u30 + kOff + kErase},
        {"highlighted, 69 characters: the cut closing sequence is dropped whole", blanks(9),
         named(10000, f30, u30, s40), u30,
         blanks(9) + "  10000: " + f30 + " -> " + kOn + u30 + kErase},
        {"highlighted, 73 characters: closing sequence gone", blanks(15),
         named(10000, std::string(28, 'f'), u30, s40), u30,
         blanks(15) + "  10000: " + std::string(28, 'f') + " -> " + kOn + u30 + kErase},
        {"widest line: the opening sequence survives", blanks(30), named(10000, f30, u30, s40),
         u30, blanks(30) + "  10000: " + f30 + " -> " + kOn + u30.substr(0, 13) + kErase},
        {"control bytes neutralised one for one, SGR kept, TAB as a blank", "",
         named(7, "A\x07" "B", "\x1b]0;x\x07", "\x1b[1;31mred\x1b[0m\ttab\x7f"), kUser,
         "      7: A\xFE" "B -> \xFE]0;x\xFE   [\x1b[1;31mred\x1b[0m tab\xFE]" + kErase},
        {"a packet's colour cut at 79 bytes is dropped whole", "",
         named(1, f30, "ALL", std::string(27, 's') + "\x1b[1;31m"), kUser,
         "      1: " + f30 + " -> ALL   [" + std::string(27, 's') + kErase},
    };
    for (const Case& c : cases) {
        // The caller decides on highlighting by an exact comparison, which is why "Demo User"
        // stays plain for the user "DEMO USER".
        std::string line = listLineFor(c.h, c.indent, c.h.to == c.user);
        EXPECT_EQ(line, c.expected) << c.what;
        // One byte of the field stays free for the terminating NUL.
        EXPECT_LE(line.size(), kListLineSize - 1) << c.what;
        EXPECT_EQ(line[0], ' ') << c.what;
    }
}

// Repeats a whole string, since the fill constructor of std::string takes a single char and cannot
// repeat a character of several UTF-8 bytes.
std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int k = 0; k < times; ++k) out += text;
    return out;
}

// A UTF-8 record's list line, composed when shown: by columns, each
// character whole, wide ones two, combining ones none.
TEST(ListLine, Utf8LinesByColumns) {
    // Samples whose byte count differs from their column count: 3 bytes for 2 columns, 7 bytes for
    // 4, and 3 bytes for 1, as the combining accent takes no column of its own. A cut that counted
    // bytes would fail with them.
    const std::string zh = "\xe4\xb8\xad";                   // 2 columns
    const std::string pl = "\xc5\xbc\xc3\xb3\xc5\x82w";          // 4 columns
    const std::string accent = "e\xcc\x81";                   // 1 column
    const std::string f20(20, 'f'), t20(20, 't');
    struct Case {
        const char* what;
        std::size_t indent;
        MessageHeader h;
        bool highlighted;
        // The same header gives different cuts by rule: 57 columns plus 13 ideographs come to 83
        // under kUnicode and are cut to 11 ideographs, but to 70 under kOneEach, where the closing
        // bracket still fits.
        ColumnRule rule;
        std::string expected;
    };
    // 73 columns before the recipient of the widest line: "U" and two
    // ideographs fill 78, the third would pass 79.
    const Case cases[] = {
        {"Polish, Cyrillic, Greek and a combining accent", 0,
         named(7, pl, "\xd0\x96\xd0\xb0", "\xce\xa9 " + accent), false, ColumnRule::kUnicode,
         "      7: " + pl + " -> \xd0\x96\xd0\xb0   [\xce\xa9 " + accent + "]" + kErase},
        {"highlighted", 3, named(12, pl, kUser, "Hi"), true, ColumnRule::kUnicode,
         blanks(8) + "12: " + pl + " -> " + kOn + kUser + kOff + "   [Hi]" + kErase},
        // 9 + 20 + 4 + 20 + 4 = 57 columns before the subject's characters:
        // 22 columns are left, 11 ideographs.
        {"cut at 79 columns between wide characters", 0, named(1, f20, t20, repeated(zh, 13)), false,
         ColumnRule::kUnicode, "      1: " + f20 + " -> " + t20 + "   [" + repeated(zh, 11) + kErase},
        {"a single-byte terminal: one column each", 0, named(1, f20, t20, repeated(zh, 13)), false,
         ColumnRule::kOneEach, "      1: " + f20 + " -> " + t20 + "   [" + repeated(zh, 13) + "]" + kErase},
        {"the cut in the recipient keeps the highlight's end", 30,
         named(10000, std::string(30, 'f'), "U" + repeated(zh, 3) + std::string(20, 'U'), "s"), true,
         ColumnRule::kUnicode,
         blanks(30) + "  10000: " + std::string(30, 'f') + " -> " + kOn + "U" + repeated(zh, 2) + kOff + kErase},
        {"controls a square, bad bytes a replacement, TAB a blank", 0,
         named(5, "A\x07" "B", "\x84\x1b]0;x", "\x1b[1;31mred\x1b[0m\tok\xc2\x9b"), false, ColumnRule::kUnicode,
         "      5: A\xe2\x96\xa0" "B -> \xef\xbf\xbd\xe2\x96\xa0]0;x   [\x1b[1;31mred\x1b[0m ok\xe2\x96\xa0]" + kErase},
    };
    for (const Case& c : cases) {
        std::string line = utf8ListLine(c.h, c.indent, c.highlighted, c.rule);
        EXPECT_EQ(line, c.expected) << c.what;
        // Just the erase sequence is stripped before measuring. Highlighted lines keep their
        // colour sequences, so the bound also relies on textColumns giving those no columns: the
        // widest case already holds 78 columns of text.
        EXPECT_LE(textColumns(line.substr(0, line.size() - kErase.size()), c.rule), 79u) << c.what;
    }
}

// A UTF-8 record's entry stores no names or subject, just the indent, the number and a mark, and
// the reader must get the first two back from the blanks and digits. The extremes 0 and 65535
// check that the five-column number does not disturb the count of blanks.
TEST(IndexEntry, Utf8RecordsHoldIndentNumberAndMark) {
    for (std::size_t indent : {std::size_t{0}, std::size_t{3}, kMaxIndent}) {
        for (unsigned number : {0u, 7u, 65535u}) {
            char line[kListLineSize];
            // The buffer starts with a non-zero pattern, so the check for zeros behind the text
            // shows that composeUtf8Entry fills the field to its end and no stale bytes reach the
            // index.
            std::memset(line, 0x55, sizeof line);
            composeUtf8Entry(line, indent, number);
            const std::string stored(line);
            EXPECT_EQ(stored, blanks(indent + 2) + strFormat("%5u: ", number) + "\x01UTF-8" + kErase);
            EXPECT_TRUE(std::all_of(line + stored.size(), line + kListLineSize, [](char c) { return c == 0; }));
            EXPECT_EQ(utf8EntryIndent(stored), indent);
            EXPECT_EQ(listLineNumber(stored), number);  // the number prompt finds it
        }
    }
    // Lines of code-page records, fillers and damage are none.
    for (const std::string& other : {std::string(kFillerLine), std::string("      7: A -> B   [\x01UTF-8]\x1b[K"),
                                    std::string("  x   7: \x01UTF-8\x1b[K"), std::string(": \x01UTF-8\x1b[K"),
                                    blanks(33) + "    7: \x01UTF-8\x1b[K"}) {
        EXPECT_FALSE(utf8EntryIndent(other).has_value()) << testing::PrintToString(other);
    }
}

// The UTF-8 record must take part in the thread like its neighbours: it is indented as the answer
// to 10, and the answer to it goes one step deeper, to 6 blanks.
TEST(BuildIndex, Utf8RecordsGetTheirEntryInTheThread) {
    ScratchDir dir;
    MessageHeader a = header(1, 10);
    MessageHeader b = header(1, 11, 10);
    b.flags = kFlagUtf8;
    b.from = "\xc5\x81ukasz";
    MessageHeader c = header(1, 12, 11);
    std::string grab = recordBytes(a, {"x"}) + recordBytes(b, {"y"}) + recordBytes(c, {"z"});
    Built built = build(dir, grab, 3);
    EXPECT_EQ(built.entries[0].listLine, listLineFor(a, "", false));
    // The 5 blanks are an indent of 3 plus the two that start every number column.
    EXPECT_EQ(built.entries[1].listLine, blanks(5) + "   11: \x01UTF-8" + kErase);
    // The first record takes the 142-byte header and one body line "x" of a length byte and one
    // character.
    EXPECT_EQ(built.entries[1].offset, 142u + 2u);
    EXPECT_EQ(built.entries[2].listLine, listLineFor(c, blanks(6), false));
}

// An entry is a 4-byte offset, lowest byte first, followed by a text field of 97 bytes at
// positions 4 to 100.
TEST(IndexEntry, LayoutOfOffsetAndListLine) {
    unsigned char b[kEntrySize];
    // Filling the buffer first makes the NUL after "abc" count as written by encodeEntry, not left
    // over from an empty buffer.
    std::memset(b, 0x77, sizeof b);
    encodeEntry({0x12345678, "  abc"}, b);
    const unsigned char head[] = {0x78, 0x56, 0x34, 0x12, ' ', ' ', 'a', 'b', 'c', 0};
    EXPECT_EQ(std::memcmp(b, head, sizeof head), 0);
    IndexEntry e = decodeEntry(b);
    EXPECT_EQ(e.offset, 0x12345678u);
    EXPECT_EQ(e.listLine, "  abc");

    encodeEntry({1, std::string(120, 'x')}, b);  // cut to 96 characters and the NUL
    EXPECT_EQ(b[100], 0);
    EXPECT_EQ(decodeEntry(b).listLine, std::string(96, 'x'));

    // Overwrites the terminating NUL as well, so decodeEntry has to stop by the field's length and
    // returns 97 characters, one more than encodeEntry would store.
    std::memset(b + 4, 'y', kListLineSize);  // a field without NUL stops at its end
    EXPECT_EQ(decodeEntry(b).listLine, std::string(97, 'y'));
}

// messageCount = max(records, listRows); the index holds exactly that many
// entries: listed records in file order, then fillers.
TEST(BuildIndex, CountsAndFillsEveryListPosition) {
    struct Case {
        unsigned records;
        std::vector<unsigned> unlisted;  // record positions with conference 0xFFFF/0xFFFE
        uint16_t listRows;
        uint16_t messageCount;
    };
    // Unlisted records still count towards messageCount: ten records with two unlisted give 10
    // entries, of which 8 are listed and the last 2 are fillers. With three unlisted records and
    // three rows the index is nothing but fillers.
    const Case cases[] = {
        {3, {}, 8, 8},   {8, {}, 8, 8},         {9, {}, 8, 9},
        {100, {}, 8, 100}, {10, {2, 7}, 8, 10}, {3, {0, 1, 2}, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strFormat("%u records, listRows %u", c.records, c.listRows));
        ScratchDir dir;
        std::string grab;
        std::vector<uint32_t> listedOffsets;
        for (unsigned i = 0; i < c.records; ++i) {
            bool unlisted = std::find(c.unlisted.begin(), c.unlisted.end(), i) != c.unlisted.end();
            // The offset is taken before the record is appended, so it is the position of the
            // record's first header byte.
            if (!unlisted) listedOffsets.push_back(static_cast<uint32_t>(grab.size()));
            // Unlisted records alternate between conferences 0xFFFE and 0xFFFF by position, so
            // positions 2 and 7 cover both. Bodies vary from no lines to three, each as long as
            // the record's position, so a scan that skipped a body wrongly would shift the offsets
            // that follow.
            grab += recordBytes(header(unlisted ? static_cast<uint16_t>(0xFFFE + i % 2) : 1,
                                       static_cast<uint16_t>(100 + 2 * i)),
                                std::vector<std::string>(i % 4, std::string(i, 'b')));
        }
        Built b = build(dir, grab, c.listRows);
        EXPECT_EQ(b.messageCount, c.messageCount);
        // Stops the case here on a wrong size, before the loop compares entries one by one.
        ASSERT_EQ(b.indexBytes.size(), c.messageCount * kEntrySize);
        for (std::size_t k = 0; k < b.entries.size(); ++k) {
            if (k < listedOffsets.size()) {
                EXPECT_EQ(b.entries[k].offset, listedOffsets[k]) << k;
                EXPECT_NE(b.entries[k].listLine, kFillerLine) << k;
            } else {
                EXPECT_EQ(b.entries[k].offset, 0u) << k;
                EXPECT_EQ(b.entries[k].listLine, kFillerLine) << k;
            }
        }
        EXPECT_EQ(b.grabAfter, grab);
    }
}

// A message is indented by 3 more than the one before it when it answers that one in the same
// conference. Merely answering an earlier message is not enough: in 5, 6, 7 with both later ones
// answering 5, the last goes back to 0.
TEST(BuildIndex, IndentsRepliesThatDirectlyFollowTheirMessage) {
    using R = std::tuple<uint16_t, uint16_t, uint16_t>;  // conference, number, replyTo
    struct Case {
        const char* what;
        std::vector<R> records;
        std::vector<std::size_t> indents;  // of the listed records
    };
    // Messages 500 to 511, each answering the one before. The eleventh reaches 30 blanks, and the
    // twelfth starts again at 0 instead of staying at the limit.
    std::vector<R> chain;
    for (uint16_t i = 0; i < 12; ++i) {
        chain.emplace_back(1, 500 + i, i == 0 ? 0 : 499 + i);
    }
    // An unlisted record between message 5, indented by 3, and its answer does not break the link
    // but restarts the depth, so the answer gets 3 and not 6. The number of an unlisted record is
    // no target itself. A replyTo of 0 has no special meaning once a message 0 precedes it.
    const Case cases[] = {
        {"chain of twelve: 30 blanks at most, then from the start", chain,
         {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 0}},
        {"answer in another conference", {{1, 5, 0}, {2, 6, 5}}, {0, 0}},
        {"two answers in a row", {{1, 5, 0}, {1, 6, 5}, {1, 7, 5}}, {0, 3, 0}},
        {"replyTo 0 after message 0", {{1, 0, 0}, {1, 1, 0}}, {0, 3}},
        {"an unlisted record between a message and its answer",
         {{1, 4, 0}, {1, 5, 4}, {0xFFFF, 9, 5}, {1, 6, 5}}, {0, 3, 3}},
        {"an answer to an unlisted record is not indented",
         {{1, 4, 0}, {0xFFFE, 5, 4}, {1, 6, 5}}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::string grab;
        std::vector<MessageHeader> listed;
        for (const R& r : c.records) {
            MessageHeader h = header(std::get<0>(r), std::get<1>(r), std::get<2>(r));
            grab += recordBytes(h, {"body"});
            // Mirrors the listing rule of the build: conferences 0xFFFE and 0xFFFF get no entry,
            // so the expected indents count only the others.
            if (h.conferenceNumber < 0xFFFE) listed.push_back(h);
        }
        Built b = build(dir, grab, 3);
        ASSERT_EQ(listed.size(), c.indents.size());
        for (std::size_t k = 0; k < listed.size(); ++k) {
            // The expected line comes from listLineFor, so a failure here points to the chosen
            // indent or the order of entries, not to the line format.
            EXPECT_EQ(b.entries[k].listLine, listLineFor(listed[k], blanks(c.indents[k]), listed[k].to == kUser))
                << "entry " << k;
        }
    }
}

// A file shorter than one 142-byte header holds no record. Whatever it contained is replaced by
// the placeholder header, yet this first index still consists of fillers only, because the
// placeholder is written and not scanned.
TEST(BuildIndex, PlaceholderGoesToOffsetZeroOfAFileWithoutRecord) {
    unsigned char placeholder[kHeaderSize];
    encodeHeader(placeholderHeader(kUser), placeholder);
    const std::string expected(reinterpret_cast<const char*>(placeholder), kHeaderSize);

    // 141 is the longest file that still lacks a complete header; 0 covers the empty file.
    for (std::size_t size : {0, 1, 50, 141}) {
        SCOPED_TRACE(strFormat("%zu bytes", size));
        ScratchDir dir;
        Built b = build(dir, std::string(size, '\xAB'), 5);
        EXPECT_EQ(b.grabAfter, expected);
        EXPECT_EQ(b.messageCount, 5);
        ASSERT_EQ(b.entries.size(), 5u);
        for (const IndexEntry& e : b.entries) {
            EXPECT_EQ(e.offset, 0u);
            EXPECT_EQ(e.listLine, kFillerLine);
        }

        // The next run lists the placeholder as an ordinary record.
        uint16_t count = buildIndex(dir.file("PKT"), config(5, kUser));
        EXPECT_EQ(count, 5);
        // The second build finds a complete record and therefore leaves the grab file unchanged.
        EXPECT_EQ(dir.read("PKT.hg"), expected);
        std::vector<IndexEntry> again = readIndex(dir.read("PKT.idx"));
        ASSERT_EQ(again.size(), 5u);
        EXPECT_EQ(again[0].listLine,
                  "     49: NOVU -> " + kOn + kUser + kOff + "   [No messages.]" + kErase);
        EXPECT_EQ(again[4].listLine, kFillerLine);
    }
}

// The fault must come before an index is left behind. The message names the file with ".HG" in
// capitals, although the tests write it as ".hg".
TEST(BuildIndex, MissingGrabFileEndsWithStatusOne) {
    ScratchDir dir;
    try {
        buildIndex(dir.file("NOPE"), config());
        FAIL() << "no fault";
    } catch (const StartupFault& fault) {
        EXPECT_EQ(fault.status, 1);
        EXPECT_EQ(fault.message, dir.file("NOPE") + ".HG not found!");
    }
    EXPECT_FALSE(dir.exists("NOPE.idx"));
}

TEST(BuildIndex, IndexThatCannotBeCreatedLeavesTheGrabFileAlone) {
    ScratchDir dir;
    // An empty grab file is the case that would otherwise receive a placeholder. Finding it still
    // empty afterwards shows that the index has to be opened before the grab file is changed.
    dir.write("PKT.hg", "");
    ASSERT_EQ(::mkdir(dir.file("PKT.idx").c_str(), 0700), 0);  // a directory cannot be opened "wb"
    try {
        buildIndex(dir.file("PKT"), config());
        FAIL() << "no fault";
    } catch (const StartupFault& fault) {
        EXPECT_EQ(fault.status, 8);
        EXPECT_EQ(fault.message, "\nCannot create " + dir.file("PKT") + ".idx!\n");
    }
    EXPECT_EQ(dir.read("PKT.hg"), "");  // no placeholder
}

// A write of the index that fails (a full disk) ends the build with status
// 8 and no index file, whether it fails on a block written while the scan
// goes on or only on the last one; the grab file stays as it was.
TEST(BuildIndex, AFailingIndexWriteEndsWithStatusEightAndNoIndex) {
    // The index may grow to limit bytes: the write fails on the last block
    // (3 records) or in the middle of the build (6000 records).
    for (auto [records, limit] : {std::pair<unsigned, rlim_t>{3u, 500}, {6000u, 100000}}) {
        SCOPED_TRACE(records);
        ScratchDir dir;
        std::string grab;
        for (unsigned i = 0; i < records; ++i) {
            grab += recordBytes(header(1, static_cast<uint16_t>(i)), {"a line"});
        }
        // Written before the fork, while no size limit applies; the limit would otherwise hit the
        // grab file too.
        dir.write("PKT.hg", grab);
        // The limit is set in a child process because it holds for the whole process and would
        // affect the files of later tests. The child reports through its exit status, and leaves
        // with _exit so that its copy of dir runs no destructor and no test output is repeated.
        pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
            struct rlimit size = {limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &size);
            try {
                buildIndex(dir.file("PKT"), config());
            } catch (const StartupFault& fault) {
                bool expected = fault.status == 8 && fault.message == "\nCannot create " + dir.file("PKT") + ".idx!\n";
                ::_exit(expected ? 0 : 2);
            }
            ::_exit(1);  // no fault
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status, so this is checked before the status is
        // read.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no fault, 2: another fault";
        EXPECT_FALSE(dir.exists("PKT.idx"));
        EXPECT_EQ(dir.read("PKT.hg"), grab);
    }
}

// Damaged files end the scan as the format says: at the first header read
// that meets the end of the file.
TEST(BuildIndex, DamagedFilesAreScannedToTheirEnd) {
    MessageHeader h = header(1, 77);
    std::string one = recordBytes(h, {"first", "second"});
    // Sets lineCount, the last two bytes of the 142-byte header, low byte first. It works on a
    // copy, so the body stays as it was and no longer matches the count.
    auto withLineCount = [](std::string bytes, uint16_t count) {
        bytes[140] = static_cast<char>(count & 0xFF);
        bytes[141] = static_cast<char>(count >> 8);
        return bytes;
    };
    std::string wideFields = recordBytes(h);
    // Each pair is the start and size of a text field: a length byte followed by 19, 30, 30 or 40
    // characters. The length byte claims 255. Bytes 20 to 24 and those from 128 on stay untouched,
    // so the record is still listed and its lineCount is still 0.
    for (auto [at, size] : {std::pair{0, 20}, {25, 31}, {56, 31}, {87, 41}}) {
        wideFields[at] = '\xFF';
        wideFields.replace(at + 1, size - 1, std::string(size - 1, 'w'));
    }

    struct Case {
        const char* what;
        std::string grab;
        std::vector<uint32_t> offsets;  // of the listed records
    };
    // A record counts as soon as its header is complete, even if its body runs off the end. The
    // 700 bytes of 0xFF are unlisted by their conference 0xFFFF. Empty body lines still take their
    // length byte, so the record after two of them starts at 142 + 2 = 144.
    const Case cases[] = {
        {"a header cut short after a record", one + one.substr(0, 100), {0}},
        {"a body running past the end", withLineCount(one, 5), {0}},
        {"a body line running past the end", withLineCount(one, 3) + "\xC8" + "ten bytes.", {0}},
        {"lineCount 65535 on a short file", withLineCount(one, 65535), {0}},
        {"length bytes beyond their fields", wideFields + one, {0, 142}},
        {"a record of 0xFF bytes", std::string(700, '\xFF'), {}},
        {"body lines of length 0, then the next record", recordBytes(h, {"", ""}) + one, {0, 144}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        Built b = build(dir, c.grab, 3);
        EXPECT_EQ(b.messageCount, 3);
        ASSERT_EQ(b.entries.size(), 3u);
        // Damage does not lead to a placeholder as long as one complete header was read, so the
        // grab file must come back unchanged.
        EXPECT_EQ(b.grabAfter, c.grab);
        for (uint32_t k = 0; k < 3; ++k) {
            bool listed = k < c.offsets.size();
            EXPECT_EQ(b.entries[k].listLine != kFillerLine, listed) << k;
            EXPECT_EQ(b.entries[k].offset, listed ? c.offsets[k] : 0u) << k;
        }
    }
    // The fields beyond their length read as cut at the field's end.
    ScratchDir dir;
    Built b = build(dir, wideFields, 3);
    MessageHeader wide = decodeHeader(reinterpret_cast<const unsigned char*>(wideFields.data()));
    // The claimed length of 255 is limited to the 30 characters the field can hold.
    EXPECT_EQ(wide.from.size(), 30u);
    EXPECT_EQ(b.entries[0].listLine, listLineFor(wide, "", wide.to == kUser));
}

// Expects only what must hold for whatever input: at least listRows entries, a file of whole
// entries, and list lines that start with a blank and fit their field.
TEST(BuildIndex, ArbitraryBytesNeverBreakTheScan) {
    // The seed is fixed, so a failing round can be repeated. The generator's top byte is used
    // because the low bits of such a sequence repeat after short periods.
    uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned char>(state >> 56);
    };
    for (int round = 0; round < 40; ++round) {
        ScratchDir dir;
        // Sizes run from 0 to 39 * 97 = 3783 bytes; the first two rounds are shorter than a header
        // and take the placeholder path.
        std::string grab(static_cast<std::size_t>(round) * 97, '\0');
        // Odd rounds use the full byte range. Even rounds keep bytes to 0 to 3, so body lines have
        // at most 3 characters and lineCount is at most 0x0303 = 771, which lets the scan get
        // through more records before the file ends.
        for (char& c : grab) c = static_cast<char>(next() & (round % 2 ? 0xFF : 0x03));
        Built b = build(dir, grab, 4);
        EXPECT_GE(b.messageCount, 4);
        EXPECT_EQ(b.indexBytes.size(), b.messageCount * kEntrySize);
        for (const IndexEntry& e : b.entries) {
            EXPECT_EQ(e.listLine[0], ' ');
            EXPECT_LE(e.listLine.size(), 96u);
        }
    }
}

}  // namespace
}  // namespace novu
