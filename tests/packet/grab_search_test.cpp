// Finding a text in the records of a grab file: code-page and UTF-8 records
// alike, for a text typed in the code page, and a text that the buffer's end
// splits.
#include "packet/grab_search.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/packet_files.h"
#include "support/scratch_dir.h"

namespace novu {
namespace {

// The records' numbers and the line each hit names, in file order.
std::vector<std::pair<int, int>> hits(const std::string& path, const std::string& text) {
    GrabFile grab(path);
    TextFinder finder(grab, text, 0);
    std::vector<std::pair<int, int>> found;
    while (std::optional<TextHit> hit = finder.next()) {
        found.emplace_back(hit->header.messageNumber, hit->line);
    }
    return found;
}

std::string message(int number, const std::string& fields, const std::string& body) {
    return "Number: " + std::to_string(number) + "\n" + fields + "\n" + body + "%%\n";
}

TEST(TextFinder, CodePageTextFoundInCodePageAndUtf8Records) {
    test::ScratchDir dir;
    // Descriptions are UTF-8: a code-page record gets each character as its
    // code-page byte, \xNN any byte.
    const std::string utf8 = "Flags: utf8\n";
    ASSERT_TRUE(test::makeGrab(
        dir.path(), "g",
        message(1, "Subject: Topic\n", "first\nEin Caf\xc3\xa9 am Markt\n") +
            message(2, utf8 + "Subject: Topic\n", "Caf\xc3\xa9\nGR\xc3\x9c" "SSE aus K\xc3\xb6ln\n") +
            message(3, utf8 + "Subject: Viele gr\xc3\xbc" "sse\n", "text\n") +
            message(4, "From: Gr\xc3\xbc" "sse Team\n", "gr\xc3\xbc" "sse\n") +
            message(5, utf8, "\xc3\x9c" "ber alles\n\xc2\xa5 5\n") +
            message(6, "", "\xc3\xbc" "ber\n") +
            // The other kind's bytes: UTF-8 bytes in a code-page record, a
            // code-page byte in a UTF-8 one.
            message(7, "", "caf\\xc3\\xa9\n") + message(8, utf8, "caf\\x82 gr\\x81sse\n")));
    const std::string path = dir.file("g.hg");
    using Hits = std::vector<std::pair<int, int>>;
    const struct {
        const char* text;  // code page 437
        Hits found;
    } cases[] = {
        {"caf\x82", {{1, 1}, {2, 0}}},
        {"CAF\x90", {{1, 1}, {2, 0}}},
        {"Caf\x90", {{1, 1}, {2, 0}}},
        {"gr\x81sse", {{2, 1}, {3, -1}, {4, -1}}},
        {"GR\x9aSSE", {{2, 1}, {3, -1}, {4, -1}}},
        {"K\x94LN", {{2, 1}}},
        {"\x81" "ber", {{5, 0}, {6, 0}}},  // the first byte differs between the kinds
        {"\x9a", {{2, 1}, {3, -1}, {4, -1}, {5, 0}, {6, 0}}},
        {"\x82", {{1, 1}, {2, 0}}},
        {"\x9d 5", {{5, 1}}},
        {"\x9b 5", {}},  // two signs, no letters: no case in UTF-8
        {"Markt", {{1, 1}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hits(path, c.text), c.found) << testing::PrintToString(std::string(c.text));
    }
}

// A pass starts with the buffer full from its first record on; the text
// lies across the buffer's end by each of its bytes, in the last line of
// the file.
TEST(TextFinder, TextAcrossTheBufferEnd) {
    constexpr std::size_t kBufferSize = 128 * 1024;
    test::ScratchDir dir;
    for (const bool utf8 : {false, true}) {
        const std::size_t size = utf8 ? 5 : 4;  // "Café"
        for (std::size_t before = 1; before < size; ++before) {
            // The header, 651 lines of 200 bytes, then the line of the text.
            std::string body;
            for (int k = 0; k < 651; ++k) body += std::string(200, 'x') + "\n";
            const std::size_t at = kHeaderSize + 651 * 201 + 1;
            body += std::string(kBufferSize - before - at, 'y') + "Caf\xc3\xa9\n";
            ASSERT_TRUE(test::makeGrab(dir.path(), "e", message(1, utf8 ? "Flags: utf8\n" : "", body)));
            const std::vector<std::pair<int, int>> expected = {{1, 651}};
            EXPECT_EQ(hits(dir.file("e.hg"), "caf\x82"), expected) << utf8 << " " << before;
            EXPECT_EQ(hits(dir.file("e.hg"), "y" "CAF\x90"), expected) << utf8 << " " << before;
        }
    }
}

}  // namespace
}  // namespace novu
