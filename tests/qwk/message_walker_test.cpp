// Walking MESSAGES.DAT as it is unpacked: fed in pieces of any size, the
// walker finds the messages and problems it finds in the whole.
#include <gtest/gtest.h>

#include "qwk/qwk_message.h"
#include "support/qwk_packet.h"

namespace novu::test {
namespace {

struct Walk {
    std::vector<std::pair<uint64_t, std::string>> messages;
    std::string problems;
};

Walk walkInPieces(const std::string& data, std::size_t piece, const std::vector<uint64_t>& known) {
    Walk walk;
    qwk::Problems problems;
    qwk::MessageWalker walker(known, problems, [&walk](uint64_t offset, std::string_view message) {
        walk.messages.emplace_back(offset, std::string(message));
    });
    for (std::size_t at = 0; at < data.size(); at += piece) {
        walker.feed(data.data() + at, std::min(piece, data.size() - at));
    }
    walker.finish();
    walk.problems = problems.summary();
    return walk;
}

TEST(QwkMessageWalker, PiecesOfAnySizeFindTheSame) {
    QwkTestMessage a, b, c, past;
    a.text = qwkLines({"first", std::string(300, 'a')});
    b.number = "2";
    b.blocks = "0";
    c.number = "3";
    c.blocks = "9";  // runs into the header HEADERS.DAT knows
    c.text = qwkLines({"third"});
    past.number = "4";
    past.blocks = "40";
    std::string data = messagesDat({a, b});
    uint64_t cAt = data.size();
    data += qwkMessageBytes(c) + std::string(128, 'x');
    uint64_t next = data.size();
    data += qwkMessageBytes(past) + "tail";
    const std::vector<uint64_t> known = {cAt, next};

    Walk whole = walkInPieces(data, data.size(), known);
    ASSERT_EQ(whole.messages.size(), 3u);  // b's header passed over
    EXPECT_EQ(whole.messages[0].first, 128u);
    EXPECT_EQ(whole.messages[0].second.size(), 128u * 4);
    EXPECT_EQ(whole.messages[1].first, cAt);
    EXPECT_EQ(whole.messages[1].second.size(), next - cAt);
    EXPECT_EQ(whole.messages[2].first, next);
    EXPECT_EQ(whole.messages[2].second.size(), data.size() - next);
    EXPECT_EQ(whole.problems, "3 problems: block count 0 or unreadable (1), block count running into the next "
                              "message (1), block count past the end of MESSAGES.DAT (1)");
    for (std::size_t piece : {1u, 2u, 7u, 127u, 128u, 129u, 1000u, 4096u}) {
        SCOPED_TRACE(piece);
        Walk w = walkInPieces(data, piece, known);
        EXPECT_EQ(w.messages, whole.messages);
        EXPECT_EQ(w.problems, whole.problems);
    }
}

TEST(QwkMessageWalker, ShortAndEmptyData) {
    for (const std::string& data : {std::string(), std::string(100, ' '), std::string(128, ' '), std::string(200, ' ')}) {
        Walk w = walkInPieces(data, 16, {});
        EXPECT_TRUE(w.messages.empty());
        EXPECT_EQ(w.problems, "no problems");
    }
    EXPECT_EQ(walkInPieces(std::string(128, ' ') + "xyz", 16, {}).problems,
              "1 problem: partial block at the end of MESSAGES.DAT (1)");
}

}  // namespace
}  // namespace novu::test
