// What was typed, as the board takes it: a packet that carried HEADERS.DAT
// gets it back with the long fields whole, a QWKE packet kludge lines, a
// plain one the fields cut to 25, and the listings (the export's, and the
// one after the farewell) say what was sent and what was cut.
#include <gtest/gtest.h>

#include "reply_cycle.h"

namespace novu::test {
namespace {

TEST(ReplyForms, LongFieldsGoAsTheBoardTakesThem) {
    const std::string to = "SOMEBODY WITH A LONG NAME X";       // 27 characters
    const std::string subject = "A subject of thirty characters";  // 30
    const std::string user = "SAMPLE USER WITH A LONG NAME";      // 28
    struct Form {
        std::string name;
        Members more;  // what the packet holds besides CONTROL.DAT and MESSAGES.DAT
        std::string listed;
        std::vector<std::string> lines;
        HeadersSections headers;
    };
    for (const Form& f : std::vector<Form>{
             {"HEADERS.DAT",
              {{"HEADERS.DAT", "[80]\r\nSender: SYSOP\r\n\r\n"}},
              "GEN1.zid: conference 7 Programming, to " + to + ", \"" + subject + "\"",
              {"line A"},
              {{0x80, {{"To", to}, {"Subject", subject}, {"Sender", user}}}}},
             {"QWKE",
              {{"TOREADER.EXT", "ALIAS SAMPLE\r\n"}},
              "GEN1.zid: conference 7 Programming, to " + to + ", \"" + subject +
                  "\" (from cut to the board's 25 characters)",
              {"To: " + to, "Subject: " + subject, "", "line A"},
              {}},
             {"plain",
              {},
              "GEN1.zid: conference 7 Programming, to SOMEBODY WITH A LONG NAME, \"A subject of thirty chara\" (to, "
              "from and subject cut to the board's 25 characters)",
              {"line A"},
              {}},
         }) {
        SCOPED_TRACE(f.name);
        Cycle c(user);
        c.arrive("GENBBS.QWK", qwkPacket({}, firstMessages(), f.more));
        ProgramRun run = runProgram(NOVU_EXE, {"GENBBS.QWK"}, c.dir.path(),
                                    "a7\r" + to + "\r" + subject + "\r\r" + kQuit);
        ASSERT_EQ(run.status, 1) << run.out;
        // After the farewell: the reply as it was sent.
        const std::string listing = f.listed + "\n1 reply written to GENBBS.REP.\n";
        ASSERT_GE(run.out.size(), listing.size());
        EXPECT_EQ(run.out.substr(run.out.size() - listing.size()), listing);
        ProgramRun exported = c.tool({"export", "GENBBS"});
        EXPECT_EQ(exported.out, listing);

        std::map<std::string, std::string> members = repMembers(c.dir.read("GENBBS.REP"));
        std::vector<RepBlock> rep = repBlocks(members["GENBBS.MSG"]);
        ASSERT_EQ(rep.size(), 1u);
        EXPECT_EQ(rep[0].to, to.substr(0, 25));
        EXPECT_EQ(rep[0].from, user.substr(0, 25));
        EXPECT_EQ(rep[0].subject, subject.substr(0, 25));
        EXPECT_EQ(rep[0].number, "7");
        EXPECT_EQ(rep[0].lines, f.lines);
        EXPECT_EQ(members.count("HEADERS.DAT"), f.headers.empty() ? 0u : 1u);
        EXPECT_EQ(parseHeadersDat(members["HEADERS.DAT"]), f.headers);
    }
}

}  // namespace
}  // namespace novu::test
