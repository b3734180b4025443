// The list of files a terminating signal removes, and the temporary files
// of the writers, which stand on it for as long as they stand.
#include "frame/removal_list.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/file_open.h"
#include "frame/streamed_file.h"
#include "support/scratch_dir.h"

namespace novu {
namespace {

using Names = std::vector<std::string>;

TEST(RemovedOnSignal, ListedWhileTheEntryLivesAndNotAfter) {
    test::ScratchDir dir;
    dir.write("listed", "x");
    dir.write("dropped", "x");
    dir.write("moved", "x");
    dir.write("kept", "x");
    RemovedOnSignal listed(dir.file("listed"));
    { RemovedOnSignal dropped(dir.file("dropped")); }
    RemovedOnSignal moved;
    {
        RemovedOnSignal first(dir.file("kept"));
        first.reset(dir.file("moved"));  // in place of the first name
        moved = std::move(first);
    }
    RemovedOnSignal nothing("");
    EXPECT_TRUE(listed.listed());
    EXPECT_TRUE(moved.listed());
    EXPECT_FALSE(nothing.listed());

    removeListedFiles();
    EXPECT_EQ(dir.names(), (Names{"dropped", "kept"}));
}

TEST(RemovedOnSignal, AFullListListsNothingMore) {
    test::ScratchDir dir;
    std::vector<RemovedOnSignal> entries;
    for (std::size_t k = 0; k < kListedFilesMax; ++k) entries.emplace_back(dir.file("f" + std::to_string(k)));
    RemovedOnSignal over(dir.file("over"));
    EXPECT_FALSE(over.listed());
    EXPECT_FALSE(RemovedOnSignal(std::string(kListedNameMax + 1, 'n')).listed());
    entries.pop_back();
    over.reset(dir.file("over"));
    EXPECT_TRUE(over.listed());
}

TEST(TemporaryFiles, StandOnTheListUntilPutInPlace) {
    test::ScratchDir dir;
    {
        TemporaryFile temp = createTemporaryBeside(dir.file("GRAB.rdx"), 0640);
        ASSERT_GE(temp.fd, 0);
        EXPECT_EQ(temp.name.rfind(dir.file(".GRAB.rdx.")), 0u);
        EXPECT_EQ(temp.name.size(), dir.file(".GRAB.rdx.XXXXXX").size());
        EXPECT_EQ(dir.names(), Names{temp.name.substr(temp.name.rfind('/') + 1)});
        ::close(temp.fd);
        removeListedFiles();
        EXPECT_EQ(dir.names(), Names{});
    }

    // A streamed file: its temporary goes on a signal; once in place, the file stays.
    OutputFile dropped(dir.file("GRAB.hg"));
    ASSERT_TRUE(dropped.isOpen());
    dropped.write("abc", 3);
    removeListedFiles();
    EXPECT_EQ(dir.names(), Names{});
    OutputFile published(dir.file("GRAB.qwkmap"));
    published.write("abc", 3);
    ASSERT_TRUE(published.finish() && published.publish());
    removeListedFiles();
    EXPECT_EQ(dir.names(), Names{"GRAB.qwkmap"});
}

}  // namespace
}  // namespace novu
