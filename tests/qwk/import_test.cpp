// `grabtool import`: a table of packets with the quirks of packets in the
// wild, each checked field by field in `grabtool dump` of the grab file.
#include <gtest/gtest.h>

#include <functional>

#include "qwk_test_support.h"

namespace novu::test {
namespace {

struct Check {
    int record;         // -1: the whole file
    std::string field;  // a dump field, "Body" (lines joined by '|'), "Records"
    std::string value;
};

struct ImportCase {
    std::string name;
    std::function<Members()> members;
    std::vector<Check> checks;
    std::string problems = "No problems.";
    std::string grabName = "GENBBS";
    bool directory = false;  // the members as files of a directory
};

QwkTestMessage example() {
    QwkTestMessage m;
    m.number = "1234";
    m.to = "ALL";
    m.from = "SYSOP";
    m.subject = "Hello world";
    m.reference = "1200";
    m.conference = 7;
    m.text = qwkLines({"Hello, this is line one.", "Second line."});
    return m;
}

Members plain(const std::vector<QwkTestMessage>& messages, const QwkTestControl& control = {}) {
    return {{"CONTROL.DAT", controlDat(control)}, {"MESSAGES.DAT", messagesDat(messages)}};
}

QwkTestMessage numbered(const std::string& number, const std::string& reference = "", uint16_t conference = 0) {
    QwkTestMessage m;
    m.number = number;
    m.reference = reference;
    m.conference = conference;
    m.subject = "Message " + number;
    m.text = qwkLines({"text of " + number});
    return m;
}

std::vector<ImportCase> cases() {
    std::vector<ImportCase> t;
    t.push_back({"the worked example of the format", [] { return plain({example()}); },
                 {{-1, "Records", "1"},
                  {0, "Conference", "Programming"},
                  {0, "Conference-Number", "7"},
                  {0, "Number", "1234"},
                  {0, "Flags", "none"},
                  {0, "From", "SYSOP"},
                  {0, "To", "ALL"},
                  {0, "Subject", "Hello world"},
                  {0, "Date", "2024-03-15 13:45"},
                  {0, "Reply-To", "1200"},  // not in the packet: kept
                  {0, "First-Reply", "0"},
                  {0, "Lines", "2"},
                  {0, "Body", "Hello, this is line one.|Second line."}}});
    t.push_back({"NUL-padded fields with garbage after the NUL",
                 [] {
                     QwkTestMessage m = example();
                     m.fieldPad = '\0';
                     m.textPad = '\0';
                     m.to = std::string("ALL\0junk", 8);
                     m.subject = std::string("Hi\0\x01\x02", 5);
                     return plain({m});
                 },
                 {{0, "Number", "1234"}, {0, "To", "ALL"}, {0, "Subject", "Hi"}, {0, "From", "SYSOP"},
                  {0, "Reply-To", "1200"}, {0, "Body", "Hello, this is line one.|Second line."}}});
    t.push_back({"fields filled to their last byte",
                 [] {
                     QwkTestMessage m = example();
                     m.number = "9999999";
                     m.date = "12-31-99";
                     m.time = "23:59";
                     m.subject = std::string(25, 'S');
                     m.reference = "99999998";
                     return plain({m});
                 },
                 {{0, "Number", "1"},  // beyond 16 bits: renumbered
                  {0, "Date", "1999-12-31 23:59"},
                  {0, "Subject", std::string(25, 'S')},
                  {0, "Reply-To", "0"}}});
    t.push_back({"LF, CR LF, CR and 0xE3 line ends, a last line without one",
                 [] {
                     QwkTestMessage m = example();
                     m.text = "one\ntwo\r\nthree\rfour\r\xE3\xE3six";
                     return plain({m});
                 },
                 {{0, "Lines", "6"}, {0, "Body", "one|two|three|four||six"}}});
    t.push_back({"four-digit, three-digit and windowed years",
                 [] {
                     QwkTestMessage a = numbered("1"), b = numbered("2"), c = numbered("3"), d = numbered("4");
                     a.date = "1-5-2024";
                     b.date = "3/15/100";
                     b.time = "7:05";
                     c.date = "03.15.70";
                     d.date = "03-15-69";
                     return plain({a, b, c, d});
                 },
                 {{0, "Date", "2024-01-05 13:45"},
                  {1, "Date", "2000-03-15 07:05"},
                  {2, "Date", "1970-03-15 13:45"},
                  {3, "Date", "2069-03-15 13:45"}}});
    t.push_back({"a garbage date takes the packet's date",
                 [] {
                     QwkTestMessage m = example();
                     m.date = "xx-yy-zz";
                     return plain({m});
                 },
                 {{0, "Date", "2024-03-15 14:05"}},
                 "1 problem: unreadable date (1)."});
    t.push_back({"a conference count that disagrees, a conference not listed",
                 [] {
                     QwkTestControl control;
                     control.countLine = "5";
                     QwkTestMessage m = example();
                     m.conference = 99;
                     return plain({m, numbered("2", "", 7)}, control);
                 },
                 {{0, "Conference", "Conference 99"}, {0, "Conference-Number", "99"}, {1, "Conference", "Programming"}},
                 "2 problems: conference count in CONTROL.DAT disagrees with the list (1), conference not listed in "
                 "CONTROL.DAT (1)."});
    t.push_back({"a 300-byte word, wrapped at column 79, and texts of nothing",
                 [] {
                     QwkTestMessage a = numbered("1"), b = numbered("2"), c = numbered("3"), d = numbered("4");
                     a.text = qwkLines({std::string(300, 'x'), "after"});
                     b.text = "";  // a header block alone (count 1)
                     c.text = "      ";
                     d.text = std::string(1, kE3);
                     return plain({a, b, c, d});
                 },
                 {{0, "Lines", "5"},
                  {0, "Body", std::string(79, 'x') + "|" + std::string(79, 'x') + "|" + std::string(79, 'x') + "|" +
                                  std::string(63, 'x') + "|after"},
                  {1, "Lines", "0"},
                  {2, "Lines", "0"},
                  {3, "Lines", "0"}}});
    t.push_back({"QWKE kludges give the long fields and leave the text",
                 [] {
                     QwkTestMessage m = example();
                     m.to = "Somebody With A Very Long";
                     m.text = "To: Somebody With A Very Long Name Indeed\xE3"
                              "from:   Another Long Sender Name Here\xE3"
                              "Subject: A subject that is longer than twenty-five\xE3\xE3"
                              "Body starts here.\xE3";
                     Members members = plain({m});
                     members.push_back({"TOREADER.EXT", "AREA 7 a\r\n"});
                     return members;
                 },
                 {{0, "To", "Somebody With A Very Long Name"},
                  {0, "From", "Another Long Sender Name Here"},
                  {0, "Subject", "A subject that is longer than twenty-fiv"},
                  {0, "Body", "Body starts here."}}});
    t.push_back({"without TOREADER.EXT a first line To: is text",
                 [] {
                     QwkTestMessage m = example();
                     m.text = "To: user@example.org\xE3Subject: not at the top\xE3Text\xE3";
                     return plain({m});
                 },
                 {{0, "To", "ALL"},
                  {0, "Subject", "Hello world"},
                  {0, "Body", "To: user@example.org|Subject: not at the top|Text"}}});
    t.push_back({"Subject: and @-kludges are taken in any packet",
                 [] {
                     QwkTestMessage m = example();
                     m.text = "@MSGID: <1@EXAMPLE>\xE3SUBJECT: Longer than the field allows it\xE3Text\xE3";
                     return plain({m});
                 },
                 {{0, "Subject", "Longer than the field allows it"}, {0, "Body", "Text"}}});
    t.push_back({"HEADERS.DAT with UTF-8 fields and body, kept as they are",
                 [] {
                     QwkTestMessage a = example();
                     a.date = "01-01-99";  // WhenWritten goes first
                     a.from = "J\xC3\xB6rg";
                     a.to = "Ren\xC3\xA9";
                     a.text = "Gr\xC3\xBC\xC3\x9F" "e\n\xE3\x81\x81 kana \xE2\x82\xAC\nlast\n";
                     QwkTestMessage b = numbered("2", "", 7);
                     b.from = std::string(22, 'a') + "\xC3\xBC\xC3\xBC";  // cut inside the second
                     Members members = plain({a, b});
                     members.push_back({"HEADERS.DAT",
                                        "[80]\r\nUtf8 = true\r\nFormat = flowed\r\nSender: J\xC3\xB6rg M\xC3\xBCller\r\n"
                                        "Subject: Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln und Umgebung, lange Zeile\r\n"
                                        "WhenWritten:  20240315134500-0500  412c\r\n\r\n"
                                        "[180]\nUTF8: true\n"});
                     return members;
                 },
                 {{0, "Flags", "utf8"},
                  {0, "From", "J\\xc3\\xb6rg M\\xc3\\xbcller"},
                  {0, "To", "Ren\\xc3\\xa9"},
                  {0, "Subject", "Gr\\xc3\\xbc\\xc3\\x9f" "e aus K\\xc3\\xb6ln und Umgebung, lange Ze"},  // 40 bytes
                  {0, "Body", "Gr\\xc3\\xbc\\xc3\\x9f" "e|\\xe3\\x81\\x81 kana \\xe2\\x82\\xac|last"},
                  {0, "Date", "2024-03-15 18:45"},  // 13:45 at -0500, here (TZ=UTC0) 18:45
                  {1, "From", std::string(22, 'a') + "\\xc3\\xbc"}}});  // the second character cut: dropped
    t.push_back({"killed messages, votes, net-status blocks, garbage and bad counts",
                 [] {
                     QwkTestMessage killed = numbered("2"), vote = numbered("3"), zero = numbered("4"),
                                    garbage = numbered("5"), good = numbered("6"), past = numbered("7");
                     killed.active = 0xE2;
                     vote.status = 'V';
                     zero.blocks = "0";
                     zero.text = "";
                     garbage.blocks = "abc";
                     garbage.text = "";
                     past.blocks = "99";
                     std::string dat = messagesDat({numbered("1"), killed, vote});
                     dat += std::string(128, 'x');
                     dat += qwkMessageBytes(zero) + qwkMessageBytes(garbage) + qwkMessageBytes(good);
                     dat += std::string(1, '\0') + std::string(127, '\x01');
                     dat += qwkMessageBytes(past);
                     return Members{{"CONTROL.DAT", controlDat({})}, {"MESSAGES.DAT", dat}};
                 },
                 {{-1, "Records", "3"}, {0, "Number", "1"}, {1, "Number", "6"}, {2, "Number", "7"},
                  {2, "Body", "text of 7"}},
                 "4 problems: block that is no message header (1), block count 0 or unreadable (2), block count "
                 "past the end of MESSAGES.DAT (1)."});
    t.push_back({"a count running into the next header of HEADERS.DAT",
                 [] {
                     QwkTestMessage a = numbered("1"), b = numbered("2");
                     a.blocks = "9";
                     Members members = plain({a, b});
                     members.push_back({"HEADERS.DAT", "[80]\n\n[180]\nSubject: Second\n"});
                     return members;
                 },
                 {{-1, "Records", "2"}, {0, "Body", "text of 1"}, {1, "Subject", "Second"}},
                 "1 problem: block count running into the next message (1)."});
    t.push_back({"a partial block at the end belongs to the last message",
                 [] {
                     QwkTestMessage a = numbered("1");
                     a.blocks = "3";
                     std::string dat = messagesDat({a}) + "more text\xE3";
                     return Members{{"CONTROL.DAT", controlDat({})}, {"MESSAGES.DAT", dat}};
                 },
                 // The blank padding of the last whole block stands inside the
                 // text: 118 blanks, no word before them to break after.
                 {{0, "Body", "text of 1|" + std::string(79, ' ') + "|" + std::string(39, ' ') + "more text"}},
                 "1 problem: partial block at the end of MESSAGES.DAT (1)."});
    t.push_back({"replies before their messages, renumbered past 16 bits",
                 [] {
                     return plain({numbered("5", "70000", 7), numbered("6", "5", 7), numbered("70000", "", 7),
                                   numbered("8", "123456", 7)});
                 },
                 {{0, "Subject", "Message 70000"}, {0, "Number", "1"}, {0, "Reply-To", "0"}, {0, "First-Reply", "2"},
                  {1, "Subject", "Message 5"}, {1, "Number", "2"}, {1, "Reply-To", "1"}, {1, "First-Reply", "3"},
                  {2, "Subject", "Message 6"}, {2, "Number", "3"}, {2, "Reply-To", "2"},
                  {3, "Subject", "Message 8"}, {3, "Number", "4"}, {3, "Reply-To", "0"}}});
    t.push_back({"threads within conferences in the order they first appear",
                 [] {
                     return plain({numbered("10", "", 7), numbered("20", "", 0), numbered("12", "10", 7),
                                   numbered("11", "10", 7), numbered("13", "999", 7), numbered("14", "11", 7)});
                 },
                 {{0, "Number", "10"}, {0, "First-Reply", "12"}, {0, "Next-Reply", "0"},
                  {1, "Number", "12"}, {1, "Reply-To", "10"}, {1, "Next-Reply", "11"},
                  {2, "Number", "11"}, {2, "Reply-To", "10"}, {2, "First-Reply", "14"},
                  {3, "Number", "14"}, {3, "Reply-To", "11"},
                  {4, "Number", "13"}, {4, "Reply-To", "999"},
                  {5, "Number", "20"}, {5, "Conference", "Main Board"}}});
    t.push_back({"references in a loop still give every message",
                 [] { return plain({numbered("1", "2"), numbered("2", "1")}); },
                 {{-1, "Records", "2"}, {0, "Number", "1"}, {0, "Reply-To", "2"}, {1, "Number", "2"}}});
    t.push_back({"the one-byte conference of old packets",
                 [] {
                     QwkTestMessage m = example();
                     m.conferenceHigh = 0x20;
                     return plain({m});
                 },
                 {{0, "Conference", "Programming"}, {0, "Conference-Number", "7"}}});
    t.push_back({"status bytes: private, read, comments to the sysop",
                 [] {
                     QwkTestMessage a = numbered("1"), b = numbered("2"), c = numbered("3"), d = numbered("4"),
                                    e = numbered("5");
                     a.status = '*';
                     b.status = '+';
                     c.status = '-';
                     d.status = '`';
                     e.status = '%';
                     return plain({a, b, c, d, e});
                 },
                 {{0, "Flags", "private"}, {1, "Flags", "private"}, {2, "Flags", "read"}, {3, "Flags", "private read"},
                  {4, "Flags", "none"}}});
    t.push_back({"no CONTROL.DAT: the file name names the grab file",
                 [] { return Members{{"MESSAGES.DAT", messagesDat({example()})}}; },
                 {{0, "Conference", "Conference 7"}, {0, "Body", "Hello, this is line one.|Second line."}},
                 "2 problems: CONTROL.DAT missing (1), conference not listed in CONTROL.DAT (1).", "PACKET"});
    t.push_back({"LF-only CONTROL.DAT, four-digit conferences, UTF-8 and shared first words",
                 [] {
                     QwkTestControl control;
                     control.lineEnd = "  \n";
                     control.conferences = {{1001, "Caf\xC3\xA9 Ecke"}, {2003, "Main Board"}, {2004, "Main Chat"},
                                            {5, "2024 Plans"}};
                     return plain({numbered("1", "", 1001), numbered("2", "", 2003), numbered("3", "", 2004),
                                   numbered("4", "", 5)},
                                  control);
                 },
                 {{0, "Conference", "Caf\\x82 Ecke"}, {0, "Conference-Number", "1001"},
                  {1, "Conference", "2003 Main Board"}, {2, "Conference", "2004 Main Chat"},
                  {3, "Conference", "5 2024 Plans"}}});
    t.push_back({"a directory of unpacked files with lower-case names",
                 [] {
                     return Members{{"control.dat", controlDat({})}, {"Messages.Dat", messagesDat({example()})}};
                 },
                 {{0, "Number", "1234"}, {0, "Conference", "Programming"}}, "No problems.", "GENBBS", true});
    return t;
}

TEST(QwkImport, TableOfPackets) {
    for (const ImportCase& c : cases()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("novu-qwk");
        std::string packet = "packet.qwk";
        if (c.directory) {
            packet = "unpacked.qwk";
            ASSERT_EQ(::mkdir(dir.file(packet).c_str(), 0755), 0);
            for (const auto& [name, bytes] : c.members()) dir.write(packet + "/" + name, bytes);
        } else {
            dir.write(packet, archiveOf(c.members()));
        }
        RunOptions inUtc;
        inUtc.env = {"TZ=UTC0"};
        ProgramRun run = runProgram(GRABTOOL_EXE, {"import", packet}, dir.path(), "", inUtc);
        ASSERT_EQ(run.status, 0) << run.out;
        std::size_t lineEnd = run.out.find('\n');
        ASSERT_NE(lineEnd, std::string::npos);
        // The problems line (the archive's follows it).
        EXPECT_EQ(run.out.substr(lineEnd + 1, run.out.find('\n', lineEnd + 1) - lineEnd), c.problems + "\n");
        ASSERT_TRUE(dir.exists(c.grabName + ".hg")) << run.out;
        EXPECT_TRUE(dir.exists(c.grabName + ".qwkmap"));
        std::vector<DumpRecord> records = dumpGrab(dir, c.grabName);
        for (const Check& check : c.checks) {
            SCOPED_TRACE(check.field + " of record " + std::to_string(check.record));
            if (check.record < 0) {
                EXPECT_EQ(std::to_string(records.size()), check.value);
                continue;
            }
            ASSERT_LT(static_cast<std::size_t>(check.record), records.size());
            const DumpRecord& r = records[static_cast<std::size_t>(check.record)];
            if (check.field == "Body") {
                EXPECT_EQ(r.joinedBody(), check.value);
            } else {
                ASSERT_EQ(r.fields.count(check.field), 1u);
                EXPECT_EQ(r.fields.at(check.field), check.value);
            }
        }
    }
}

TEST(QwkImport, TestPacketsAreTheFormatsBytes) {
    // The header block of the worked example, as the format's reference
    // shows it byte for byte.
    const std::string expected =
        std::string(" 1234   03-15-2413:45ALL") + std::string(22, ' ') + "SYSOP" + std::string(20, ' ') +
        "Hello world" + std::string(14, ' ') + std::string(12, ' ') + "1200    2     " + std::string("\xE1\x07\x00   ", 6);
    QwkTestMessage m = example();
    std::string block = qwkHeaderBlock(m);
    block[125] = ' ';
    block[126] = ' ';
    ASSERT_EQ(expected.size(), 128u);
    EXPECT_EQ(block, expected);
}

TEST(QwkImport, SummaryMapAndReadMarks) {
    ScratchDir dir("novu-qwk");
    QwkTestMessage priv = numbered("70000", "", 7);
    priv.status = '*';
    QwkTestMessage killed = numbered("3");
    killed.active = 0xE2;
    dir.write("GENBBS.QWK", archiveOf(plain({priv, numbered("5", "70000", 7), killed})));
    dir.write("MINE.rdx", std::string(3, '\x01'));
    ProgramRun run = grabtool(dir, {"import", "GENBBS.QWK", "MINE"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "GENBBS.QWK: 2 messages in 2 conferences written to MINE.hg (map MINE.qwkmap), 1 deleted or vote "
              "record left out, renumbered; the previous files kept as MINE.old.rdx.\nNo problems.\n"
              "GENBBS.QWK: 2 messages archived, 2 of them new.\n");
    EXPECT_FALSE(dir.exists("MINE.rdx"));
    EXPECT_EQ(dir.read("MINE.old.rdx"), std::string(3, '\x01'));
    std::string map = dir.read("MINE.qwkmap");
    EXPECT_EQ(map.substr(0, 14), "novu-qwkmap 1\n");
    EXPECT_NE(map.find("\nbbs GENBBS\nuser SAMPLE USER\nqwke 0\n"), std::string::npos) << map;
    EXPECT_NE(map.find("\nconference 0 0 Main Board\nconference 7 7 Programming\n"), std::string::npos);
    EXPECT_NE(map.find("\nmessage 7 1 70000 1\nmessage 7 2 5 0\n"), std::string::npos) << map;
    ProgramRun dump = grabtool(dir, {"dump", "MINE.qwkmap"});
    EXPECT_NE(dump.out.find("message 7 1 70000 1\n"), std::string::npos);
}

TEST(QwkImport, NothingReadableWritesNothing) {
    struct Bad {
        std::string name;
        std::string bytes;
    };
    std::vector<Bad> bad = {
        {"not an archive", "This is no archive, only text.\n"},
        {"an empty file", ""},
        {"garbage and no CONTROL.DAT", archiveOf({{"MESSAGES.DAT", std::string(128, ' ') + std::string(512, 'x')}})},
        {"no QWK members at all", archiveOf({{"README.TXT", "hello"}})},
        {"an ARJ archive", std::string("\x60\xEA", 2) + std::string(100, '\0')},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        ScratchDir dir("novu-qwk");
        dir.write("GENBBS.QWK", b.bytes);
        dir.write("GENBBS.rdx", "\x01");
        ProgramRun run = grabtool(dir, {"import", "GENBBS.QWK"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"GENBBS.QWK", "GENBBS.rdx"}));
    }
}

TEST(QwkImport, DamagedArchiveKeepsWhatCanBeRead) {
    // Texts that do not pack, so that the damage falls inside MESSAGES.DAT.
    std::vector<QwkTestMessage> messages;
    uint32_t state = 7;
    for (int k = 1; k <= 40; ++k) {
        QwkTestMessage m = numbered(std::to_string(k));
        std::string text;
        for (int i = 0; i < 1500; ++i) text += static_cast<char>('a' + ((state = state * 1103515245u + 12345u) >> 16) % 26);
        m.text = qwkLines({text});
        messages.push_back(m);
    }
    std::string zip = archiveOf({{"CONTROL.DAT", controlDat({})}, {"MESSAGES.DAT", messagesDat(messages)}});
    // Bytes overwritten in the middle of MESSAGES.DAT: the messages before
    // them are read, and the damage counted.
    std::string damaged = zip;
    for (std::size_t i = zip.size() / 2; i < zip.size() / 2 + 64; ++i) damaged[i] = '\xFF';
    ScratchDir dir("novu-qwk");
    dir.write("GENBBS.QWK", damaged);
    ProgramRun run = grabtool(dir, {"import", "GENBBS.QWK"});
    ASSERT_EQ(run.status, 0);
    std::size_t read = dumpGrab(dir, "GENBBS").size();
    EXPECT_GE(read, 10u) << run.out;
    EXPECT_LE(read, 40u) << run.out;
    EXPECT_NE(run.out.find("damaged archive, read as far as it goes (1)"), std::string::npos) << run.out;
    // Cut short, the archive has no directory: refused, nothing written.
    ScratchDir cut("novu-qwk");
    cut.write("GENBBS.QWK", zip.substr(0, zip.size() - 30));
    run = grabtool(cut, {"import", "GENBBS.QWK"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(cut.names(), std::vector<std::string>{"GENBBS.QWK"});
}

TEST(QwkImport, PacketWithoutMessagesGivesAnEmptyGrabFile) {
    ScratchDir dir("novu-qwk");
    dir.write("GENBBS.QWK", archiveOf({{"CONTROL.DAT", controlDat({})}}));
    ProgramRun run = grabtool(dir, {"import", "GENBBS.QWK"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "GENBBS.QWK: 0 messages in 2 conferences written to GENBBS.hg (map GENBBS.qwkmap).\n"
                       "No problems.\nGENBBS.QWK: 0 messages archived, 0 of them new.\n");
    EXPECT_EQ(dir.read("GENBBS.hg"), "");
}

}  // namespace
}  // namespace novu::test
