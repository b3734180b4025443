// Save, post and reply on the highlighted message, with a fake editor script.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "packet/reply_packet.h"
#include "reader/message_actions.h"
#include "reader/command_table.h"
#include "reader/refresh.h"
#include "reader_fixture.h"

namespace novu::test {
namespace {

// Writes an executable script and returns its absolute path.
std::string writeEditor(const std::string& name, const std::string& body) {
    // The path is made absolute so that it still names the script wherever the command is started
    // from; the file itself lands in the current directory, so a ScratchWorkingDir must exist
    // first.
    std::string path = std::filesystem::absolute(name).string();
    writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

// Appends with >>, so a quote or an old draft already in the text file stays ahead of these two
// lines. "$1" is the text file the reader passes to the editor.
const std::string kAppendTwo = "printf 'my text\\nsecond\\n' >> \"$1\"\n";

// The constructor writes the packet into the current directory, so a test declares its
// ScratchWorkingDir before this. Row 0 is a private message to SYSOP, row 1 an answer to it that
// keeps chatHeader's conference "Chat" and recipient ALL.
struct Packet {
    Record first{chatHeader(10, "Welcome"), {"Hello all", "  > indented quote", ""}};
    Record second{chatHeader(11, "Re: Welcome"), {"Thanks"}};
    Packet() {
        first.header.conference = "Chat Room";
        first.header.from = "ANNA BERG";
        first.header.to = "SYSOP";
        first.header.flags = kFlagPrivate;
        second.header.from = "BO LIND";
        second.header.replyTo = 10;
        writePacket({first, second}, {" 10\x1b[K", " 11\x1b[K"}, 8);
    }
};

// Runs one command on the reader with the given keys for its questions;
// row selects the message.
void command(Config& config, uint16_t row, const std::string& keys) {
    // The first key is the command, the rest answer its questions. Each call opens a new reader,
    // so only files on disk carry over from one call to the next.
    OpenReader o(config, 8, keys);
    o.reader.list.row = row;
    loadListRows(o.reader);  // the model of the rows on screen, as before every key
    // Not zero, so that a command resetting the pane to its top would be noticed.
    uint16_t top = o.reader.pane.top = 4;
    executeKey(o.reader, o.console.readRawKey());
    EXPECT_EQ(o.reader.list.row, row);
    EXPECT_EQ(o.reader.pane.top, top);
    // These checks hold for cancelled commands too: the pane is drawn again and the message counts
    // as read.
    EXPECT_TRUE(o.reader.pane.redraw);
    EXPECT_EQ(o.reader.readFlags[row], 1);
    // A command that stops at an earlier question than the test means leaves keys behind and fails
    // here.
    EXPECT_EQ(o.console.keysLeft(), 0u) << "keys left over";
}

ReplyHeader readHeader(const std::string& name) {
    std::string bytes = readFile(name);
    EXPECT_EQ(bytes.size(), kReplyHeaderSize) << name;
    // A failed EXPECT does not return, so a short file is filled up with zero bytes to keep the
    // decoder inside the buffer.
    bytes.resize(kReplyHeaderSize);
    return decodeReplyHeader(reinterpret_cast<const unsigned char*>(bytes.data()));
}

TEST(MessageActionsTest, SaveAppendsBlocksAndKeepsTheNameAsTyped) {
    ScratchWorkingDir dir;
    Packet packet;
    Config config = testConfig();
    command(config, 0, "oMixed.Txt\r");
    command(config, 0, "oMixed.Txt\r");
    // The body's last line is empty: of the three line ends after the quote, one ends the quote,
    // one is that empty line and one closes the block.
    const std::string block =
        "Chat Room message 10 from ANNA BERG to SYSOP (PRIVATE).\n"
        "Subject: Welcome\n\n"
        "Hello all\n  > indented quote\n\n\n";
    EXPECT_EQ(readFile("Mixed.Txt"), block + block);
    EXPECT_FALSE(exists("MIXED.TXT"));

    command(config, 1, std::string("\x0fother\r"));  // Ctrl-O saves too
    EXPECT_EQ(readFile("other"),
              "Chat message 11 from BO LIND to ALL.\nSubject: Re: Welcome\n\nThanks\n\n");
    command(config, 0, "o\r");     // an empty name saves nothing
    command(config, 0, "ox\x1b");  // nor does Escape
    EXPECT_FALSE(exists("x"));
}

TEST(MessageActionsTest, PostWritesAPacketFromTheAnswers) {
    ScratchWorkingDir dir;
    Packet packet;
    Config config = testConfig();
    config.editorCommand = writeEditor("ed.sh", kAppendTwo);
    // The answers in order: conference, recipient, subject, then Enter at the send question. The
    // conference is upper-cased and cut at its first blank, the recipient only upper-cased, the
    // subject kept as typed.
    command(config, 1, "aoff topic\rbo lind\rMixed Case Subject\r\r");
    ReplyHeader h = readHeader("g1.zid");
    EXPECT_EQ(h.conference, "OFF");
    EXPECT_EQ(h.to, "BO LIND");
    EXPECT_EQ(h.subject, "Mixed Case Subject");
    EXPECT_EQ(h.from, "SYSOP");
    // A post answers nothing, though a message is highlighted.
    EXPECT_EQ(h.replyTo, 0);
    EXPECT_EQ(h.lineCount, 2);
    EXPECT_EQ(readFile("g1.zms"), "my text\nsecond\n");

    command(config, 0, "pC\rT\rS\r\r");  // 'p' is the same command; numbering goes on
    EXPECT_EQ(readHeader("g2.zid").conference, "C");
}

TEST(MessageActionsTest, ReplyAddressesTheMessageAndKeepsItsNumberForItsConference) {
    // A reply is not asked for a recipient, so the three Enters take the offered conference and
    // subject and then send. The nine \x7f in the last case clear the nine characters of "Chat
    // Room"; with another conference the number answered becomes 0.
    struct Case { const char* name; uint16_t row; std::string keys; std::string conference; uint16_t replyTo; std::string subject; };
    const Case cases[] = {
        // Offered "Chat Room" is upper-cased; kept whole it matches, stored cut.
        {"offered conference with a blank", 0, "F\r\r\r", "CHAT", 10, "Welcome"},
        {"lower-case conference kept", 1, "F\r\r\r", "CHAT", 11, "Re: Welcome"},
        {"another conference typed", 0, "F\x01\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7fother\r\r\r", "OTHER", 0, "Welcome"},
    };
    for (const Case& c : cases) {
        ScratchWorkingDir dir;
        Packet packet;
        Config config = testConfig();
        config.editorCommand = writeEditor("ed.sh", kAppendTwo);
        command(config, c.row, c.keys);
        ReplyHeader h = readHeader("g1.zid");
        EXPECT_EQ(h.conference, c.conference) << c.name;
        EXPECT_EQ(h.replyTo, c.replyTo) << c.name;
        EXPECT_EQ(h.subject, c.subject) << c.name;
        EXPECT_EQ(h.to, c.row == 0 ? "ANNA BERG" : "BO LIND") << c.name;
        EXPECT_EQ(h.from, "SYSOP") << c.name;
        EXPECT_EQ(readFile("g1.zms"), "my text\nsecond\n") << c.name;  // 'F' starts empty
    }
}

TEST(MessageActionsTest, QuotedReplyStartsWithTheQuoteFile) {
    ScratchWorkingDir dir;
    Packet packet;
    Config config = testConfig();
    config.editorCommand = writeEditor("ed.sh", kAppendTwo);
    command(config, 0, "f\r\r\r");
    // The prefix here is "> ", so a letter gets three blanks after the mark in all, while the
    // nested quote loses its indent and follows directly.
    EXPECT_EQ(readFile("g1.zms"),
              "Orig. was to SYSOP\n\n>   Hello all\n> > indented quote\n> \nmy text\nsecond\n");
    // Two lines of heading, three quoted, two from the editor.
    EXPECT_EQ(readHeader("g1.zid").lineCount, 7);

    // Not addressed to the user byte for byte: no "Orig. was to" line.
    command(config, 1, "f\r\r\r");
    EXPECT_EQ(readFile("g2.zms").rfind(">   Thanks\n", 0), 0u);
}

TEST(MessageActionsTest, QuoteLinesStripBlanksAndSpaceByTheFirstByte) {
    struct Case { std::string body; std::string quoted; };
    // The cases sit on the edges: '?' (3F) gets no blanks but '@' (40) gets two, and 7F gets them
    // while 84 does not. Digits get them as well. Leading blanks are stripped, a tab is not.
    const Case cases[] = {
        {"   word", ">  word\n"},      {">x", ">>x\n"},        {"-- sig", ">-- sig\n"},
        {"", ">\n"},                   {"    ", ">\n"},        {"\x84pfel", ">\x84pfel\n"},
        {"7 dwarves", ">  7 dwarves\n"}, {"\tx", ">\tx\n"},    {"@home", ">  @home\n"},
        {"\x7f", ">  \x7f\n"},         {"?", ">?\n"},          {":-)", ">:-)\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quoteLine(">", c.body), c.quoted) << '"' << c.body << '"';
    }
}

TEST(MessageActionsTest, RefusalsLeaveNoPacket) {
    struct Case { const char* name; std::string keys; };
    const Case cases[] = {
        {"post: escape at conference", "a\x1b"},
        {"post: empty recipient", "aC\r\r"},
        {"post: escape at subject", "aC\rT\r\x1b"},
        {"post: send refused", "aC\rT\rS\r\x01\x7f\x7f\x7fno\r"},
        {"reply: empty conference", "f\x01\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\r"},
        {"reply: escape at subject", "f\r\x1b"},
        {"reply: send refused", "f\r\r\x1b"},
        {"plain reply: escape at conference", "F\x1b"},
        {"plain reply: send refused", "F\r\r\bN\r"},
    };
    for (const Case& c : cases) {
        ScratchWorkingDir dir;
        Packet packet;
        Config config = testConfig();
        config.editorCommand = writeEditor("ed.sh", kAppendTwo);
        command(config, 0, c.keys);
        EXPECT_FALSE(exists("g1.zid")) << c.name;
        // Where only sending is refused the editor has already written its text, so this also
        // checks that a refusal removes it.
        EXPECT_FALSE(exists("g1.zms")) << c.name;
    }
}

TEST(MessageActionsTest, EditorFailuresStillAskAndMissingTextSendsNothing) {
    struct Case { const char* name; std::string editor; bool sent; uint16_t lines; };
    // Whether a text file exists decides, not how the editor ended: an empty file is sent with 0
    // lines, no file sends nothing. The send question comes in every case, or its Enter would be
    // left over.
    const Case cases[] = {
        {"exits non-zero after writing", "printf 'a\\n' >> \"$1\"; exit 3\n", true, 1},
        {"writes nothing: no text file", "exit 0\n", false, 0},
        {"killed by a signal", "printf 'a\\nb\\n' >> \"$1\"; kill -9 $$\n", true, 2},
        {"empty text file", ": > \"$1\"\n", true, 0},
        {"missing editor", "", false, 0},
    };
    for (const Case& c : cases) {
        ScratchWorkingDir dir;
        Packet packet;
        Config config = testConfig();
        // An empty script stands for an editor path that does not exist.
        config.editorCommand = c.editor.empty() ? dir.path() + "/no-such-editor" : writeEditor("ed.sh", c.editor);
        command(config, 0, "aC\rT\rS\r\r");
        EXPECT_EQ(exists("g1.zid"), c.sent) << c.name;
        if (c.sent) {
            EXPECT_EQ(readHeader("g1.zid").lineCount, c.lines) << c.name;
        }
    }
}

TEST(MessageActionsTest, ALeftoverTextFileIsOfferedAgainAndAFailedHeaderKeepsTheText) {
    ScratchWorkingDir dir;
    Packet packet;
    Config config = testConfig();
    config.editorCommand = writeEditor("ed.sh", kAppendTwo);
    // A text file without its header does not use up the number, so the next post takes g1 again
    // and the editor appends to the draft: 1 + 2 lines.
    writeFile("g1.zms", "old draft\n");
    command(config, 0, "aC\rT\rS\r\r");
    EXPECT_EQ(readFile("g1.zms"), "old draft\nmy text\nsecond\n");
    EXPECT_EQ(readHeader("g1.zid").lineCount, 3);

    // A directory where the header must go: the header fails, the text stays.
    ::mkdir("g2.zid", 0755);
    command(config, 0, "aC\rT\rS\r\r");
    // Unlike a refusal, a header that cannot be written leaves the text behind.
    EXPECT_EQ(readFile("g2.zms"), "my text\nsecond\n");
    EXPECT_TRUE(std::filesystem::is_directory("g2.zid"));
}

TEST(MessageActionsTest, ALongSubjectIsCutToItsField) {
    ScratchWorkingDir dir;
    Packet packet;
    std::string subject(40, 's');
    Record r{chatHeader(3, subject), {}};
    // Replaces the packet made just above, so row 0 is now message 3.
    writePacket({r}, {" 3\x1b[K"}, 8);
    Config config = testConfig();
    config.editorCommand = writeEditor("ed.sh", kAppendTwo);
    command(config, 0, "F\r\r\r");
    // 40 characters go in, 30 are left in the reply's header.
    EXPECT_EQ(readHeader("g1.zid").subject, std::string(30, 's'));
}

}  // namespace
}  // namespace novu::test
