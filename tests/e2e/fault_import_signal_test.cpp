// Signals during the import of a QWK packet, by `grabtool import` and by
// `novu BOARD.QWK`: a write past the file-size limit (SIGXFSZ) is a failed
// write said like any other, and a terminating signal removes the import's
// temporary files before it ends the process.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fault_support.h"

namespace novu::fault {
namespace {

using Names = std::vector<std::string>;

enum class Importer { kGrabtool, kNovu };

void PrintTo(Importer importer, std::ostream* os) { *os << (importer == Importer::kGrabtool ? "grabtool" : "novu"); }

// A packet of count generated messages, GENBBS.QWK in a directory of its own
// that lives as long as the test program: made once for all tests.
const std::string& generatedPacket(unsigned count) {
    static std::map<unsigned, std::unique_ptr<Scratch>> made;
    std::unique_ptr<Scratch>& dir = made[count];
    if (!dir) {
        dir = std::make_unique<Scratch>();
        test::RunOptions options;
        options.limit = std::chrono::seconds(240);
        options.mergeErrors = true;
        test::ProgramRun run = test::runProgram(GRABTOOL_EXE, {"generate", std::to_string(count), "GENBBS.QWK"},
                                                dir->path(), "", options);
        if (run.status != 0) throw std::runtime_error("grabtool generate failed: " + run.out);
    }
    static std::string path;
    path = dir->file("GENBBS.QWK");
    return path;
}

// A directory ready for the import: novu.cfg and the packet.
void prepare(const Scratch& s, unsigned count) {
    writeConfig(s.path());
    fs::copy_file(generatedPacket(count), s.file("GENBBS.QWK"));
}

// The command that imports GENBBS.QWK in the directory, run through bash so
// that a limit can go first.
std::vector<std::string> importUnder(Importer importer, const std::string& limit) {
    const std::string program = importer == Importer::kGrabtool ? GRABTOOL_EXE : NOVU_EXE;
    const std::string arguments = importer == Importer::kGrabtool ? " import GENBBS.QWK" : " GENBBS.QWK";
    return {"-c", limit + "exec \"$0\"" + arguments, program};
}

Names namesIn(const std::string& dir) {
    Names names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool hiddenIn(const std::string& dir) {
    for (const std::string& name : namesIn(dir)) {
        if (name[0] == '.') return true;
    }
    return false;
}

class FaultImportSignal : public ::testing::TestWithParam<Importer> {};

TEST_P(FaultImportSignal, FileSizeLimitIsAFailedWrite) {
    Scratch s;
    prepare(s, 2000);  // a grab file of some MB, far above the limit
    Session run(s.path(), importUnder(GetParam(), "ulimit -f 256; "), {}, "/bin/bash");
    Ending end = run.finish();

    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_EQ(end.status, 1);
    EXPECT_NE(end.out.find("GENBBS.hg"), std::string::npos) << end.out;
    EXPECT_EQ(namesIn(s.path()), (Names{"GENBBS.QWK", "novu.cfg"})) << "nothing written, nothing left behind";
}

// Stopped while a temporary file of the import stands and nothing is in
// place yet, then sent SIGTERM: the signal is taken right there.
TEST_P(FaultImportSignal, TermLeavesNoTemporaryFile) {
    Scratch s;
    prepare(s, 10000);
    Session run(s.path(), importUnder(GetParam(), ""), {}, "/bin/bash");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!hiddenIn(s.path()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    run.stop();
    const Names during = namesIn(s.path());
    ASSERT_TRUE(hiddenIn(s.path()) && !fs::exists(s.file("GENBBS.hg")))
        << "not caught during the import; the directory held:\n"
        << ::testing::PrintToString(during);
    run.signal(SIGTERM);
    run.resume();
    Ending end = run.finish();

    EXPECT_FALSE(end.exited) << "status " << end.status << ": " << end.out;
    EXPECT_EQ(end.signal, SIGTERM);
    EXPECT_EQ(namesIn(s.path()), (Names{"GENBBS.QWK", "novu.cfg"}))
        << "during the import the directory held:\n"
        << ::testing::PrintToString(during);
}

INSTANTIATE_TEST_SUITE_P(Importers, FaultImportSignal, ::testing::Values(Importer::kGrabtool, Importer::kNovu),
                         [](const ::testing::TestParamInfo<Importer>& info) {
                             return std::string(info.param == Importer::kGrabtool ? "Grabtool" : "Novu");
                         });

}  // namespace
}  // namespace novu::fault
