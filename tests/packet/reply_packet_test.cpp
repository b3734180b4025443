// Reply packet naming, header layout and line counting.
#include "packet/reply_packet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "reply_scratch.h"

namespace novu {
namespace {

using test::readFile;
using test::ScratchDirTest;
using test::writeFile;

TEST(ReplyPrefix, FirstThreeCharactersOfTheLastPathComponentCutAtADot) {
    struct Case {
        const char* grabName;
        const char* prefix;
    };
    // Only what follows the last slash counts. "../up/A.B" leaves "A.B", and the dot cuts it to
    // "A"; "dir/" leaves nothing, so the prefix is empty.
    const Case cases[] = {
        {"MYGRAB", "MYG"},
        {"AB", "AB"},
        {"A", "A"},
        {"A.B", "A"},
        {"AB.", "AB"},
        {"ABC.D", "ABC"},
        {".x", ""},
        {"...", ""},
        {"", ""},
        {"mygrab", "myg"},           // case kept as typed
        {"~/Downloads/MYGRAB", "MYG"},
        {"/root/MYGRAB", "MYG"},     // never the "/ro" of the path
        {"../up/A.B", "A"},
        {"some.dir/XY", "XY"},       // a dot in the directory part is no cut
        {"dir/.hidden", ""},
        {"dir/", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replyPrefix(c.grabName), c.prefix) << "grab name \"" << c.grabName << "\"";
    }
}

TEST(ReplyPrefix, LongGrabNameStillGivesThreeCharacters) {
    EXPECT_EQ(replyPrefix(std::string(70000, 'Q')), "QQQ");
}

// The header is four text fields of 31 bytes (a length byte and 30 characters) at 0, 31, 62 and
// 93, then from 124 three 16-bit numbers, low byte first, and two tail bytes: 4 * 31 + 3 * 2 + 2 =
// 132.
TEST(ReplyHeaderLayout, FieldsStandAtTheirOffsets) {
    ReplyHeader header;
    header.conference = "LOCAL";
    header.subject = "Re: hello";
    header.to = "ALL";
    header.from = "FIRST LAST";
    header.replyTo = 0x1234;
    header.reserved = 0;
    header.lineCount = 0x0A0B;
    unsigned char bytes[kReplyHeaderSize];
    // A filler other than zero shows up each byte the encoder leaves unwritten, as the expected
    // header has zeros behind the texts.
    std::memset(bytes, 0xEE, sizeof bytes);
    encodeReplyHeader(header, bytes);

    std::string expected(132, '\0');
    auto put = [&](std::size_t at, const std::string& text) {
        expected[at] = static_cast<char>(text.size());
        expected.replace(at + 1, text.size(), text);
    };
    put(0, "LOCAL");
    put(31, "Re: hello");
    put(62, "ALL");
    put(93, "FIRST LAST");
    // The two bytes of each number differ, so a swapped order cannot pass: 0x1234 stands as 0x34,
    // 0x12.
    expected[124] = 0x34;
    expected[125] = 0x12;
    expected[128] = 0x0B;
    expected[129] = 0x0A;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), sizeof bytes), expected);

    ReplyHeader back = decodeReplyHeader(bytes);
    EXPECT_EQ(back.conference, "LOCAL");
    EXPECT_EQ(back.subject, "Re: hello");
    EXPECT_EQ(back.to, "ALL");
    EXPECT_EQ(back.from, "FIRST LAST");
    EXPECT_EQ(back.replyTo, 0x1234);
    EXPECT_EQ(back.reserved, 0);
    EXPECT_EQ(back.lineCount, 0x0A0B);
    EXPECT_EQ(back.tail[0], 0);
    EXPECT_EQ(back.tail[1], 0);
}

TEST(ReplyHeaderLayout, DecodeReadsEveryByteAndStaysInsideItsFields) {
    unsigned char bytes[kReplyHeaderSize];
    // The letters run in a cycle of 26 while the fields are 31 bytes apart, so a field read from a
    // wrong place gives another text.
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        bytes[i] = static_cast<unsigned char>(0x41 + i % 26);
    }
    bytes[0] = 30;    // a full field
    bytes[31] = 0;    // an empty one
    // With the length held to 30, the text is bytes 63 to 92 and stops short of the next field's
    // length byte at 93.
    bytes[62] = 255;  // a damaged length: taken as the whole field
    bytes[93] = 31;   // one too many: likewise
    bytes[126] = 0x01;
    bytes[127] = 0x02;
    bytes[130] = 0x7F;
    bytes[131] = 0x80;
    ReplyHeader header = decodeReplyHeader(bytes);
    EXPECT_EQ(header.conference, std::string(reinterpret_cast<char*>(bytes + 1), 30));
    EXPECT_EQ(header.subject, "");
    EXPECT_EQ(header.to, std::string(reinterpret_cast<char*>(bytes + 63), 30));
    EXPECT_EQ(header.from, std::string(reinterpret_cast<char*>(bytes + 94), 30));
    EXPECT_EQ(header.reserved, 0x0201);
    EXPECT_EQ(header.tail[0], 0x7F);
    EXPECT_EQ(header.tail[1], 0x80);

    // With every text field full, all 132 bytes come back unchanged.
    unsigned char again[kReplyHeaderSize];
    // The encoder writes the length it uses and zeros behind a shorter text. A length of 255 would
    // come back as 30, and the letters behind an empty field as zeros, so only full fields can
    // match byte for byte.
    bytes[31] = 30;
    bytes[62] = 30;
    bytes[93] = 30;
    encodeReplyHeader(decodeReplyHeader(bytes), again);
    EXPECT_EQ(std::memcmp(bytes, again, sizeof bytes), 0);
}

TEST(ReplyHeaderLayout, TextsLongerThanTheFieldAreCut) {
    ReplyHeader header;
    header.subject = std::string(40, 'S');
    header.from = std::string(200, 'F');
    unsigned char bytes[kReplyHeaderSize];
    encodeReplyHeader(header, bytes);
    EXPECT_EQ(bytes[31], 30);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 32), 30), std::string(30, 'S'));
    // The subject's 30 characters end at byte 61. An uncut text of 40 would run on into this
    // length byte.
    EXPECT_EQ(bytes[62], 0);  // the next field is untouched
    EXPECT_EQ(bytes[93], 30);
    // Likewise the last text field ends at 123, and replyTo begins here.
    EXPECT_EQ(bytes[124], 0);
}

// The tests name files without a directory, to the helpers and to the functions tested alike, so
// both have to work in the same current directory.
class ReplyFiles : public ScratchDirTest {};

TEST_F(ReplyFiles, WriteReplyHeaderWritesExactly132BytesAndNeverReplaces) {
    // A header already at the name is another message's: it stays.
    writeFile("MYG1.zid", std::string(500, 'x'));
    EXPECT_FALSE(writeReplyHeader("MYG1.zid", {"LOCAL", "Hello", "ALL", "FIRST LAST", 77, 0, 3}));
    EXPECT_EQ(readFile("MYG1.zid"), std::string(500, 'x'));
    // A refused write must leave no second file beside the first, such as a half-written one.
    EXPECT_EQ(test::listDir(), std::vector<std::string>{"MYG1.zid"});
    ::unlink("MYG1.zid");

    // The values stand in the order conference, subject, to, from, replyTo, reserved, lineCount:
    // 77 lands at byte 124 and 3 at byte 128.
    ASSERT_TRUE(writeReplyHeader("MYG1.zid", {"LOCAL", "Hello", "ALL", "FIRST LAST", 77, 0, 3}));
    std::string bytes = readFile("MYG1.zid");
    ASSERT_EQ(bytes.size(), 132u);

    std::string expected(132, '\0');
    expected.replace(0, 6, "\x05LOCAL");
    expected.replace(31, 6, "\x05Hello");
    // The literal is split because a hex escape takes in every hex digit that follows: the A of
    // ALL would become part of the number. The L of LOCAL is no hex digit and needs no split.
    expected.replace(62, 4, "\x03" "ALL");
    expected.replace(93, 11, "\x0A" "FIRST LAST");
    expected[124] = 77;
    expected[128] = 3;
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(test::listDir(), std::vector<std::string>{"MYG1.zid"});

    // A subject longer than the field is stored as its first 30 characters.
    ::unlink("MYG1.zid");
    ASSERT_TRUE(writeReplyHeader("MYG1.zid", {"", std::string(40, 'R'), "", "", 0, 0, 0}));
    bytes = readFile("MYG1.zid");
    ASSERT_EQ(bytes.size(), 132u);
    // 0x1E is the stored length, 30, not the 40 of the text passed in.
    EXPECT_EQ(bytes.substr(31, 31), "\x1E" + std::string(30, 'R'));
    EXPECT_EQ(bytes[62], 0);
}

// The next number is one more than the highest found, with 0 standing for none, so an empty
// directory and one with just MYG0.zid both give 1. Numbers missing in between are not used again.
TEST_F(ReplyFiles, NextReplyNameNumbersFromTheHeaderFilesPresent) {
    struct Case {
        const char* what;
        const char* grabName;
        std::vector<std::string> files;
        const char* expected;
    };
    // The digits must come right behind the prefix, and the number ends at the first character
    // that is not a digit. For prefix "AB", ABC1.zid has a C there and gives no number, while
    // AB3.zid gives 3, so the next is 4. For prefix "A", A191.zid beats A2.zid because numbers are
    // compared, not names. 2147483647 must go on to 2147483648 without wrapping to a negative
    // number.
    const std::vector<Case> cases = {
        {"none", "MYGRAB", {}, "MYG1.zid"},
        {"gaps are not filled", "MYGRAB", {"MYG1.zid", "MYG2.zid", "MYG7.zid"}, "MYG8.zid"},
        {"only 0", "MYGRAB", {"MYG0.zid"}, "MYG1.zid"},
        {"leading zeros", "MYGRAB", {"MYG007.zid"}, "MYG8.zid"},
        {"no number", "MYGRAB", {"MYG.zid", "MYGX.zid", "MYG-4.zid"}, "MYG1.zid"},
        {"text files do not count", "MYGRAB", {"MYG5.zms", "MYG6.txt"}, "MYG1.zid"},
        {"other prefixes", "MYGRAB", {"ABC9.zid", "MY9.zid"}, "MYG1.zid"},
        {"letter case", "MYGRAB", {"MYG5.ZID", "myg6.zid", "MYG7.Zid"}, "MYG1.zid"},
        {"hidden", "MYGRAB", {".MYG5.zid"}, "MYG1.zid"},
        {"number ends at the first dot", "MYGRAB", {"MYG3.x.zid"}, "MYG4.zid"},
        {"text behind the digits", "MYGRAB", {"MYG4abc.zid"}, "MYG5.zid"},
        {"largest signed number", "MYGRAB", {"MYG2147483647.zid"}, "MYG2147483648.zid"},
        {"short prefix counts longer ones", "A.B", {"A191.zid", "A2.zid"}, "A192.zid"},
        {"short prefix, letters after it", "AB", {"ABC1.zid", "AB3.zid"}, "AB4.zid"},
        {"empty prefix", ".grab", {"5.zid", "MYG9.zid"}, "6.zid"},
        {"directory part", "/some/where/MYGRAB", {"MYG3.zid"}, "MYG4.zid"},
    };
    for (const Case& c : cases) {
        // The cases share one directory, so a file left from the case before could raise the
        // number of the next.
        for (const std::string& name : test::listDir()) {
            std::filesystem::remove_all(name);
        }
        for (const std::string& name : c.files) {
            writeFile(name, "");
        }
        EXPECT_EQ(nextReplyName(c.grabName), c.expected) << c.what;
    }
}

TEST_F(ReplyFiles, OnlyOrdinaryFilesAreFound) {
    ASSERT_EQ(::mkdir("MYG8.zid", 0755), 0);
    ASSERT_EQ(::mkdir("sub", 0755), 0);
    writeFile("sub/MYG20.zid", "");
    writeFile("target", "");
    ASSERT_EQ(::symlink("target", "MYG5.zid"), 0);
    ASSERT_EQ(::symlink("nowhere", "MYG9.zid"), 0);
    writeFile("MYG2.zid", "");

    std::vector<std::string> found = findReplyHeaders("MYG");
    // Sorted first, so that the test does not depend on the order in which the names are found.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"MYG2.zid", "MYG5.zid"}));
    EXPECT_EQ(nextReplyName("MYGRAB"), "MYG6.zid");
    // The grab name's directory is not searched.
    EXPECT_EQ(nextReplyName("sub/MYGRAB"), "MYG6.zid");
}

// Up to four characters are taken out from the first dot on, and ".zms" goes at the end of what is
// left. "MYG3.x.zid" loses ".x.z" and keeps "MYG3id"; a name without a dot loses nothing.
TEST(ReplyTextName, ExtensionReplacedAtTheFirstDot) {
    struct Case {
        const char* header;
        const char* text;
    };
    const Case cases[] = {
        {"MYG1.zid", "MYG1.zms"},
        {"MYG.zid", "MYG.zms"},
        {"MYG007.zid", "MYG007.zms"},
        {"5.zid", "5.zms"},
        {"MYG3.x.zid", "MYG3id.zms"},  // four characters from the first dot go
        {"MYG1.z", "MYG1.zms"},         // fewer than four: the rest goes
        {"NODOT", "NODOT.zms"},
        {"", ".zms"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textNameFor(c.header), c.text) << c.header;
    }
    EXPECT_EQ(textNameFor(nextReplyName("MYGRAB")), "MYG1.zms");
}

TEST_F(ReplyFiles, CountTextLinesByTheLineRule) {
    struct Case {
        const char* what;
        std::string text;
        uint16_t lines;
    };
    const std::string s125(125, 'a');
    const std::string s126(126, 'b');
    // A line is counted at a line feed or as soon as it holds 126 characters; a shorter rest at
    // the end is not counted. So 126 characters and a line feed make 2: the 126th closes the first
    // line, and the line feed closes an empty second one. With 251 the line feed closes a rest of
    // 125, again 2. Carriage returns do not count towards the 126, and nothing from 0x1A on is
    // counted, not even a line feed.
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"one line with line feed", "hello\n", 1},
        {"one line without line feed", "hello", 0},
        {"second line without line feed", "one\ntwo", 1},
        {"two line feeds", "\n\n", 2},
        {"125 characters", s125 + "\n", 1},
        {"126 characters", s126 + "\n", 2},
        {"251 characters", std::string(251, 'c') + "\n", 2},
        {"252 characters", std::string(252, 'c') + "\n", 3},
        {"exactly 126 without line feed", s126, 1},
        {"125 without line feed", s125, 0},
        {"252 without line feed", s126 + s126, 2},
        {"CR LF", "one\r\ntwo\r\n", 2},
        {"CR LF, last without", "one\r\ntwo\r", 1},
        {"carriage returns do not take room", std::string(125, 'd') + "\r\r\r\n", 1},
        {"0x1A ends the text", "one\n\x1Atwo\nthree\n", 1},
        {"0x1A before the line feed", "one\x1A\n", 0},
        {"0x1A right after 126 characters", s126 + "\x1A", 1},
    };
    for (const Case& c : cases) {
        writeFile("T.zms", c.text);
        std::optional<uint16_t> got = countTextLines("T.zms");
        // This has to stop the test, as the value is read from the optional right below.
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(*got, c.lines) << c.what;
    }
}

// No value means there is no such file, while 0 means a file without a counted line; a caller can
// tell the two apart.
TEST_F(ReplyFiles, CountTextLinesTellsAMissingFile) {
    EXPECT_FALSE(countTextLines("MYG1.zms").has_value());
    writeFile("MYG1.zms", "");
    EXPECT_EQ(countTextLines("MYG1.zms"), std::optional<uint16_t>(0));
}

}  // namespace
}  // namespace novu
