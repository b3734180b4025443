// Whole-file writes through a temporary file and a rename.
#include "frame/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace novu {
namespace {

using Names = std::vector<std::string>;

// Passes the string's own size, so zero bytes inside the content count as data and do not end it.
bool write(const std::string& path, const std::string& bytes) {
    return writeFileAtomically(path, bytes.data(), bytes.size());
}

TEST(WriteFileAtomically, CreatesTheFile) {
    test::ScratchDir dir;
    // The length is given because the second byte is zero: 3 escaped bytes plus "abc\n" make 7.
    // The literal is split after \xFF, or the hex escape would take in the letters a, b and c.
    const std::string bytes("\x01\x00\xFF" "abc\n", 7);
    ASSERT_TRUE(write(dir.file("marks.rdx"), bytes));
    EXPECT_EQ(dir.read("marks.rdx"), bytes);
    EXPECT_EQ(dir.names(), Names{"marks.rdx"});
}

TEST(WriteFileAtomically, ReplacesAnExistingFile) {
    test::ScratchDir dir;
    // The old content is longer than the new, so a tail left over from the 1000 bytes would show.
    dir.write("marks.rdx", std::string(1000, 'a'));
    dir.write("other", "keep");
    ASSERT_TRUE(write(dir.file("marks.rdx"), "short"));
    EXPECT_EQ(dir.read("marks.rdx"), "short");
    EXPECT_EQ(dir.read("other"), "keep");
    // The parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(dir.names(), (Names{"marks.rdx", "other"}));
}

TEST(WriteFileAtomically, EmptyContent) {
    test::ScratchDir dir;
    dir.write("marks.rdx", "old");
    ASSERT_TRUE(writeFileAtomically(dir.file("marks.rdx"), "", 0));
    EXPECT_EQ(dir.read("marks.rdx"), "");
    EXPECT_EQ(dir.names(), Names{"marks.rdx"});
}

TEST(WriteFileAtomically, LargeContent) {
    test::ScratchDir dir;
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The pattern repeats every 251 bytes, which divides no power-of-two block size, so a
        // block of such a size lost or written twice would show.
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    ASSERT_TRUE(write(dir.file("big"), bytes));
    EXPECT_EQ(dir.read("big"), bytes);
}

TEST(WriteFileAtomically, NameWithoutDirectoryIsInTheCurrentDirectory) {
    test::ScratchDir dir;
    test::WorkingDir inside(dir.path());
    // The result is kept and asserted only after leaving the directory.
    bool ok = write("GRAB.rdx", "\x01\x01");
    ASSERT_TRUE(inside.leave());
    ASSERT_TRUE(ok);
    EXPECT_EQ(dir.read("GRAB.rdx"), "\x01\x01");
    EXPECT_EQ(dir.names(), Names{"GRAB.rdx"});
}

TEST(WriteFileAtomically, MissingDirectoryFails) {
    test::ScratchDir dir;
    EXPECT_FALSE(write(dir.file("absent/marks.rdx"), "data"));
    // Neither the absent directory nor a temporary file has been created.
    EXPECT_TRUE(dir.names().empty());
}

TEST(WriteFileAtomically, FailedRenameLeavesNoTemporaryFile) {
    // A directory where the file should go cannot be replaced by a file.
    test::ScratchDir dir;
    std::filesystem::create_directory(dir.file("target"));
    // A file inside shows that the failed write leaves the directory's content alone.
    dir.write("target/inside", "x");
    EXPECT_FALSE(write(dir.file("target"), "data"));
    EXPECT_EQ(dir.names(), Names{"target"});
    EXPECT_EQ(dir.read("target/inside"), "x");
}

}  // namespace
}  // namespace novu
