// The scan of the grab file: it must hand on exactly the records the format
// defines, each with its header bytes, for any bytes: generated packets,
// files cut at every kind of place, records and lines across the ends of
// the blocks it reads, runs of empty lines and of bare headers, a file cut
// short under it, and noise.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "grab_fixtures.h"
#include "packet/grab_scan.h"
#include "packet/index_builder.h"

namespace novu {
namespace {

using grabtest::config;
using grabtest::generated;
using grabtest::noise;
using test::chatHeader;
using test::recordBytes;
using test::ScratchDir;

// Record offsets as the format defines them: a header needs 142 bytes; a
// body may run past the end.
std::vector<uint64_t> walkRecords(const std::string& grab) {
    std::vector<uint64_t> offsets;
    std::size_t at = 0;
    while (grab.size() - at >= kHeaderSize) {
        offsets.push_back(at);
        unsigned lines = static_cast<unsigned char>(grab[at + 140]) | static_cast<unsigned char>(grab[at + 141]) << 8;
        at += kHeaderSize;
        for (unsigned k = 0; k < lines && at < grab.size(); ++k) {
            at += 1 + static_cast<unsigned char>(grab[at]);
        }
        at = std::min(at, grab.size());
    }
    return offsets;
}

// The offsets (and header bytes) a scan hands on; it ends the scan after
// stopAfter records.
class CollectingSink : public RecordSink {
public:
    explicit CollectingSink(std::size_t stopAfter = SIZE_MAX) : stopAfter_(stopAfter) {}
    bool take(uint64_t offset, const unsigned char* header) override {
        offsets.push_back(offset);
        headers.append(reinterpret_cast<const char*>(header), kHeaderSize);
        return offsets.size() < stopAfter_;
    }
    std::vector<uint64_t> offsets;
    std::string headers;

private:
    std::size_t stopAfter_;
};

CollectingSink scan(const ScratchDir& dir, const std::string& grab, std::size_t stopAfter = SIZE_MAX) {
    dir.write("SCAN.hg", grab);
    std::FILE* file = std::fopen(dir.file("SCAN.hg").c_str(), "rb");
    EXPECT_NE(file, nullptr);
    CollectingSink sink(stopAfter);
    if (file != nullptr) {
        scanGrabFile(file, sink);
        std::fclose(file);
    }
    return sink;
}

// The scan hands on the format's records, each with its own header bytes.
void expectTheRecords(const ScratchDir& dir, const std::string& grab, const std::string& what) {
    const std::vector<uint64_t> expected = walkRecords(grab);
    CollectingSink sink = scan(dir, grab);
    ASSERT_TRUE(sink.offsets == expected) << what << ": " << sink.offsets.size() << " records, " << expected.size()
                                          << " expected";
    for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(sink.headers.compare(k * kHeaderSize, kHeaderSize, grab, expected[k], kHeaderSize), 0)
            << what << ": the header of record " << k;
    }
}

// A record whose body fills the file up to offset `to` (from `at`, at
// least a header and a line before it) with lines of at most 255 bytes.
std::string fillerTo(std::size_t at, std::size_t to) {
    std::size_t body = to - at - kHeaderSize;
    std::vector<std::string> lines;
    while (body > 0) {
        std::size_t n = std::min<std::size_t>(body - 1, 255);
        lines.push_back(std::string(n, 'f'));
        body -= 1 + n;
    }
    return recordBytes(chatHeader(1, "filler"), lines);
}

TEST(IndexScan, HandsOnTheRecordsOfGeneratedAndCutPackets) {
    ScratchDir dir;
    const std::string packet = generated(dir, "3000 --seed 11 --unlisted 100");
    ASSERT_GT(packet.size(), 16 * kScanBlock) << "the packet must span many blocks";

    expectTheRecords(dir, packet, "whole packet");
    expectTheRecords(dir, generated(dir, "400 --seed 3 --lines 0-3 --unlisted 300"), "short bodies");
    expectTheRecords(dir, generated(dir, "3 --long-record 65535"), "a record of 65535 lines");
    // Cut inside headers, inside bodies and at and around the blocks' ends.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{141}, std::size_t{142}, std::size_t{143},
                            std::size_t{5000}, kScanBlock - 257, kScanBlock - 1, kScanBlock, kScanBlock + 141,
                            2 * kScanBlock + 77, packet.size() - 1}) {
        expectTheRecords(dir, packet.substr(0, cut), "cut at " + std::to_string(cut));
    }
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        expectTheRecords(dir, noise(seed, 3 * kScanBlock + 4096 * seed), "noise " + std::to_string(seed));
    }
}

// Where a block ends inside a header, on its first or last byte, inside a
// line's text, or right behind a line's length byte; with lines of 255
// bytes across the end and a body that runs past the file's end.
TEST(IndexScan, RecordsAndLinesAcrossTheEndsOfBlocks) {
    ScratchDir dir;
    for (std::size_t before : {std::size_t{1}, std::size_t{2}, std::size_t{100}, std::size_t{141},
                               std::size_t{142}, std::size_t{143}, std::size_t{256}, std::size_t{257},
                               std::size_t{398}, std::size_t{399}}) {
        SCOPED_TRACE(before);
        // The second record's header begins before bytes before the end of
        // the first block, and its lines of 255 bytes go on across the
        // second block's end.
        std::string grab = fillerTo(0, kScanBlock - before);
        grab += recordBytes(chatHeader(2, "across"), std::vector<std::string>(700, std::string(255, 'w')));
        grab += recordBytes(chatHeader(3, "after"), {"x"});
        expectTheRecords(dir, grab, "header across the end");
        expectTheRecords(dir, grab.substr(0, grab.size() - 300), "the lines run past the file's end");
        // The same place for the first of a body's short lines, and a record
        // behind them.
        std::string lines = fillerTo(0, kScanBlock - before - kHeaderSize);
        lines += recordBytes(chatHeader(4, "short lines"), {"", "a", "bb"});
        lines += recordBytes(chatHeader(5, "next"), {std::string(255, 'n'), ""});
        expectTheRecords(dir, lines + fillerTo(lines.size(), lines.size() + 3 * kScanBlock), "lines across the end");
    }
}

// Bodies of tens of thousands of empty lines (a byte each) across the
// blocks' ends, and records of nothing but a header back to back.
TEST(IndexScan, RunsOfEmptyLinesAndOfBareHeaders) {
    ScratchDir dir;
    std::string grab = recordBytes(chatHeader(1, "start"), {"one"});
    for (int k = 0; k < 6; ++k) {
        grab += recordBytes(chatHeader(2, "empty lines"), std::vector<std::string>(60000 + 1000 * k, ""));
        grab += recordBytes(chatHeader(3, "text"), std::vector<std::string>(200, "some text of a line"));
    }
    expectTheRecords(dir, grab, "runs of empty lines");
    // Records of nothing but a header, back to back over many blocks.
    std::string headers;
    for (uint16_t k = 0; headers.size() < 3 * kScanBlock; ++k) {
        headers += recordBytes(chatHeader(k, "header only"));
    }
    expectTheRecords(dir, headers, "headers only");
}

// A sink that ends the scan ends it at once, or by an exception.
TEST(IndexScan, TheScanEndsWhereTheSinkSays) {
    ScratchDir dir;
    const std::string packet = generated(dir, "2000 --seed 2");
    const std::vector<uint64_t> all = walkRecords(packet);
    for (std::size_t stop : {std::size_t{1}, std::size_t{70}, std::size_t{130}, std::size_t{131},
                             std::size_t{260}, all.size() - 1}) {
        CollectingSink sink = scan(dir, packet, stop);
        EXPECT_TRUE(sink.offsets == std::vector<uint64_t>(all.begin(), all.begin() + static_cast<long>(stop)))
            << stop << " records";
    }
    struct ThrowingSink : RecordSink {
        bool take(uint64_t, const unsigned char*) override {
            if (++taken == 500) {
                throw std::runtime_error("sink");
            }
            return true;
        }
        int taken = 0;
    };
    dir.write("EX.hg", packet);
    std::FILE* file = std::fopen(dir.file("EX.hg").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ThrowingSink sink;
    EXPECT_THROW(scanGrabFile(file, sink), std::runtime_error);
    std::fclose(file);
}

// The offsets of the records a scan hands on; once the scan has passed
// cutAfter, the file is cut to cutTo bytes under it (as another program
// might), once.
class CuttingSink : public RecordSink {
public:
    CuttingSink(std::FILE* file, uint64_t cutAfter, uint64_t cutTo) : file_(file), cutAfter_(cutAfter), cutTo_(cutTo) {}

    bool take(uint64_t offset, const unsigned char*) override {
        offsets.push_back(offset);
        if (cutAt == 0 && offset >= cutAfter_) {
            cutAt = offset;
            EXPECT_EQ(::ftruncate(fileno(file_), static_cast<off_t>(cutTo_)), 0);
        }
        return true;
    }

    std::vector<uint64_t> offsets;
    uint64_t cutAt = 0;  // the record during which the file was cut

private:
    std::FILE* file_;
    uint64_t cutAfter_;
    uint64_t cutTo_;
};

// A file cut short under the scan: the scan goes on with the bytes it has
// read, the rest of the block it was in when the file was cut, and ends
// where reading finds the file's end; it hands on the records of just
// those bytes.
TEST(IndexScan, AFileCutShortUnderTheScanIsScannedAsFarAsItIsRead) {
    ScratchDir dir;
    const std::string packet = generated(dir, "3000 --seed 5");
    ASSERT_GT(packet.size(), 16 * kScanBlock);
    const uint64_t cutAfter = 5 * kScanBlock + 1000;
    for (uint64_t cutTo : {cutAfter - 5000, cutAfter + 100, cutAfter + 300 * 1024, uint64_t{0}}) {
        SCOPED_TRACE(cutTo);
        dir.write("CUT.hg", packet);
        std::FILE* file = std::fopen(dir.file("CUT.hg").c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        CuttingSink sink(file, cutAfter, cutTo);
        scanGrabFile(file, sink);
        std::fclose(file);
        ASSERT_NE(sink.cutAt, 0u);
        // The block in which the cut record's header was taken, whole steps
        // from it included, had been read before the cut.
        const uint64_t read = (sink.cutAt + 256 + kScanBlock - 1) / kScanBlock * kScanBlock;
        const uint64_t seen = std::max<uint64_t>(read, cutTo);
        EXPECT_TRUE(sink.offsets == walkRecords(packet.substr(0, seen)))
            << "the records are not those of the first " << seen << " bytes";
    }
}

}  // namespace
}  // namespace novu
