// Reading text files in pieces: CR dropped, 0x1A ends, 126 characters at most,
// and the exact point where a read meets the end.
#include "frame/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/scratch_dir.h"

namespace novu {
namespace {

using Piece = std::pair<std::string, bool>;  // the piece and readPiece's result

// Every piece up to and including the first read that meets the end.
std::vector<Piece> readAll(const std::string& content) {
    test::ScratchDir dir;
    dir.write("text.txt", content);
    TextReader reader(dir.file("text.txt"));
    // ASSERT cannot be used in a function that returns a value. If opening failed, the first read
    // would report the end and the comparison would fail as well.
    EXPECT_TRUE(reader.isOpen());
    std::vector<Piece> pieces;
    std::string piece;
    // The limit keeps a reader that does not reach the end from looping forever; contents here
    // must give fewer than 100 pieces.
    for (int guard = 0; guard < 100; ++guard) {
        bool more = reader.readPiece(piece);
        // Recorded before the check, so the piece that comes with the end, often an empty one, is
        // part of the result.
        pieces.emplace_back(piece, more);
        if (!more) {
            break;
        }
    }
    return pieces;
}

std::string chars(std::size_t n, char c = 'x') { return std::string(n, c); }

TEST(TextReader, Pieces) {
    // The line feed counts toward the 126, so 125 characters fit with theirs, while after 126 it
    // comes as a piece of its own. The result is false only when the read itself meets the end:
    // 125 characters at the end of the file give false, but 126 fill the piece first and give
    // true, and the next read returns an empty piece with false.
    struct Case {
        const char* name;
        std::string content;
        std::vector<Piece> expected;
    } cases[] = {
        {"empty file", "", {{"", false}}},
        {"one line", "abc\n", {{"abc\n", true}, {"", false}}},
        {"last line without line feed", "abc\ndef", {{"abc\n", true}, {"def", false}}},
        {"empty lines", "\n\n", {{"\n", true}, {"\n", true}, {"", false}}},
        {"125 characters and line feed", chars(125) + "\n",
         {{chars(125) + "\n", true}, {"", false}}},
        {"126 characters and line feed", chars(126) + "\n",
         {{chars(126), true}, {"\n", true}, {"", false}}},
        {"127 characters and line feed", chars(125) + "yz\n",
         {{chars(125) + "y", true}, {"z\n", true}, {"", false}}},
        {"300 characters", chars(300) + "\n",
         {{chars(126), true}, {chars(126), true}, {chars(48) + "\n", true}, {"", false}}},
        {"126 characters at the very end", chars(126),
         {{chars(126), true}, {"", false}}},
        {"125 characters at the very end", chars(125), {{chars(125), false}}},
        {"carriage returns dropped anywhere", "\ra\r\rb\r\n\r\n\r",
         {{"ab\n", true}, {"\n", true}, {"", false}}},
        {"carriage returns do not count toward 126",
         chars(60) + std::string(10, '\r') + chars(65) + "\r\n",
         {{chars(125) + "\n", true}, {"", false}}},
        {"0x1A ends the text", "ab\x1A\ncd\n", {{"ab", false}}},
        {"0x1A right after a line feed", "ab\n\x1A" "cd\n", {{"ab\n", true}, {"", false}}},
        {"0x1A as the 127th character", chars(126) + "\x1A\n",
         {{chars(126), true}, {"", false}}},
        {"high bytes and NUL are characters", std::string("\xFF\x80\0a\n", 5),
         {{std::string("\xFF\x80\0a\n", 5), true}, {"", false}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readAll(c.content), c.expected) << c.name;
    }
}

TEST(TextReader, ReadsAfterTheEndKeepMeetingIt) {
    test::ScratchDir dir;
    // The literal is split after \x1A because "c" and "d" are hexadecimal digits.
    dir.write("text.txt", "ab\x1A" "cd\nef\n");
    TextReader reader(dir.file("text.txt"));
    std::string piece;
    EXPECT_FALSE(reader.readPiece(piece));
    EXPECT_EQ(piece, "ab");
    // The reader stays at the 0x1A; a read that stepped over it would return "cd" with its line
    // feed.
    EXPECT_FALSE(reader.readPiece(piece));
    EXPECT_EQ(piece, "");
}

TEST(TextReader, MissingFile) {
    test::ScratchDir dir;
    TextReader reader(dir.file("absent.txt"));
    EXPECT_FALSE(reader.isOpen());
    // The old content shows that a failing read clears the piece instead of leaving it as it was.
    std::string piece = "old";
    EXPECT_FALSE(reader.readPiece(piece));
    EXPECT_EQ(piece, "");
}

TEST(TextReader, CloseEndsReading) {
    test::ScratchDir dir;
    dir.write("text.txt", "a\nb\n");
    TextReader reader(dir.file("text.txt"));
    std::string piece;
    EXPECT_TRUE(reader.readPiece(piece));
    // "b" is still unread at this point, so the false below comes from the close and not from the
    // end of the file.
    reader.close();
    EXPECT_FALSE(reader.isOpen());
    EXPECT_FALSE(reader.readPiece(piece));
    reader.close();  // a second close is harmless
}

}  // namespace
}  // namespace novu
