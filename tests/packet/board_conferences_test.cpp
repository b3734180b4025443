// A board's conferences as the reader reads them from a grab file's map.
#include "packet/board_conferences.h"

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace novu::test {
namespace {

// Writes a map under a fixed name, reads it back through that name without its extension, and
// compares the board and the conference names. Reading ends at the message lines, so "message x"
// does no harm, whereas a bad conference line makes the whole map unread: 70000 is beyond the
// 65535 of a 16-bit number.
TEST(BoardConferences, ReadFromTheMapAsFarAsItsConferences) {
    struct Case {
        std::string name;
        std::string map;  // "" for none
        bool read;
        std::string board;
        std::vector<std::string> names;
    };
    // A sound beginning for the cases that need one. The board's name comes from the bbs line; the
    // CR LF case does without a packet line.
    const std::string head = "novu-qwkmap 1\npacket 0123456789abcdef GENBBS.QWK\nbbs GENBBS\n";
    for (const Case& c : std::vector<Case>{
             {"no map: a grab file of no board", "", false, "", {}},
             {"a map", head + "conference 0 0 Main Board\nconference 7 7 Programming\nmessage 7 1 12 0\n", true,
              "GENBBS", {"Main Board", "Programming"}},
             {"the message lines are not read", head + "conference 7 7 Programming\nmessage x\n", true, "GENBBS",
              {"Programming"}},
             {"lines ended by CR LF, the last one by nothing",
              "novu-qwkmap 1\r\nbbs EVIX\r\nconference 1001 1001 A long name  \r\nconference 2 2 Two", true, "EVIX",
              {"A long name", "Two"}},
             {"not a map", "something else\nbbs X\n", false, "", {}},
             {"a damaged conference line", head + "conference 70000 7 Big\n", false, "", {}},
         }) {
        SCOPED_TRACE(c.name);
        ScratchWorkingDir dir;
        // The first case writes no file at all, so it tests an absent map and not an empty one.
        if (!c.map.empty()) writeFile("G.qwkmap", c.map);
        std::optional<BoardConferences> got = readBoardConferences("G");
        // Must stop the case on a mismatch, since the lines below look into the value.
        ASSERT_EQ(got.has_value(), c.read);
        if (!got) continue;
        EXPECT_EQ(got->board, c.board);
        std::vector<std::string> names;
        for (const BoardConference& conference : got->list) names.push_back(conference.name);
        EXPECT_EQ(names, c.names);
    }
}

// Search results: every board among them with its conferences; a reply's
// answer checked against the board of the message it answers, a new
// message's against all of them, naming a conference of exactly one.
TEST(BoardConferences, ResultsNameTheirBoardsAndAnAnswerPicksOne) {
    ScratchWorkingDir dir;
    // In a conference line the first number is the conference among the results, then come the
    // board, its own number and the name. Lines with 0 in front add conferences of a board that
    // are not numbered among the results.
    writeFile("R.resultmap", "novu-resultmap 1\nquery x\ngrab 0123456789abcdef\nboard SOUTH 0 SAMPLE USER\n"
                             "conference 1 SOUTH 3 Travel\nconference 2 NORTH 7 Programming\n"
                             "conference 0 SOUTH 0 Main Board\nconference 0 SOUTH 9 Sales\n"
                             "conference 0 NORTH 0 Main Board\nmessage 1 1 300101 0 0123456789abcdef\n");
    ASSERT_TRUE(holdsSearchResults("R"));
    // Reduces a board to its name and the number of its conferences, "SOUTH 3", so that lists can
    // be compared at a glance.
    auto boardsOf = [](const std::vector<BoardConferences>& boards) {
        std::vector<std::string> ids;
        for (const BoardConferences& b : boards) ids.push_back(b.board + " " + std::to_string(b.list.size()));
        return ids;
    };
    EXPECT_EQ(boardsOf(boardsForAnswer("R", std::nullopt)), (std::vector<std::string>{"SOUTH 3", "NORTH 2"}));
    // Result conference 2 belongs to NORTH, and the answer may go to either of NORTH's
    // conferences, not just to Programming.
    EXPECT_EQ(boardsOf(boardsForAnswer("R", 2)), std::vector<std::string>{"NORTH 2"});
    EXPECT_TRUE(boardsForAnswer("R", 5).empty());  // a message of no board's packet

    // Held in a named vector for the whole loop, because a choice gives its boards as pointers,
    // which are good only while the boards live.
    const std::vector<BoardConferences> boards = boardsForAnswer("R", std::nullopt);
    struct Case {
        std::string answer;
        ConferenceChoice::Kind kind;
        std::string taken;  // "BOARD number", or the boards of kSeveral
    };
    // Names match without regard to case and by their beginning: "MAIN" finds "Main Board" on both
    // boards. Numbers are the board's own, so "7" finds Programming on NORTH although it is 2
    // among the results.
    for (const Case& c : std::vector<Case>{{"SALES", ConferenceChoice::kOne, "SOUTH 9"},
                                           {"7", ConferenceChoice::kOne, "NORTH 7"},
                                           {"MAIN", ConferenceChoice::kSeveral, "SOUTH NORTH"},
                                           {"0", ConferenceChoice::kSeveral, "SOUTH NORTH"},
                                           {"NOWHERE", ConferenceChoice::kNone, ""}}) {
        SCOPED_TRACE(c.answer);
        BoardChoice choice = chooseBoardConference(boards, c.answer);
        EXPECT_EQ(choice.kind, c.kind);
        std::string taken;
        // The single board and conference are followed just for kOne; the other kinds have none to
        // point to.
        if (choice.kind == ConferenceChoice::kOne) {
            taken = choice.board->board + " " + std::to_string(choice.conference->boardNumber);
        }
        // Adds the candidate boards in their order. For kOne the list must be empty, or its names
        // would be appended to "SOUTH 9" and the comparison would fail.
        for (const BoardConferences* b : choice.boards) taken += (taken.empty() ? "" : " ") + b->board;
        EXPECT_EQ(taken, c.taken);
    }

    // A board's packet imported under the name since: its map holds.
    writeFile("R.qwkmap", "novu-qwkmap 1\nbbs GENBBS\nconference 7 7 Programming\n");
    // The result map is still in the directory; the packet's map takes precedence over it. The
    // number 2 then no longer selects anything: GENBBS is returned though it has just conference
    // 7.
    EXPECT_FALSE(holdsSearchResults("R"));
    EXPECT_EQ(boardsOf(boardsForAnswer("R", 2)), std::vector<std::string>{"GENBBS 1"});
}

}  // namespace
}  // namespace novu::test
