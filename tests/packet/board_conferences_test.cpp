// A board's conferences as the reader reads them from a grab file's map.
#include "packet/board_conferences.h"

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace novu::test {
namespace {

TEST(BoardConferences, ReadFromTheMapAsFarAsItsConferences) {
    struct Case {
        std::string name;
        std::string map;  // "" for none
        bool read;
        std::string board;
        std::vector<std::string> names;
    };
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
        if (!c.map.empty()) writeFile("G.qwkmap", c.map);
        std::optional<BoardConferences> got = readBoardConferences("G");
        ASSERT_EQ(got.has_value(), c.read);
        if (!got) continue;
        EXPECT_EQ(got->board, c.board);
        std::vector<std::string> names;
        for (const BoardConference& conference : got->list) names.push_back(conference.name);
        EXPECT_EQ(names, c.names);
    }
}

}  // namespace
}  // namespace novu::test
