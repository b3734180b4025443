// REP packets: conferences found through the map, BBSID.MSG block by block,
// and `grabtool export` on reply packets in a directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>
#include <utime.h>

#include "packet/reply_packet.h"
#include "qwk/qwk_error.h"
#include "qwk/qwk_map.h"
#include "qwk/rep_writer.h"
#include "qwk_test_support.h"

namespace novu::test {
namespace {

using qwk::QwkError;

// The names are picked for the lookups in the tests: "Programming" and "Program Swap" share
// letters but not a first word, the two chat names share a first word, and 1001 is too large for
// one byte, so the binary conference number needs both of its bytes.
qwk::QwkMap boardMap() {
    qwk::QwkMap map;
    map.bbsId = "GENBBS";
    map.userName = "SAMPLE USER";
    map.conferences = {{0, 0, "Main Board"}, {7, 7, "Programming"}, {8, 8, "Program Swap"},
                       {20, 20, "Chat Lounge"}, {21, 21, "Chat Room"},  {1001, 1001, "A very long conference name"}};
    return map;
}

TEST(QwkExport, ConferenceAnswers) {
    struct Answer {
        std::string answer;
        int conference;       // -1: refused
        std::string message;  // part of the refusal
    };
    qwk::QwkMap map = boardMap();
    // A partial word is no match: "PROGRAM" finds 8 because it is the whole first word of "Program
    // Swap", while "PROG" is refused although two names begin with those letters.
    for (const Answer& a : std::vector<Answer>{
             {"PROGRAMMING", 7, ""},
             {"programming", 7, ""},
             {"MAIN", 0, ""},
             {"PROGRAM", 8, ""},   // first word of one name only
             {"7", 7, ""},
             {"0", 0, ""},
             {"A", 1001, ""},
             {"CHAT", -1, "GEN1.zid: the conference \"CHAT\" could be any of 20 Chat Lounge, 21 Chat Room; answer "
                          "the conference number instead."},
             {"PROG", -1, "is not in the packet (it has 0 Main Board, 7 Programming, 8 Program Swap, 20 Chat Lounge"},
             {"99", -1, "the conference \"99\" is not in the packet"},
             {"", -1, "the conference \"\" is not in the packet"},
         }) {
        SCOPED_TRACE(a.answer);
        std::string error;
        // A refusal throws before the assignment, so found keeps the -1 that the table uses for
        // refused answers.
        int found = -1;
        try {
            // The last argument names the reply and stands at the front of the refusal, as the
            // expected "GEN1.zid: the conference ..." shows.
            found = qwk::findConference(map, a.answer, "GEN1.zid").boardNumber;
        } catch (const QwkError& e) {
            error = e.what();
        }
        EXPECT_EQ(found, a.conference);
        if (a.conference < 0) {
            EXPECT_NE(error.find(a.message), std::string::npos) << error;
        }
    }
    // A whole name goes before first words; a name twice is no answer.
    map.conferences.push_back({30, 30, "Chat"});
    // The same answer was ambiguous above between 20 and 21, whose first words still match; the
    // whole name "Chat" now decides it.
    EXPECT_EQ(qwk::findConference(map, "CHAT", "x").boardNumber, 30);
    map.conferences.push_back({31, 31, "chat"});
    // Names are compared without regard to case, so "Chat" and "chat" both match as whole names
    // and neither is preferred.
    EXPECT_THROW(qwk::findConference(map, "CHAT", "x"), QwkError);
}

// Blocks of a MSG file.
std::vector<std::string> blocksOf(const std::string& msg) {
    std::vector<std::string> blocks;
    // A partial block at the end is dropped silently, so a caller must check the size of the whole
    // file as well.
    for (std::size_t at = 0; at + 128 <= msg.size(); at += 128) blocks.push_back(msg.substr(at, 128));
    return blocks;
}

// The three forms of a REP, read back block by block, with HEADERS.DAT
// parsed where there is one.
TEST(QwkExport, RepFormsBlockByBlock) {
    // With a 0xE3 after each line the text takes 15 + 1 + 140 + 1 = 157 bytes, so two text blocks,
    // and the long line runs across the border between them.
    qwk::RepMessage a;
    a.conference = 1001;
    a.isPrivate = true;
    a.to = "SYSOP";
    a.from = "SAMPLE USER";
    a.subject = "Re: Hello world";
    a.reference = 1234;
    a.date = {2024, 3, 16, 9, 30};
    a.lines = {"Thanks, got it.", std::string(140, 'y')};
    qwk::RepMessage b;  // a new message without text, long fields
    b.conference = 7;
    b.to = "Somebody With A Long Name X";
    b.from = "SAMPLE USER WITH A LONG NAME";
    b.subject = "A subject of thirty chars....";
    b.date = {1999, 12, 31, 23, 59};

    // What differs between the forms, all of it seen in message b: headers holds the expected
    // sections by header block offset, and cutOfB names the fields whose full value the form
    // carries nowhere.
    struct Form {
        qwk::RepForm form;
        std::string textOfB;  // its text block, before the padding
        HeadersSections headers;
        std::vector<std::string> cutOfB;
    };
    const std::string e3 = "\xE3";
    // The kludge form has lines for the receiver and the subject but none for the sender, so
    // "from" stays cut there. HEADERS.DAT carries all three; message a gets no Sender, as its name
    // of 11 characters fits the header field.
    for (const Form& f : std::vector<Form>{
             {qwk::RepForm::kPlain, e3, {}, {"to", "from", "subject"}},
             {qwk::RepForm::kKludges,
              "To: Somebody With A Long Name X" + e3 + "Subject: A subject of thirty chars...." + e3 + e3,
              {},
              {"from"}},
             {qwk::RepForm::kHeaders, e3,
              {{0x80, {{"To", "SYSOP"}, {"Subject", "Re: Hello world"}}},
               {0x200,
                {{"To", "Somebody With A Long Name X"}, {"Subject", "A subject of thirty chars...."},
                 {"Sender", "SAMPLE USER WITH A LONG NAME"}}}},
              {}},
         }) {
        SCOPED_TRACE(static_cast<int>(f.form));
        qwk::RepFiles files = qwk::encodeRep("GENBBS", {a, b}, f.form);
        const std::string& msg = files.msg;
        // Block 0, three blocks for a and two for b. The kludge lines of b come to 72 bytes with
        // their line ends, so they still fit one text block and the size is the same in each form.
        ASSERT_EQ(msg.size(), 6u * 128);
        std::string block0;
        std::vector<RepBlock> replies = repBlocks(msg, &block0);
        EXPECT_EQ(block0, "GENBBS" + std::string(122, ' '));
        ASSERT_EQ(replies.size(), 2u);

        const std::string h = msg.substr(128, 128);
        // The status '*' marks a private message; the number field of a reply holds the
        // conference, left-aligned in seven characters.
        EXPECT_EQ(h.substr(0, 8), "*1001   ");
        EXPECT_EQ(h.substr(8, 13), "03-16-2409:30");
        EXPECT_EQ(h.substr(21, 25), "SYSOP" + std::string(20, ' '));
        EXPECT_EQ(h.substr(46, 25), "SAMPLE USER" + std::string(14, ' '));
        EXPECT_EQ(h.substr(71, 25), "Re: Hello world" + std::string(10, ' '));
        EXPECT_EQ(h.substr(96, 12), std::string(12, ' '));
        EXPECT_EQ(h.substr(108, 14), "1234    3     ");  // header and two text blocks
        // The conference stands low byte first: 0x03 * 256 + 0xE9 = 1001.
        EXPECT_EQ(h.substr(122), std::string("\xE1\xE9\x03   ", 6));
        // Checked in each form: fields that fit add no kludge lines to the text, even in the
        // kludge form.
        EXPECT_EQ(replies[0].lines, (std::vector<std::string>{"Thanks, got it.", std::string(140, 'y')}));

        // Message a begins at 128 and takes three blocks, so b's header is at 128 + 3 * 128 = 512,
        // the 0x200 of its HEADERS.DAT section, and its text at 640.
        const std::string g = msg.substr(512, 128);
        EXPECT_EQ(g.substr(0, 21), " 7      12-31-9923:59");
        EXPECT_EQ(g.substr(21, 25), "Somebody With A Long Name");  // each header field cut to 25
        EXPECT_EQ(g.substr(46, 25), "SAMPLE USER WITH A LONG N");
        EXPECT_EQ(g.substr(71, 25), "A subject of thirty chars");
        EXPECT_EQ(g.substr(108, 8), std::string(8, ' '));
        EXPECT_EQ(g.substr(116, 6), "2     ");
        // The explicit length keeps the zero byte; built from the bare literal, the string would
        // end before it.
        EXPECT_EQ(g.substr(122), std::string("\xE1\x07\x00   ", 6));
        EXPECT_EQ(msg.substr(640), f.textOfB + std::string(128 - f.textOfB.size(), ' '));

        EXPECT_EQ(parseHeadersDat(files.headers), f.headers);
        // Needed beside the parsed comparison, since parseHeadersDat skips whatever stands before
        // the first section and would not notice stray text.
        EXPECT_EQ(files.headers.empty(), f.form != qwk::RepForm::kHeaders);
        EXPECT_EQ(qwk::cutFields(b, f.form), f.cutOfB);
        EXPECT_TRUE(qwk::cutFields(a, f.form).empty());
    }
    // A line end in a value cannot make a line of its own.
    b.to = "Two\nLines: x and more than twenty-five";
    // Were the line feed kept, the parser would read "Lines" as a key of its own and To would be
    // just "Two". The colon inside the value does no harm, as a line is split at its first
    // separator.
    EXPECT_EQ(parseHeadersDat(qwk::encodeRep("GENBBS", {b}, qwk::RepForm::kHeaders).headers)[0x80]["To"],
              "Two?Lines: x and more than twenty-five");
}

// A directory with a map and reply packets as the reader writes them.
struct ReplyDir {
    ScratchDir dir{"novu-qwk"};
    ReplyDir() {
        qwk::QwkMap map = boardMap();
        map.fingerprint = "0123456789abcdef";
        map.packetFile = "GENBBS.QWK";
        // Each entry gives the conference, the message number a reply refers to, the number on the
        // board and whether the message is private. A reply to 2 in conference 7 thus goes out
        // with reference 123457 and as private.
        map.messages = {{7, 1, 123456, false}, {7, 2, 123457, true}, {0, 3, 50, false}};
        dir.write("GENBBS.qwkmap", qwk::formatQwkMap(map));
    }
    void reply(int number, const std::string& conference, const std::string& to, const std::string& subject,
               uint16_t replyTo, const std::string& text) const {
        std::string name = "GEN" + std::to_string(number) + ".zid";
        // The header takes the subject before the receiver, the reverse of this method's
        // parameters. A failed assertion leaves only this method, not the test that called it.
        ASSERT_TRUE(writeReplyHeader(dir.file(name), {conference, subject, to, "SAMPLE USER", replyTo, 0, 1}));
        dir.write(textNameFor(name), text);
        // 16 March 2024, 09:30 local time.
        std::tm t{};
        // Years count from 1900 and months from 0. The export dates a reply by the time of its
        // text file, so the time is set after the text is written; a later write would replace it.
        t.tm_year = 124;
        t.tm_mon = 2;
        t.tm_mday = 16;
        t.tm_hour = 9;
        t.tm_min = 30;
        // Lets mktime work out whether summer time holds on that day; a wrong fixed value could
        // shift the hour by one.
        t.tm_isdst = -1;
        utimbuf times{std::mktime(&t), std::mktime(&t)};
        ::utime(dir.file(textNameFor(name)).c_str(), &times);
    }
};

// Reply packets bound to no board, of the one board with their prefix:
// bound as they are exported.
TEST(QwkExport, GrabtoolExportWritesTheRep) {
    ReplyDir r;
    // The literals are split after a hex escape because a following 'e' or 'a' would be read as
    // another hex digit. The 0x1A ends the text: nothing after it reaches the REP.
    r.reply(10, "PROGRAMMING", "ANNA", "Re: Topic", 2, "Gr\xC3\xBC\xC3\x9F" "e \xCF\x80\r\nquoted \x81\n\x1a" "after the end");
    r.reply(2, "MAIN", "ALL", "New topic", 0, "line A\nno line end");
    r.reply(3, "7", "BOB", "Re: Old", 999, "");
    ProgramRun run = grabtool(r.dir, {"export", "GENBBS"});
    ASSERT_EQ(run.status, 0);
    // Replies go by number, not by name or by the order they were written: GEN10 was created first
    // and would sort before GEN2 as a string.
    EXPECT_EQ(run.out,
              "GEN2.zid: conference 0 Main Board, to ALL, \"New topic\"\n"
              "GEN3.zid: conference 7 Programming, to BOB, \"Re: Old\"\n"
              "GEN10.zid: conference 7 Programming, to ANNA, \"Re: Topic\"\n"
              "3 replies written to GENBBS.REP.\n");
    Members rep = readArchive(r.dir.read("GENBBS.REP"));
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].first, "GENBBS.MSG");
    std::vector<std::string> blocks = blocksOf(rep[0].second);
    // Block 0 plus a header and one text block for each of three replies, so the headers are at
    // blocks 1, 3 and 5. This must hold before the blocks are indexed below.
    ASSERT_EQ(rep[0].second.size(), 7u * 128);
    EXPECT_EQ(blocks[1].substr(0, 21), " 0      03-16-2409:30");
    EXPECT_EQ(blocks[1].substr(108, 14), std::string(8, ' ') + "2     ");
    // The last line gets its 0xE3 although the text file ends without a line feed; 19 bytes of
    // text leave 109 of padding.
    EXPECT_EQ(blocks[2], "line A\xE3no line end\xE3" + std::string(109, ' '));
    EXPECT_EQ(blocks[3].substr(0, 8), " 7      ");
    EXPECT_EQ(blocks[3].substr(108, 8), "999     ");  // not in the map: the number as it stands
    // An empty text still takes one block, holding a single line end.
    EXPECT_EQ(blocks[4], "\xE3" + std::string(127, ' '));
    EXPECT_EQ(blocks[5].substr(0, 8), "*7      ");  // answers a private message
    EXPECT_EQ(blocks[5].substr(108, 14), "123457  2     ");
    EXPECT_EQ(blocks[5].substr(123, 2), std::string("\x07\x00", 2));
    // The 0x81 in the second line is not valid UTF-8 and passes as it stands, while the ü of the
    // first line is converted to the same byte.
    std::string text = "Gr\x81\xE1" "e ?\xE3quoted \x81\xE3";  // UTF-8 turned into the code page, pi refused
    EXPECT_EQ(blocks[6], text + std::string(128 - text.size(), ' '));
    // The reply packets stay, bound now, until they are marked sent.
    for (const char* name : {"GEN2.zid", "GEN2.zms", "GEN3.zid", "GEN10.zid", "GEN10.zms", "GEN10.bind"}) {
        EXPECT_TRUE(r.dir.exists(name)) << name;
    }
    // The REP shown block by block.
    ProgramRun dump = grabtool(r.dir, {"dump", "GENBBS.REP"});
    EXPECT_EQ(dump.status, 0);
    // The dump counts messages from 0, so message 2 is the third reply, at 5 * 128 = 640.
    for (const char* line :
         {"# GENBBS.MSG, 896 bytes, 7 blocks\n", "\n# message 2 at block 5 (offset 640)\nStatus: [*]\nNumber: [7      ]\n",
          "Reference: [123457  ]\nBlocks: [2     ]\nActive: 0xe1\nConference: 7\n\nGr\\x81\\xe1e ?\nquoted \\x81\n",
          "\n# 3 messages; no problems\n"}) {
        EXPECT_NE(dump.out.find(line), std::string::npos) << line << dump.out;
    }
    // The replies were bound by the first export and are still there, so a second one succeeds,
    // now under the file name given.
    ProgramRun other = grabtool(r.dir, {"export", "GENBBS", "out.rep"});
    EXPECT_EQ(other.status, 0);
    EXPECT_TRUE(r.dir.exists("out.rep"));
}

TEST(QwkExport, RefusalsWriteNothing) {
    struct Refusal {
        std::string name;
        std::function<void(ReplyDir&)> setUp;
        std::string message;
    };
    for (const Refusal& c : std::vector<Refusal>{
             {"no reply packets", [](ReplyDir&) {}, "no reply to GENBBS waits here: nothing to export."},
             {"an unknown conference",
              [](ReplyDir& r) {
                  // The good reply comes first to show that one bad reply stops the whole export.
                  r.reply(1, "MAIN", "ALL", "ok", 0, "x\n");
                  r.reply(2, "NOWHERE", "ALL", "lost", 0, "x\n");
              },
              "GEN2.zid: the conference \"NOWHERE\" is not in the packet"},
             {"an ambiguous conference",
              [](ReplyDir& r) { r.reply(1, "CHAT", "ALL", "x", 0, "x\n"); },
              "GEN1.zid: the conference \"CHAT\" could be any of 20 Chat Lounge, 21 Chat Room"},
             {"a header without its text",
              [](ReplyDir& r) {
                  r.reply(1, "MAIN", "ALL", "x", 0, "x\n");
                  std::remove(r.dir.file("GEN1.zms").c_str());
              },
              "GEN1.zid: its text GEN1.zms cannot be read"},
             {"a reply of another board's prefix",
              [](ReplyDir& r) {
                  r.reply(1, "MAIN", "ALL", "x", 0, "x\n");
                  // An empty file is enough: the name alone makes GENERAL a second board that
                  // could claim GEN.
                  r.dir.write("GENERAL.hg", "");
              },
              "GEN1.zid is bound to no board, and GENBBS and GENERAL.hg could each claim the prefix GEN; bind each "
              "to its board (grabtool bind GENBBS GEN1.zid) or move it away. Nothing written."},
             {"a text that is a link",
              [](ReplyDir& r) {
                  r.reply(1, "MAIN", "ALL", "x", 0, "x\n");
                  // The link's target exists and can be read, so the refusal is for the link
                  // itself and not for a missing text.
                  r.dir.write("elsewhere", "secret\n");
                  std::remove(r.dir.file("GEN1.zms").c_str());
                  ASSERT_EQ(::symlink("elsewhere", r.dir.file("GEN1.zms").c_str()), 0);
              },
              "GEN1.zid: its text GEN1.zms is a link or no regular file; it is not exported"},
             {"a text larger than a REP takes",
              [](ReplyDir& r) {
                  r.reply(1, "MAIN", "ALL", "x", 0, "x\n");
                  // One byte over the limit of 64 * 1024 * 1024; truncate extends the file without
                  // the test having to write that much.
                  ASSERT_EQ(::truncate(r.dir.file("GEN1.zms").c_str(), (64 << 20) + 1), 0);
              },
              "GEN1.zid: its text GEN1.zms is larger than the 64 MiB a REP takes of a text; it is not exported"},
             {"a short header", [](ReplyDir& r) { r.dir.write("GEN4.zid", "short"); },
              "GEN4.zid: 5 bytes, too short for a reply header"},
             {"no map",
              [](ReplyDir& r) {
                  r.reply(1, "MAIN", "ALL", "x", 0, "x\n");
                  std::remove(r.dir.file("GENBBS.qwkmap").c_str());
              },
              "GENBBS.qwkmap: cannot be read"},
         }) {
        SCOPED_TRACE(c.name);
        ReplyDir r;
        // An earlier REP, so that its removal can be seen after each refusal.
        r.dir.write("GENBBS.REP", "old");
        ReplyDir& ref = r;
        c.setUp(ref);
        WorkingDir inside(r.dir.path());
        std::string error;
        try {
            // exportReplies gets no directory, so it runs with the scratch directory as the
            // working one. If it throws nothing, error stays empty and the search for the message
            // fails.
            qwk::exportReplies("GENBBS", "");
        } catch (const QwkError& e) {
            error = e.what();
        }
        inside.leave();
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // The REP that stood there held other replies than those to send:
        // it goes (but for want of a map, which names the REP).
        const bool noMap = !r.dir.exists("GENBBS.qwkmap");
        EXPECT_EQ(r.dir.exists("GENBBS.REP"), noMap);
        EXPECT_EQ(error.find("GENBBS.REP removed") != std::string::npos, !noMap) << error;
        // The program must refuse the same state too, with status 1 and nothing on its standard
        // output.
        ProgramRun run = grabtool(r.dir, {"export", "GENBBS"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace novu::test
