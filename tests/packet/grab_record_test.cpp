/*
 * Pins down the byte layout of grab file records and the way they are read from a file. The first
 * tests pass headers through encodeHeader and decodeHeader in memory buffers, looking at single
 * offsets as well as at the round trip. The others write records to a scratch directory and read
 * them with GrabReader, where readHeaderAt sets the position and the body reads after it take the
 * lines in order. Both groups share one sample header, whose values make a shifted field or
 * swapped bytes visible.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "grab_fixtures.h"
#include "packet/grab_record.h"

namespace novu {
namespace {

using test::recordBytes;
using test::ScratchDir;

// The numbers are nonzero and differ from one another, and the two bytes of each 16-bit value
// differ too, so a wrong offset or byte order cannot pass unnoticed. The 0x8F in the sender is a
// byte above ASCII that has to survive unchanged.
MessageHeader sampleHeader() {
    MessageHeader h;
    h.conference = "Tinkerers";
    h.conferenceNumber = 0x1203;
    h.messageNumber = 0xBEEF;
    h.flags = kFlagPrivate | kFlagRead | 0x01;
    h.from = "Per \x8F" "kesson";
    h.to = "DEMO USER";
    h.subject = "Re: Soldering iron temperature?";
    h.year = 96;
    h.month = 3;
    h.day = 14;
    h.hour = 23;
    h.minute = 59;
    h.reserved = 0xA5;
    h.replyTo = 0x0102;
    h.nextReply = 0x0304;
    h.firstReply = 0x0506;
    h.lineCount = 0xFFFE;
    return h;
}

// Compares field by field, so that a failure names the field and the rest are still checked. A
// field added to MessageHeader needs a line here, or the round trip won't cover it.
void expectSame(const MessageHeader& a, const MessageHeader& b) {
    EXPECT_EQ(a.conference, b.conference);
    EXPECT_EQ(a.conferenceNumber, b.conferenceNumber);
    EXPECT_EQ(a.messageNumber, b.messageNumber);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.from, b.from);
    EXPECT_EQ(a.to, b.to);
    EXPECT_EQ(a.subject, b.subject);
    EXPECT_EQ(a.year, b.year);
    EXPECT_EQ(a.month, b.month);
    EXPECT_EQ(a.day, b.day);
    EXPECT_EQ(a.hour, b.hour);
    EXPECT_EQ(a.minute, b.minute);
    EXPECT_EQ(a.reserved, b.reserved);
    EXPECT_EQ(a.replyTo, b.replyTo);
    EXPECT_EQ(a.nextReply, b.nextReply);
    EXPECT_EQ(a.firstReply, b.firstReply);
    EXPECT_EQ(a.lineCount, b.lineCount);
}

// Reads a text stored as a length byte followed by its characters. The length is taken as it
// stands, so the caller must know that it ends within the buffer.
std::string counted(const unsigned char* bytes, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(bytes + at + 1), bytes[at]);
}

TEST(GrabRecord, EncodesEveryFieldAtItsOffsetLittleEndian) {
    unsigned char b[kHeaderSize];
    // A fill other than zero, so that bytes the encoder fails to write remain visible.
    std::memset(b, 0x77, sizeof b);
    encodeHeader(sampleHeader(), b);

    EXPECT_EQ(counted(b, 0), "Tinkerers");
    EXPECT_EQ(b[20], 0x03);
    EXPECT_EQ(b[21], 0x12);
    EXPECT_EQ(b[22], 0xEF);
    EXPECT_EQ(b[23], 0xBE);
    // The private and read flags together with 0x01, combined in one byte.
    EXPECT_EQ(b[24], 0x15);
    EXPECT_EQ(counted(b, 25), "Per \x8F" "kesson");
    EXPECT_EQ(counted(b, 56), "DEMO USER");
    EXPECT_EQ(counted(b, 87), "Re: Soldering iron temperature?");
    // The subject starts at 87 and takes 41 bytes, so this part begins at 128: five bytes of date
    // and time, the reserved byte, then four 16-bit values with the low byte first, such as 0x0102
    // as 02 01.
    const unsigned char tail[] = {96, 3, 14, 23, 59, 0xA5, 0x02, 0x01,
                                  0x04, 0x03, 0x06, 0x05, 0xFE, 0xFF};
    EXPECT_EQ(std::memcmp(b + 128, tail, sizeof tail), 0);
    // "Tinkerers" has 9 characters behind its length byte, so offset 10 is the first unused byte
    // of the field; the fill would have left 0x77 there.
    EXPECT_EQ(b[10], 0) << "bytes behind a field's characters are zero";

    expectSame(decodeHeader(b), sampleHeader());
}

TEST(GrabRecord, EncodingCutsTextsToTheirFields) {
    MessageHeader h;
    h.conference = std::string(25, 'c');
    h.from = std::string(40, 'f');
    h.to = std::string(31, 't');
    h.subject = std::string(60, 's');
    unsigned char b[kHeaderSize];
    encodeHeader(h, b);
    MessageHeader d = decodeHeader(b);
    // A field's size includes its length byte: 20 bytes hold 19 characters, 31 hold 30 and 41 hold
    // 40.
    EXPECT_EQ(d.conference, std::string(19, 'c'));
    EXPECT_EQ(d.from, std::string(30, 'f'));
    EXPECT_EQ(d.to, std::string(30, 't'));
    EXPECT_EQ(d.subject, std::string(40, 's'));
    EXPECT_EQ(d.conferenceNumber, 0);  // nothing spilled into the next field
}

// A length byte beyond its field is cut at the field's end; a NUL among the
// characters ends the text.
TEST(GrabRecord, DecodingCutsLengthBytesAtTheFieldAndTextsAtANul) {
    struct Field {
        std::size_t at, size;
        // A pointer to the member lets one loop check the four text fields.
        std::string MessageHeader::*member;
    };
    const Field fields[] = {{0, 20, &MessageHeader::conference},
                            {25, 31, &MessageHeader::from},
                            {56, 31, &MessageHeader::to},
                            {87, 41, &MessageHeader::subject}};
    for (const Field& f : fields) {
        // The smallest length that is too large, as size - 1 characters fit behind the length
        // byte, and the largest a byte can hold.
        for (unsigned length : {static_cast<unsigned>(f.size), 0xFFu}) {
            unsigned char b[kHeaderSize];
            std::memset(b, 'x', sizeof b);  // the next field begins with 'x' too
            b[f.at] = static_cast<unsigned char>(length);
            // Fills exactly the room for characters with 'a'; an 'x' in the result would come from
            // behind the field.
            std::memset(b + f.at + 1, 'a', f.size - 1);
            MessageHeader d = decodeHeader(b);
            EXPECT_EQ(d.*f.member, std::string(f.size - 1, 'a')) << "field at " << f.at;
        }
        unsigned char b[kHeaderSize] = {};
        b[f.at] = 5;
        // Copies by count, since the text has a NUL inside. The length byte says 5, yet decoding
        // gives the 2 characters before the NUL.
        std::memcpy(b + f.at + 1, "ab\0cd", 5);
        EXPECT_EQ(decodeHeader(b).*f.member, "ab") << "field at " << f.at;
    }
}

TEST(GrabRecord, PlaceholderRecordBytes) {
    unsigned char b[kHeaderSize];
    std::memset(b, 0x77, sizeof b);
    encodeHeader(placeholderHeader("DEMO USER"), b);
    EXPECT_EQ(counted(b, 0), "Status");
    EXPECT_EQ(counted(b, 25), "NOVU");
    EXPECT_EQ(counted(b, 56), "DEMO USER");
    EXPECT_EQ(counted(b, 87), "No messages.");
    const unsigned char numbers[] = {0, 0, 49, 0, 0};  // conference, number 0x31, flags
    EXPECT_EQ(std::memcmp(b + 20, numbers, sizeof numbers), 0);
    // The date is the year byte 0 with month 1 and day 1; the time, the links and the line count
    // are zero.
    const unsigned char tail[] = {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b + 128, tail, sizeof tail), 0);

    // The name is already cut when the header is made, before any encoding.
    EXPECT_EQ(placeholderHeader(std::string(40, 'U')).to, std::string(30, 'U'));
}

TEST(GrabReader, ReadsHeadersAtOffsetsAndBodyLinesWhole) {
    ScratchDir dir;
    std::string longLine(255, 'L');
    // recordBytes puts the number of lines given into the header: 4 is read back below, not the
    // sample's 0xFFFE. The lines cover an empty one, the longest that a length byte allows, and
    // one with a NUL inside.
    std::string first = recordBytes(sampleHeader(), {"", "hello", longLine, std::string("ab\0cd", 5)});
    MessageHeader second = sampleHeader();
    second.messageNumber = 2;
    dir.write("g.hg", first + recordBytes(second, {"last"}) + "short rest");

    GrabReader reader(dir.file("g.hg"));
    ASSERT_TRUE(reader.isOpen());
    MessageHeader h;
    ASSERT_TRUE(reader.readHeaderAt(0, h));
    EXPECT_EQ(h.lineCount, 4);
    std::string line;
    EXPECT_TRUE(reader.readBodyLine(line));
    EXPECT_EQ(line, "");
    EXPECT_TRUE(reader.readBodyLine(line));
    EXPECT_EQ(line, "hello");
    EXPECT_TRUE(reader.readBodyLine(line));
    EXPECT_EQ(line, longLine);
    EXPECT_TRUE(reader.readBodyLine(line));
    EXPECT_EQ(line, "ab");

    // Offsets count from the start of the file, so the size of the first record is the place of
    // the second, wherever the body reads have stopped.
    ASSERT_TRUE(reader.readHeaderAt(static_cast<uint32_t>(first.size()), h));
    EXPECT_EQ(h.messageNumber, 2);
    EXPECT_TRUE(reader.readBodyBytes(line));
    EXPECT_EQ(line, "last");

    // Back to the first record: the raw read keeps the NUL.
    ASSERT_TRUE(reader.readHeaderAt(0, h));
    // Skips the three lines before the one with the NUL; body lines can be reached only in order
    // from the header.
    for (int i = 0; i < 3; ++i) reader.readBodyBytes(line);
    EXPECT_TRUE(reader.readBodyBytes(line));
    EXPECT_EQ(line, std::string("ab\0cd", 5));
}

TEST(GrabReader, ShortFilesReadAsFalseWithoutOverrun) {
    ScratchDir dir;
    std::string full = recordBytes(sampleHeader(), {"one", "two"});
    // The header cut short after 30 bytes; then a body cut inside its second line.
    dir.write("cut.hg", full.substr(0, 30));
    // The last line is a length byte 3 and "two"; without its last 2 bytes the length still says
    // 3, but only the "t" follows.
    dir.write("body.hg", full.substr(0, full.size() - 2));

    GrabReader cut(dir.file("cut.hg"));
    MessageHeader h;
    // The 30 bytes hold the conference, both numbers and the flags whole, and the first 5 bytes of
    // the sender. The line count lies at offset 140 and therefore reads as 0.
    EXPECT_FALSE(cut.readHeaderAt(0, h));
    EXPECT_EQ(h.conference, "Tinkerers");  // what was read, zeros behind
    EXPECT_EQ(h.messageNumber, 0xBEEF);
    EXPECT_EQ(h.lineCount, 0);
    EXPECT_FALSE(cut.readHeaderAt(1000000, h));
    // The header passed in still held "Tinkerers"; a failed read must not leave old values in it.
    EXPECT_EQ(h.conference, "");

    GrabReader body(dir.file("body.hg"));
    ASSERT_TRUE(body.readHeaderAt(0, h));
    std::string line;
    EXPECT_TRUE(body.readBodyLine(line));
    EXPECT_EQ(line, "one");
    EXPECT_FALSE(body.readBodyLine(line));
    // A line cut short gives what there was along with false, and the read after it empties the
    // string.
    EXPECT_EQ(line, "t");
    EXPECT_FALSE(body.readBodyLine(line));
    EXPECT_EQ(line, "");

    // A reader without a file can still be called; its reads report false.
    GrabReader missing(dir.file("none.hg"));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(missing.readHeaderAt(0, h));
    EXPECT_FALSE(missing.readBodyLine(line));
}

}  // namespace
}  // namespace novu
