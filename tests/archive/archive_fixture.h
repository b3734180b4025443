// The archive's tests: a scratch working directory with grab files made by
// the project's own tools (QWK packets from `grabtool generate`, imported by
// `grabtool import`; plain grab files from the record encoder), and a look
// into novu.archive.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "archive/archive_add.h"
#include "archive/archive_db.h"
#include "archive/archive_search.h"
#include "support/grab_bytes.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace novu::test {

using namespace novu::archive;

// The records of grab file bytes, each as its bytes.
inline std::vector<std::string> splitRecords(const std::string& bytes) {
    std::vector<std::string> records;
    std::size_t at = 0;
    while (at + kHeaderSize <= bytes.size()) {
        std::size_t end = at + kHeaderSize;
        const unsigned lines = static_cast<unsigned char>(bytes[at + 140]) | static_cast<unsigned char>(bytes[at + 141]) << 8;
        for (unsigned k = 0; k < lines && end < bytes.size(); ++k) end += 1 + static_cast<unsigned char>(bytes[end]);
        records.push_back(bytes.substr(at, end - at));
        at = end;
    }
    return records;
}

// A record with the fields a results file gives its own values zeroed.
inline std::string withoutOwnNumbers(std::string record) {
    for (std::size_t at : {std::size_t{20}, std::size_t{21}, std::size_t{22}, std::size_t{23}, std::size_t{134},
                           std::size_t{135}}) {
        record[at] = '\0';
    }
    return record;
}

class ArchiveTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(scratch_.leave()); }

    const std::string& dir() const { return scratch_.path(); }

    ProgramRun grabtool(const std::vector<std::string>& args) {
        RunOptions options;
        options.mergeErrors = true;
        options.limit = std::chrono::seconds(120);
        return runProgram(GRABTOOL_EXE, args, dir(), "", options);
    }

    // NAME.hg and NAME.qwkmap of board GENBBS, imported from a packet of
    // count generated messages; the same seed gives the same first messages.
    void importGenerated(uint32_t count, uint64_t seed, const std::string& packet, const std::string& name = "GENBBS") {
        ProgramRun made = grabtool({"generate", std::to_string(count), packet, "--seed", std::to_string(seed),
                                    "--lines", "2-12"});
        ASSERT_EQ(made.status, 0) << made.out;
        ProgramRun imported = grabtool({"import", packet, name});
        ASSERT_EQ(imported.status, 0) << imported.out;
    }

    // A number the archive's database gives.
    int64_t archiveCount(const std::string& sql) {
        ArchiveDb db(kArchiveFile, OpenFor::kExisting);
        Statement s(db.handle(), sql.c_str());
        return s.step() ? s.integer(0) : -1;
    }

private:
    ScratchWorkingDir scratch_{"novu-archive"};
};

// A message of conference "Chat" with its number, subject and body lines.
inline std::string chatRecord(uint16_t number, const std::string& subject, const std::vector<std::string>& body,
                              uint8_t flags = 0, uint16_t replyTo = 0) {
    MessageHeader h = chatHeader(number, subject);
    h.flags = flags;
    h.replyTo = replyTo;
    return recordBytes(h, body);
}

}  // namespace novu::test
