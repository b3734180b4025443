// Replies to a board that sent UTF-8: sent as written, in UTF-8, with
// "Utf8 = true" in HEADERS.DAT (or a CHRS kludge), LF line ends and the
// parent's Message-ID; a code page board's replies as they always were.
#include <gtest/gtest.h>

#include "qwk/rep_writer.h"
#include "reply_cycle.h"

namespace novu::test {
namespace {

const std::string kThanks = "Dziękuję — あ";  // あ is E3 81 82: no line end here

qwk::RepMessage utf8Reply() {
    qwk::RepMessage r;
    r.conference = 7;
    r.utf8 = true;
    r.to = "Paweł Żółtowski-Gęślań";      // 29 bytes: the header's 25 end between characters
    r.from = "SAMPLE USER";
    r.subject = "Re: Oh Zażółć gęślą jaźń";  // 33 bytes: the 25th is inside "ą"
    r.reference = 101;
    r.inReplyTo = "<101@GENBBS>";
    r.date = {2024, 3, 16, 9, 30};
    r.lines = {kThanks, ""};
    return r;
}

std::string padded(const std::string& text) { return text + std::string(128 - text.size() % 128, ' '); }

TEST(Utf8Reply, RepBytesInEachForm) {
    qwk::RepMessage cp;  // a code page reply beside it goes as it always went
    cp.conference = 7;
    cp.to = "SYSOP";
    cp.from = "SAMPLE USER";
    cp.subject = "Gr\x81\xE1" "e";
    cp.date = {2024, 3, 16, 9, 30};
    cp.lines = {"Gr\x81\xE1" "e"};
    struct Form {
        qwk::RepForm form;
        std::string text;     // the UTF-8 reply's text, before the padding
        std::string headers;  // HEADERS.DAT
    };
    const std::string chrs = "\x01" "CHRS: UTF-8 4\n";
    for (const Form& f : std::vector<Form>{
             {qwk::RepForm::kHeaders, kThanks + "\n\n",
              "[80]\r\nUtf8 = true\r\nTo: Paweł Żółtowski-Gęślań\r\nSubject: Re: Oh Zażółć gęślą jaźń\r\n"
              "In-Reply-To: <101@GENBBS>\r\n\r\n"
              "[180]\r\nTo: SYSOP\r\nSubject: Gr\x81\xE1" "e\r\n\r\n"},
             {qwk::RepForm::kKludges,
              chrs + "To: Paweł Żółtowski-Gęślań\nSubject: Re: Oh Zażółć gęślą jaźń\n\n" + kThanks + "\n\n", ""},
             {qwk::RepForm::kPlain, chrs + kThanks + "\n\n", ""},
         }) {
        SCOPED_TRACE(static_cast<int>(f.form));
        qwk::RepFiles files = qwk::encodeRep("GENBBS", {utf8Reply(), cp}, f.form);
        const std::string& msg = files.msg;
        const std::string h = msg.substr(128, 128);
        EXPECT_EQ(h.substr(0, 21), " 7      03-16-2409:30");
        EXPECT_EQ(h.substr(21, 25), "Paweł Żółtowski-Gęś");
        EXPECT_EQ(h.substr(71, 25), "Re: Oh Zażółć gęśl ");
        EXPECT_EQ(h.substr(108, 8), "101     ");
        ASSERT_EQ(msg.size(), 3 * 128 + 256u);
        EXPECT_EQ(msg.substr(256, 128), padded(f.text));
        EXPECT_EQ(msg.substr(384 + 128), padded("Gr\x81\xE1" "e\xE3"));
        EXPECT_EQ(files.headers, f.headers);
    }
    // No text at all: one line end of its own kind.
    qwk::RepMessage empty = utf8Reply();
    empty.lines.clear();
    EXPECT_EQ(qwk::encodeRep("GENBBS", {empty}, qwk::RepForm::kHeaders).msg.substr(256), padded("\n"));
}

// A UTF-8 board: its replies and posts go as written. Under a UTF-8
// terminal the text is not turned into the code page, the binding says
// UTF-8 and names the parent's Message-ID, and the REP says UTF-8. A code
// page board's reply, written the same way, goes in the code page.
TEST(Utf8Reply, ThroughTheReaderToTheRep) {
    Cycle c;
    c.dir.write("editor.sh", "#!/bin/sh\nprintf 'Dzi\\304\\231kuj\\304\\231 \\342\\200\\224 \\343\\201\\202\\n' >> \"$1\"\n",
                0755);
    QwkTestMessage polish;
    polish.number = "101";
    polish.conference = 7;
    makeUtf8(polish, {"Paweł Żółtowski-Gęślańśki z Łodzi", "ALL", "Zażółć gęślą jaźń", "<101@GENBBS>", ""},
             {"Zażółć gęślą jaźń."});
    QwkTestMessage plain = message("102", 7, "Plain");
    ASSERT_EQ(c.import("GENBBS.QWK", qwkPacket({}, {polish, plain})).status, 0);
    QwkTestControl other;
    other.bbsId = "OTHBBS";
    QwkTestMessage cologne = message("5", 7, "Koeln");
    cologne.text = qwkLines({[] {
        std::string line = "K\x94ln";
        for (int i = 1; i < 20; ++i) line += " K\x94ln";
        return line;  // 99 bytes: wrapped at column 79
    }()});
    ASSERT_EQ(c.import("OTHBBS.QWK", qwkPacket(other, {cologne})).status, 0);

    RunOptions utf8Terminal;
    utf8Terminal.env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    // A reply to the UTF-8 message, a post ("Café" typed), a reply to the
    // code page message of the same board.
    const std::string post = "a7\rALL\rCaf\xC3\xA9\r\r";
    ProgramRun session = runProgram(NOVU_EXE, {"GENBBS"}, c.dir.path(), replyTo("101") + post + replyTo("102") + kQuit,
                                    utf8Terminal);
    ASSERT_EQ(session.status, 1) << session.out;
    ProgramRun quoted = runProgram(NOVU_EXE, {"OTHBBS"}, c.dir.path(), "5\rf\r\r\r" + kQuit, utf8Terminal);
    ASSERT_EQ(quoted.status, 1) << quoted.out;

    EXPECT_EQ(c.dir.read("GEN1.zms"), kThanks + "\n");  // as written
    const std::string gen1 = c.dir.read("GEN1.bind");
    EXPECT_NE(gen1.find("\nparent 101 7 0\nparent-id <101@GENBBS>\nutf8 1\n"), std::string::npos) << gen1;
    EXPECT_EQ(c.dir.read("OTH1.bind").find("utf8"), std::string::npos);

    ASSERT_EQ(c.tool({"export", "GENBBS"}).status, 0);
    std::map<std::string, std::string> rep = repMembers(c.dir.read("GENBBS.REP"));
    const std::string& msg = rep["GENBBS.MSG"];
    ASSERT_EQ(msg.size(), 7u * 128) << msg;
    EXPECT_EQ(msg.substr(128 + 21, 25), "Paweł Żółtowski-Gęś");
    for (std::size_t block : {2u, 4u, 6u}) EXPECT_EQ(msg.substr(block * 128, 128), padded(kThanks + "\n"));
    EXPECT_EQ(rep["HEADERS.DAT"],
              "[80]\r\nUtf8 = true\r\nTo: Paweł Żółtowski-Gęślań\r\nSubject: Zażółć gęślą jaźń\r\n"
              "In-Reply-To: <101@GENBBS>\r\n\r\n"
              "[180]\r\nUtf8 = true\r\nTo: ALL\r\nSubject: Café\r\n\r\n"
              "[280]\r\nUtf8 = true\r\nTo: SYSOP\r\nSubject: Plain\r\n\r\n");

    // The dump splits UTF-8 messages at LF and shows them as they are.
    ProgramRun dump = grabtool(c.dir, {"dump", "--utf8", "GENBBS.REP"});
    for (const std::string& part : {std::string("To: [Paweł Żółtowski-Gęś]\n"),
                                    "\n# UTF-8, lines ended by LF\n" + kThanks + "\n",
                                    std::string("\n[80]\nUtf8 = true\nTo: Paweł Żółtowski-Gęślań\n")}) {
        EXPECT_NE(dump.out.find(part), std::string::npos) << part << dump.out;
    }

    // The code page board: the quote's lines are the record's, the text
    // turned into the code page on sending.
    ASSERT_EQ(c.tool({"export", "OTHBBS"}).status, 0);
    std::vector<RepBlock> replies = c.rep("OTHBBS");
    ASSERT_EQ(replies.size(), 1u);
    std::string first = "K\x94ln";
    for (int i = 1; i < 16; ++i) first += " K\x94ln";
    EXPECT_EQ(replies[0].lines, (std::vector<std::string>{">   " + first, ">   K\x94ln K\x94ln K\x94ln K\x94ln",
                                                          "Dzi?kuj? ? ?"}));
    EXPECT_EQ(repMembers(c.dir.read("OTHBBS.REP")).count("HEADERS.DAT"), 0u);
}

}  // namespace
}  // namespace novu::test
