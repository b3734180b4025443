// The packet tool: descriptions to grab files and back, errors, dumps, and
// the generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "frame/format.h"
#include "frame/utf8_text.h"
#include "grab_fixtures.h"
#include "packet/index_builder.h"
#include "packet/reply_packet.h"

namespace novu {
namespace {

using grabtest::config;
using grabtest::quoted;
using grabtest::readIndex;
using grabtest::run;
using grabtest::Outcome;
using test::ScratchDir;

// Goes into command lines without quotes, and run splits those at blanks, so this path must not
// contain one.
const std::string kTool = GRABTOOL_EXE;
const std::string kDemo = std::string(NOVU_SOURCE_DIR) + "/examples/demo.txt";

// Runs the tool without a shell: single quotes are the one means of keeping a word whole, and
// there are no redirections or wildcards. The outcome holds standard output and error output
// together, so messages can be looked for in it.
Outcome tool(const std::string& arguments) { return run(kTool + " " + arguments); }

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Moves on by one character after a match, so overlapping matches count: "aa" is found twice in
// "aaa".
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Takes the demo description through make, dump and make again, and then through the index. The
// later steps use the files of the earlier ones, which is why failures of the first commands end
// the test.
TEST(Grabtool, DemoRoundTripsThroughDump) {
    ScratchDir dir;
    Outcome made = tool("make " + quoted(kDemo) + " " + quoted(dir.file("DEMO.hg")));
    ASSERT_EQ(made.status, 0) << made.output;
    Outcome dump = tool("dump " + quoted(dir.file("DEMO.hg")));
    ASSERT_EQ(dump.status, 0) << dump.output;
    const std::string& text = dump.output;

    // The newline in front ties the match to the start of a line, so the same words within a line
    // are not counted.
    EXPECT_EQ(countOf(text, "\n# record "), 19u);
    EXPECT_TRUE(has(text, "# 19 records\n"));
    EXPECT_TRUE(has(text, "From: Per \\x8fkesson\n"));  // code-page byte of Å, escaped
    EXPECT_TRUE(has(text, "To: DEMO USER\n"));
    EXPECT_TRUE(has(text, "Flags: private\n"));
    EXPECT_TRUE(has(text, "Flags: read\n"));
    EXPECT_TRUE(has(text, "Conference-Number: 65535\n"));
    EXPECT_TRUE(has(text, "\n\\xc9\\xcd\\xcd"));  // ╔══ of the handbook
    EXPECT_TRUE(has(text, "\n JE> Anyone up for lunch"));
    std::size_t longest = 0;
    for (std::size_t at = text.find("\nLines: "); at != std::string::npos;
         at = text.find("\nLines: ", at + 1)) {
        // Skips the 8 characters of the newline and "Lines: "; strtoul then stops at the end of
        // the number by itself.
        longest = std::max<std::size_t>(longest, std::strtoul(text.c_str() + at + 8, nullptr, 10));
    }
    EXPECT_GE(longest, 100u);

    // The dump is a description of the same records.
    dir.write("again.txt", text);
    Outcome again = tool("make " + quoted(dir.file("again.txt")) + " " + quoted(dir.file("AGAIN.hg")));
    ASSERT_EQ(again.status, 0) << again.output;
    // Compares the files byte for byte, which also covers fields that the checks above don't look
    // at.
    EXPECT_EQ(dir.read("AGAIN.hg"), dir.read("DEMO.hg"));
    Outcome utf8 = tool("dump --utf8 " + quoted(dir.file("DEMO.hg")));
    // With --utf8 the code-page byte 0x8F is shown as the UTF-8 bytes C3 85; make turns them back
    // into 0x8F, so this dump too gives an identical file.
    EXPECT_TRUE(has(utf8.output, "From: Per \xc3\x85kesson\n"));
    dir.write("utf8.txt", utf8.output);
    ASSERT_EQ(tool("make " + quoted(dir.file("utf8.txt")) + " " + quoted(dir.file("U.hg"))).status, 0);
    EXPECT_EQ(dir.read("U.hg"), dir.read("DEMO.hg"));

    // Indexed: 18 listed messages, the bulletin counted but not listed, and
    // the soldering thread indented down to 15 blanks.
    EXPECT_EQ(buildIndex(dir.file("DEMO"), config(8, "DEMO USER")), 19);
    std::vector<IndexEntry> entries = readIndex(dir.read("DEMO.idx"));
    // The 18 listed messages take entries 0 to 17; the entry at 18 is the filler.
    ASSERT_EQ(entries.size(), 19u);
    EXPECT_EQ(entries[18].listLine, kFillerLine);
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const IndexEntry& e) { return has(e.listLine, "\x1b[1;37m"); }),
              3);
    // rfind with position 0 tries the start of the line alone, so this asks whether the line
    // begins with 19 blanks and "417: ".
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const IndexEntry& e) {
        return e.listLine.rfind(std::string(19, ' ') + "417: ", 0) == 0;
    }));

    Outcome index = tool("dump " + quoted(dir.file("DEMO.idx")));
    // The filler entry has offset 0, and the dump shows its escape character as \x1b, so the
    // output remains plain text.
    EXPECT_TRUE(has(index.output, "   18  offset          0  \"  [*****]:\\x1b[K\"\n")) << index.output;
    EXPECT_TRUE(has(index.output, "# 19 entries\n"));
}

// One description mixes the special spellings: CR LF and LF line ends, escapes, a number in hex
// and a line count that doesn't fit the body. The file is then read back with GrabReader rather
// than with the tool's own dump.
TEST(Grabtool, MakeWritesEscapesAndSpecialFields) {
    ScratchDir dir;
    dir.write("d.txt",
              "# a comment\r\n"
              "Conference: Caf\xc3\xa9\r\n"
              "From: \\x20back\\\\slash\\x1B\r\n"
              "Flags: private 0x01\r\n"
              "Date: 2001-12-31 23:59\r\n"
              "Reserved: 7\r\n"
              "Lines: 9\r\n"
              "\r\n"
              "\\x25%\r\n"
              "  # not a comment in a body\r\n"
              "\r\n"
              "%%\r\n"
              "Number: 0x1F\n"
              "%%\n");
    ASSERT_EQ(tool("make " + quoted(dir.file("d.txt")) + " " + quoted(dir.file("d.hg"))).status, 0);
    GrabReader reader(dir.file("d.hg"));
    MessageHeader h;
    ASSERT_TRUE(reader.readHeaderAt(0, h));
    EXPECT_EQ(h.conference, "Caf\x82");
    // \x20 gives a blank at the very start of the text, a doubled backslash gives one, and \x1B is
    // accepted with a capital digit.
    EXPECT_EQ(h.from, " back\\slash\x1b");
    EXPECT_EQ(h.flags, kFlagPrivate | 0x01);
    // The year is stored as years since 1900: 2001 gives 101.
    EXPECT_EQ(h.year, 101);
    EXPECT_EQ(h.month, 12);
    EXPECT_EQ(h.day, 31);
    EXPECT_EQ(h.hour, 23);
    EXPECT_EQ(h.minute, 59);
    EXPECT_EQ(h.reserved, 7);
    EXPECT_EQ(h.lineCount, 9);  // as given, not the three lines written
    std::string line;
    // A bare "%%" would end the message, so the description writes its first character as \x25.
    // The empty line before the end mark belongs to the body.
    for (const char* expected : {"%%", "  # not a comment in a body", ""}) {
        ASSERT_TRUE(reader.readBodyLine(line));
        EXPECT_EQ(line, expected);
    }
    // The next record starts behind three length bytes and the 2, 27 and 0 characters of the
    // lines. It is placed by the lines written, not by the line count of 9 in the header.
    ASSERT_TRUE(reader.readHeaderAt(kHeaderSize + 3 + 2 + 27, h));
    EXPECT_EQ(h.messageNumber, 0x1F);
    EXPECT_EQ(h.lineCount, 0);

    dir.write("empty.txt", "# nothing\n\n");
    ASSERT_EQ(tool("make " + quoted(dir.file("empty.txt")) + " " + quoted(dir.file("e.hg"))).status, 0);
    // A description without messages is no error: it gives a file, and an empty one.
    EXPECT_TRUE(dir.exists("e.hg"));
    EXPECT_EQ(dir.read("e.hg"), "");
}

// A UTF-8 record is written as typed and dumped as it is (with --utf8; as
// \xNN without), and the dump makes the same record again; the flag may
// come after the texts.
TEST(Grabtool, Utf8RecordsMadeAndDumped) {
    ScratchDir dir;
    const std::string from = "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 \xe5\xb1\xb1";
    // The subject ends with \x84, a byte that is not valid UTF-8 on its own. An escape puts it
    // into a UTF-8 record as it is, without conversion.
    dir.write("d.txt", "From: " + from + "\nSubject: \xd0\x9f\xd1\x80\xf0\x9f\x98\x80 \\x84\nFlags: utf8 private\n\n"
                       "\xce\xa9 e\xcc\x81\n\\xc2\\x9b\n%%\nFrom: Bj\xc3\xb6rn\n%%\n");
    ASSERT_EQ(tool("make " + quoted(dir.file("d.txt")) + " " + quoted(dir.file("u.hg"))).status, 0);
    GrabReader reader(dir.file("u.hg"));
    MessageHeader h;
    ASSERT_TRUE(reader.readHeaderAt(0, h));
    EXPECT_EQ(h.flags, kFlagUtf8 | kFlagPrivate);
    EXPECT_EQ(h.from, from);
    EXPECT_EQ(h.subject, "\xd0\x9f\xd1\x80\xf0\x9f\x98\x80 \x84");
    std::string line;
    ASSERT_TRUE(reader.readBodyLine(line));
    EXPECT_EQ(line, "\xce\xa9 e\xcc\x81");
    ASSERT_TRUE(reader.readBodyLine(line));
    EXPECT_EQ(line, "\xc2\x9b");
    // Behind the header come two lines, each with its length byte: the first has 6 bytes (2 for
    // the omega, a blank, the e and 2 for its accent), the second has 2.
    ASSERT_TRUE(reader.readHeaderAt(kHeaderSize + 1 + 6 + 1 + 2, h));
    EXPECT_EQ(h.from, "Bj\x94rn");  // the next record is code page again

    Outcome utf8 = tool("dump --utf8 " + quoted(dir.file("u.hg")));
    // The dump writes the flags ahead of the texts, though the description gave them after.
    EXPECT_TRUE(has(utf8.output, "Flags: private utf8\nFrom: " + from + "\n")) << utf8.output;
    // The lone byte 0x84 stays an escape even here; written raw, it would make the dump malformed
    // UTF-8, which make refuses.
    EXPECT_TRUE(has(utf8.output, "Subject: \xd0\x9f\xd1\x80\xf0\x9f\x98\x80 \\x84\n"));
    EXPECT_TRUE(has(utf8.output, "\n\\xc2\\x9b\n"));  // a C1 control stays escaped
    Outcome plain = tool("dump " + quoted(dir.file("u.hg")));
    EXPECT_TRUE(has(plain.output, "From: Za\\xc5\\xbc\\xc3\\xb3\\xc5\\x82\\xc4\\x87 \\xe5\\xb1\\xb1\n")) << plain.output;
    // Both forms must lead back to the same bytes, as the escapes stand for single bytes of the
    // UTF-8 text.
    for (const Outcome* dump : {&utf8, &plain}) {
        dir.write("again.txt", dump->output);
        ASSERT_EQ(tool("make " + quoted(dir.file("again.txt")) + " " + quoted(dir.file("again.hg"))).status, 0);
        EXPECT_EQ(dir.read("again.hg"), dir.read("u.hg"));
    }
    // Limits count bytes; malformed UTF-8 is refused as in any description.
    std::string ideographs;
    for (int k = 0; k < 7; ++k) ideographs += "\xe4\xb8\xad";  // 21 bytes
    dir.write("long.txt", "Flags: utf8\nFrom: " + std::string(10, 'x') + ideographs + "\n%%\n");
    Outcome refused = tool("make " + quoted(dir.file("long.txt")) + " " + quoted(dir.file("l.hg")));
    EXPECT_EQ(refused.status, 2);
    // 10 letters and 7 ideographs are 17 characters but 10 + 21 = 31 bytes, one more than the
    // field holds. The message says bytes here, where that for a code-page record says characters.
    EXPECT_TRUE(has(refused.output, ":2: from holds at most 30 bytes, here 31")) << refused.output;
}

TEST(Grabtool, MakeNamesTheLineOfAFaultAndLeavesOutAlone) {
    struct Case {
        std::string description;
        // What follows the description's path in the output, beginning with the number of the line
        // at fault.
        std::string message;
    };
    // Several cases lie just past a limit: 65536 for a 16-bit number, texts of 31, 20 and 41
    // characters for fields of 30, 19 and 40, and a body line of 256 bytes where the length byte
    // ends at 255. The years run to 2155 because 1900 + 255 is the most that a byte of years can
    // express. A message without its end mark is reported at the last line, with the line where it
    // began.
    const Case cases[] = {
        {"From: a\nSubject: x \xe2\x98\xba\n\n%%\n",
         ":2: the character \xe2\x98\xba (U+263A) has no code page 437 byte"},
        {"From: \xff\n%%\n", ":1: malformed UTF-8"},
        {"From: a\\qb\n%%\n", ":1: a backslash must begin \\xNN"},
        {"From: a\\x4\n%%\n", ":1: a backslash must begin \\xNN"},
        {"\n\nhello\n", ":3: expected a header field"},
        {"Frm: x\n%%\n", ":1: unknown field"},
        {"From: a\nFrom: b\n%%\n", ":2: the field is given twice"},
        {"From: a\nbody without blank line\n%%\n", ":2: expected a header field 'Name: value'"},
        {"Number: 65536\n%%\n", ":1: number needs a number from 0 to 65535"},
        {"Reply-To: -1\n%%\n", ":1: reply-to needs a number"},
        {"From: " + std::string(31, 'x') + "\n%%\n", ":1: from holds at most 30 characters, here 31"},
        {"Conference: " + std::string(20, 'x') + "\n%%\n", ":1: conference holds at most 19"},
        {"Subject: " + std::string(41, 'x') + "\n%%\n", ":1: subject holds at most 40"},
        {"Flags: urgent\n%%\n", ":1: unknown flag 'urgent'"},
        {"Date: 96-03-01\n%%\n", ":1: date needs the form YYYY-MM-DD HH:MM"},
        {"Date: 2200-01-01 00:00\n%%\n", ":1: the year must lie from 1900 to 2155"},
        {"From: a\n\n" + std::string(256, 'x') + "\n%%\n",
         ":3: a body line holds at most 255 bytes, here 256"},
        {"From: a\n\nline\nline\n", ":4: the message begun at line 1 is not ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ScratchDir dir;
        dir.write("d.txt", c.description);
        // An earlier output file, which a failed make must leave as it was.
        dir.write("out.hg", "old");
        Outcome r = tool("make " + quoted(dir.file("d.txt")) + " " + quoted(dir.file("out.hg")));
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(has(r.output, dir.file("d.txt") + c.message)) << r.output;
        EXPECT_EQ(dir.read("out.hg"), "old");
        // The same fault once more with an output name not yet in use: no empty or partial file
        // may appear.
        Outcome fresh = tool("make " + quoted(dir.file("d.txt")) + " " + quoted(dir.file("new.hg")));
        EXPECT_FALSE(dir.exists("new.hg"));
    }
}

TEST(Grabtool, DumpsReplyHeadersAndReadMarks) {
    ScratchDir dir;
    ReplyHeader reply;
    reply.conference = "Main Board";
    reply.subject = "Re: Lunch";
    reply.to = "JONAS EK";
    reply.from = "DEMO USER";
    reply.replyTo = 1193;
    reply.lineCount = 12;
    unsigned char bytes[kReplyHeaderSize];
    encodeReplyHeader(reply, bytes);
    // The size is given because the header contains zero bytes, at which a string made from the
    // pointer alone would end.
    dir.write("DEM1.zid", std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
    Outcome r = tool("dump " + quoted(dir.file("DEM1.zid")));
    EXPECT_EQ(r.status, 0);
    // Compares the complete output, so the order of the fields and the two tail bytes are fixed as
    // well.
    EXPECT_EQ(r.output,
              "Conference: Main Board\nSubject: Re: Lunch\nTo: JONAS EK\nFrom: DEMO USER\n"
              "Reply-To: 1193\nReserved: 0\nLines: 12\nTail: 0x00 0x00\n");

    // One byte for each position, 0 for unread. The length 7 is needed because the first byte is a
    // NUL. The dump joins neighbours of equal value: 0 0, 1 1 1, 0 and 2 become four ranges, with
    // 3 + 1 = 4 positions read.
    dir.write("DEMO.rdx", std::string("\0\0\1\1\1\0\2", 7));
    r = tool("dump " + quoted(dir.file("DEMO.rdx")));
    EXPECT_EQ(r.output,
              "# 7 positions, 4 marked read\n0-1: unread\n2-4: read (1)\n5: unread\n6: read (2)\n");

    dir.write("x.txt", "");
    // Here the file exists but its kind is not known, which counts as wrong usage with status 2; a
    // file that can't be found gives 1.
    EXPECT_EQ(tool("dump " + quoted(dir.file("x.txt"))).status, 2);
    EXPECT_EQ(tool("dump " + quoted(dir.file("gone.hg"))).status, 1);
    Outcome help = tool("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(has(help.output, "grabtool make DESCRIPTION OUT.hg"));
    EXPECT_TRUE(has(help.output, "grabtool dump"));
    EXPECT_TRUE(has(help.output, "grabtool generate COUNT OUT.hg"));
    Outcome version = tool("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "grabtool (NOVU v0.04)\n");
    EXPECT_EQ(tool("frobnicate").status, 2);
}

TEST(Grabtool, GeneratorIsRepeatableAndHonoursItsOptions) {
    ScratchDir dir;
    // The options begin with the count, and the output path is put in behind it: "300 --seed 5"
    // becomes generate 300 'PATH' --seed 5. There must be a blank after the count, since substr
    // throws for a position past the end.
    auto gen = [&](const std::string& name, const std::string& options) {
        Outcome r = tool("generate " + options.substr(0, options.find(' ')) + " " +
                     quoted(dir.file(name)) + options.substr(options.find(' ')));
        EXPECT_EQ(r.status, 0) << r.output;
        return dir.read(name);
    };
    std::string a = gen("a.hg", "300 --seed 5");
    // The file name differs and the bytes do not, so the name has no part in what is generated.
    EXPECT_EQ(gen("b.hg", "300 --seed 5"), a);
    EXPECT_NE(gen("c.hg", "300 --seed 6"), a);

    // Walk the records: line counts within MIN-MAX, the long record in the
    // middle, replies and unlisted records present.
    gen("d.hg", "40 --lines 2-4 --long-record 65535 --unlisted 200");
    // Nothing in a header tells where the next one is, so the walk adds up the sizes: the header,
    // then a length byte and the characters of each line.
    GrabReader reader(dir.file("d.hg"));
    uint64_t offset = 0;
    MessageHeader h;
    std::string line;
    unsigned records = 0, replies = 0, unlisted = 0, longest = 0;
    // Ends when no whole header can be read at the offset, which after the last record is the end
    // of the file. The count of 40 below shows that it didn't end early.
    while (reader.readHeaderAt(static_cast<uint32_t>(offset), h)) {
        // Records are counted from 0, so the middle one of 40 is 20. Its 65535 lines lie far
        // outside the range 2-4 that binds the others.
        if (records == 20) {
            EXPECT_EQ(h.lineCount, 65535);
        } else {
            EXPECT_TRUE(h.lineCount >= 2 && h.lineCount <= 4) << h.lineCount;
        }
        // Adds the comparison as 0 or 1 and so counts the records that answer another.
        replies += h.replyTo != 0;
        // Conference numbers 0xFFFE and 0xFFFF are what this test takes for unlisted records.
        unlisted += h.conferenceNumber >= 0xFFFE;
        offset += kHeaderSize;
        for (unsigned n = 0; n < h.lineCount; ++n) {
            // An assertion, because a failed read would make the offset wrong for the records
            // after it.
            ASSERT_TRUE(reader.readBodyBytes(line));
            offset += 1 + line.size();
            longest = std::max<unsigned>(longest, static_cast<unsigned>(line.size()));
        }
        ++records;
    }
    EXPECT_EQ(records, 40u);
    EXPECT_GT(replies, 0u);
    EXPECT_GT(unlisted, 0u);
    EXPECT_EQ(longest, 255u);  // the long record holds some 255-byte lines

    // --utf8: the same draws as UTF-8 records, every text whole UTF-8 that
    // fits its field.
    gen("u.hg", "300 --seed 5 --utf8");
    GrabReader utf8(dir.file("u.hg"));
    offset = 0;
    records = 0;
    unsigned nonAscii = 0;
    // validUtf8 replaces bad bytes and leaves the rest alone, so the text comes back equal just
    // when it had none. A character cut in half at a field's end would be caught this way.
    auto whole = [](const std::string& text) { return validUtf8(text) == text; };
    while (utf8.readHeaderAt(static_cast<uint32_t>(offset), h)) {
        EXPECT_EQ(h.flags & kFlagUtf8, kFlagUtf8);
        for (const std::string* text : {&h.conference, &h.from, &h.to, &h.subject}) {
            EXPECT_TRUE(whole(*text)) << *text;
            // Adds at most 1 for a field, however many such bytes it has. The 300 records have
            // 1200 fields in all, and more than 300 of them must go beyond ASCII; otherwise the
            // check for whole characters would prove little.
            nonAscii += std::any_of(text->begin(), text->end(), [](char c) { return (c & 0x80) != 0; });
        }
        offset += kHeaderSize;
        for (unsigned n = 0; n < h.lineCount; ++n) {
            ASSERT_TRUE(utf8.readBodyBytes(line));
            EXPECT_TRUE(whole(line)) << line;
            offset += 1 + line.size();
        }
        ++records;
    }
    EXPECT_EQ(records, 300u);
    EXPECT_GT(nonAscii, 300u);

    EXPECT_EQ(tool("generate 0 " + quoted(dir.file("z.hg"))).status, 2);
    // A range whose least value is above its greatest is refused like a count of 0, and neither
    // command may leave a file behind.
    EXPECT_EQ(tool("generate 5 " + quoted(dir.file("z.hg")) + " --lines 9-3").status, 2);
    EXPECT_FALSE(dir.exists("z.hg"));
}

}  // namespace
}  // namespace novu
