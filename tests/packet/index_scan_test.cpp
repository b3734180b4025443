// The two ways of taking in the grab file, mapped windows and a read
// buffer, must give the same index, count and grab file for any bytes:
// generated packets larger than a window, files cut at every kind of
// place, long lines at window edges, and noise.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <unistd.h>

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
using grabtest::quoted;
using test::recordBytes;
using grabtest::run;
using test::ScratchDir;

struct Result {
    uint16_t messageCount = 0;
    std::string index;
    std::string grabAfter;
};

Result buildWith(const ScratchDir& dir, const std::string& grab, ScanMethod method) {
    dir.write("SCAN.hg", grab);
    Result r;
    r.messageCount = buildIndex(dir.file("SCAN"), config(8, "DEMO USER"), method);
    r.index = dir.read("SCAN.idx");
    r.grabAfter = dir.read("SCAN.hg");
    return r;
}

// A packet made by grabtool generate; args: COUNT [options].
std::string generated(const ScratchDir& dir, const std::string& count, const std::string& options) {
    grabtest::Outcome made = run(std::string(GRABTOOL_EXE) + " generate " + count + " " +
                                 quoted(dir.file("gen.hg")) + " " + options);
    EXPECT_EQ(made.status, 0) << made.output;
    return dir.read("gen.hg");
}

// Bytes from a fixed seed (splitmix64).
std::string noise(uint64_t seed, std::size_t size) {
    std::string out(size, '\0');
    for (char& c : out) {
        uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        c = static_cast<char>((z ^ (z >> 31)) & 0xFF);
    }
    return out;
}

void expectSame(const ScratchDir& dir, const std::string& grab, const std::string& what) {
    Result mapped = buildWith(dir, grab, ScanMethod::kAny);
    Result read = buildWith(dir, grab, ScanMethod::kReadOnly);
    EXPECT_EQ(mapped.messageCount, read.messageCount) << what;
    EXPECT_TRUE(mapped.index == read.index) << what << ": the index files differ";
    EXPECT_TRUE(mapped.grabAfter == read.grabAfter) << what << ": the grab files differ";
}

TEST(IndexScan, MappedAndReadScansAgree) {
    ScratchDir dir;
    const std::string packet = generated(dir, "3000", "--seed 11 --unlisted 100");
    ASSERT_GT(packet.size(), 3u << 20) << "the packet must span several windows";

    expectSame(dir, packet, "whole packet");
    expectSame(dir, generated(dir, "400", "--seed 3 --lines 0-3 --unlisted 300"), "short bodies");
    expectSame(dir, generated(dir, "3", "--long-record 65535"), "a record of 65535 lines");
    // Cut inside headers, inside bodies and right at a window's edge.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{141}, std::size_t{142},
                            std::size_t{143}, std::size_t{5000}, (std::size_t{1} << 20) - 1,
                            std::size_t{1} << 20, (std::size_t{1} << 20) + 141,
                            (std::size_t{2} << 20) + 77, packet.size() - 1}) {
        expectSame(dir, packet.substr(0, cut), "cut at " + std::to_string(cut));
    }
    // Lines of 255 bytes lying across the first window's edge, and a body
    // whose line count runs past the end of the file.
    std::string wide = recordBytes(grabtest::header(1, 1), std::vector<std::string>(5000, std::string(255, 'w')));
    expectSame(dir, wide + recordBytes(grabtest::header(1, 2, 1)), "255-byte lines over a window edge");
    expectSame(dir, wide.substr(0, wide.size() - 300), "body past the end");
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        expectSame(dir, noise(seed, (std::size_t{1} << 20) + 4096 * seed), "noise " + std::to_string(seed));
    }
}

// The offsets of the records a scan hands on; once the scan has passed
// cutAfter, the file is cut to cutTo bytes under it (as another program
// might), once.
class CuttingSink : public RecordSink {
public:
    CuttingSink(std::FILE* file, uint64_t cutAfter, uint64_t cutTo)
        : file_(file), cutAfter_(cutAfter), cutTo_(cutTo) {}

    bool take(uint64_t offset, const unsigned char*) override {
        offsets.push_back(offset);
        if (!cut_ && offset >= cutAfter_) {
            cut_ = true;
            EXPECT_EQ(::ftruncate(fileno(file_), static_cast<off_t>(cutTo_)), 0);
        }
        return true;
    }
    void restart() override {
        offsets.clear();
        ++restarts;
    }

    std::vector<uint64_t> offsets;
    int restarts = 0;

private:
    std::FILE* file_;
    uint64_t cutAfter_;
    uint64_t cutTo_;
    bool cut_ = false;
};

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

// A file cut short under a mapped scan: the pages behind the new end
// vanish, the touch of one raises a bus error, and the scan starts again
// by reading the file as it is now. The cut lies within the pages mapped in
// ahead of the scan, and far ahead of it.
TEST(IndexScan, AMappedScanCutShortStartsAgainByReading) {
    ScratchDir dir;
    const std::string packet = generated(dir, "3000", "--seed 5");
    ASSERT_GT(packet.size(), 3u << 20);
    for (uint64_t ahead : {uint64_t{100}, uint64_t{300} << 10, uint64_t{1} << 20}) {
        SCOPED_TRACE(ahead);
        dir.write("CUT.hg", packet);
        std::FILE* file = std::fopen(dir.file("CUT.hg").c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        const uint64_t cutAfter = 1u << 20;
        CuttingSink sink(file, cutAfter, cutAfter + ahead);
        scanGrabFile(file, ScanMethod::kAny, sink);
        std::fclose(file);
        EXPECT_EQ(sink.restarts, 1);
        const std::string cut = dir.read("CUT.hg");
        ASSERT_EQ(cut.size(), cutAfter + ahead);
        EXPECT_TRUE(sink.offsets == walkRecords(cut)) << "the records after the restart are not the cut file's";
    }
}

// A large file is scanned with a helper thread and the scan's thread bound
// to its CPU meanwhile; afterwards it may run where it could before.
TEST(IndexScan, TheScanLeavesItsThreadFreeToRunOnEveryCpu) {
    ScratchDir dir;
    const std::string packet = generated(dir, "3000", "--seed 9");
    ASSERT_GT(packet.size(), 3u << 20);
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    Result r = buildWith(dir, packet, ScanMethod::kAny);
    EXPECT_EQ(r.messageCount, 3000);
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

// A sink that throws partway: the exception leaves the scan with the
// helper thread ended, the thread's CPUs and the bus error handling as
// they were before, on a small file and on a large one.
TEST(IndexScan, AnExceptionFromTheSinkLeavesNothingOfTheScanBehind) {
    struct ThrowingSink : RecordSink {
        bool take(uint64_t, const unsigned char*) override {
            if (++taken == 500) {
                throw std::runtime_error("sink");
            }
            return true;
        }
        void restart() override {}
        int taken = 0;
    };
    ScratchDir dir;
    for (const char* count : {"600", "3000"}) {
        SCOPED_TRACE(count);
        dir.write("EX.hg", generated(dir, count, "--seed 4"));
        struct sigaction before {};
        ASSERT_EQ(sigaction(SIGBUS, nullptr, &before), 0);
        cpu_set_t cpusBefore;
        ASSERT_EQ(sched_getaffinity(0, sizeof cpusBefore, &cpusBefore), 0);
        std::FILE* file = std::fopen(dir.file("EX.hg").c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        ThrowingSink sink;
        EXPECT_THROW(scanGrabFile(file, ScanMethod::kAny, sink), std::runtime_error);
        std::fclose(file);
        struct sigaction after {};
        ASSERT_EQ(sigaction(SIGBUS, nullptr, &after), 0);
        EXPECT_EQ(after.sa_handler, before.sa_handler);
        cpu_set_t cpusAfter;
        ASSERT_EQ(sched_getaffinity(0, sizeof cpusAfter, &cpusAfter), 0);
        EXPECT_TRUE(CPU_EQUAL(&cpusBefore, &cpusAfter));
    }
}

}  // namespace
}  // namespace novu
