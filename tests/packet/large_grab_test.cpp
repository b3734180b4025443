// Index building on generated grab files at the 16-bit limit of list positions.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "frame/format.h"
#include "grab_fixtures.h"
#include "packet/index_builder.h"

namespace novu {
namespace {

using grabtest::config;
using grabtest::quoted;
using grabtest::run;
using test::ScratchDir;

// Entries all take kEntrySize bytes, so entry k starts at k * kEntrySize. The buffer starts as
// zeros: a short read adds a failure and still decodes what came, with zeros behind it, and a file
// that does not open gives an entry decoded from zeros alone.
IndexEntry entryAt(const std::string& indexPath, uint32_t k) {
    unsigned char bytes[kEntrySize] = {};
    std::FILE* f = std::fopen(indexPath.c_str(), "rb");
    if (f != nullptr) {
        std::fseek(f, static_cast<long>(k) * static_cast<long>(kEntrySize), SEEK_SET);
        if (std::fread(bytes, 1, kEntrySize, f) != kEntrySize) {
            ADD_FAILURE() << "entry " << k << " is cut short";
        }
        std::fclose(f);
    }
    return decodeEntry(bytes);
}

// The fixed seed keeps the packet the same from run to run. The ASSERT returns from this helper
// only, not from the test that called it.
void generate(const ScratchDir& dir, const std::string& name, unsigned count,
              const std::string& lines) {
    grabtest::Outcome r = run(std::string(GRABTOOL_EXE) + " generate " + std::to_string(count) +
                              " " + quoted(dir.file(name)) + " --lines " + lines +
                              " --unlisted 0 --seed 7");
    ASSERT_EQ(r.status, 0) << r.output;
}

TEST(LargeGrab, IndexOf65535Records) {
    ScratchDir dir;
    generate(dir, "BIG.hg", 65535, "0-3");
    ASSERT_EQ(buildIndex(dir.file("BIG"), config(8)), 65535);
    EXPECT_EQ(std::filesystem::file_size(dir.file("BIG.idx")), 65535u * kEntrySize);

    // Walk the records with the record reader: every entry, also those the
    // index writes across the end of a write block, names its record.
    GrabReader reader(dir.file("BIG.hg"));
    // The index is read straight through, in step with the records: the i-th entry is held against
    // the i-th header.
    std::FILE* index = std::fopen(dir.file("BIG.idx").c_str(), "rb");
    ASSERT_NE(index, nullptr);
    uint64_t offset = 0;
    uint64_t lastOffset = 0;
    MessageHeader last;
    std::string line;
    for (uint32_t i = 0; i < 65535; ++i) {
        ASSERT_TRUE(reader.readHeaderAt(static_cast<uint32_t>(offset), last)) << i;
        unsigned char bytes[kEntrySize] = {};
        ASSERT_EQ(std::fread(bytes, 1, kEntrySize, index), kEntrySize) << i;
        IndexEntry entry = decodeEntry(bytes);
        ASSERT_EQ(entry.offset, offset) << i;
        ASSERT_NE(entry.listLine.find(strFormat("%5u: ", last.messageNumber)), std::string::npos) << i;
        lastOffset = offset;
        offset += kHeaderSize;
        // The body lines are read on from where readHeaderAt left the reader. Each takes its
        // length byte and its text, so a record with lines of 3 and 0 bytes moves offset by 142 +
        // 4 + 1 = 147.
        for (uint16_t n = 0; n < last.lineCount; ++n) {
            ASSERT_TRUE(reader.readBodyBytes(line));
            offset += 1 + line.size();
        }
    }
    std::fclose(index);
    MessageHeader none;
    // The walk must end exactly at the end of the file, with no further header there.
    EXPECT_FALSE(reader.readHeaderAt(static_cast<uint32_t>(offset), none));

    IndexEntry e = entryAt(dir.file("BIG.idx"), 65534);
    EXPECT_EQ(e.offset, lastOffset);
    EXPECT_NE(e.listLine.find(strFormat("%5u: %s -> ", last.messageNumber, last.from.c_str())),
              std::string::npos)
        << e.listLine;
    EXPECT_EQ(e.listLine.substr(e.listLine.size() - 3), "\x1b[K");
}

TEST(LargeGrab, RecordsBeyond65535HaveNoListPosition) {
    ScratchDir dir;
    generate(dir, "HUGE.hg", 65537, "0-0");  // every record 142 bytes
    ASSERT_EQ(std::filesystem::file_size(dir.file("HUGE.hg")), 65537u * kHeaderSize);
    // The count stops at the largest 16-bit value; wrapped round, 65537 would come back as 1.
    ASSERT_EQ(buildIndex(dir.file("HUGE"), config(8)), 65535);
    EXPECT_EQ(std::filesystem::file_size(dir.file("HUGE.idx")), 65535u * kEntrySize);
    // The entries are those of the first 65535 records, in order: the last one, counted from zero,
    // points at 65534 * 142 = 9305828.
    EXPECT_EQ(entryAt(dir.file("HUGE.idx"), 65534).offset, 65534u * kHeaderSize);
}

}  // namespace
}  // namespace novu
