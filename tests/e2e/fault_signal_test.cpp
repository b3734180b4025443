// SIGTERM, SIGHUP and the other signals whose default ends the program
// (SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR) while the reader
// shows a message and while the editor runs, with the keys on a pipe and on a pseudo-terminal: the process ends by
// that signal, the index is gone, the grab file and the read marks are as
// they were, and a terminal has its settings back.
#include <signal.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>

#include "fault_support.h"

namespace novu::fault {
namespace {

enum class When { Reading, InEditor };
enum class Input { Pipe, Terminal };

using Files = std::vector<std::string>;

bool sameSettings(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The cases show by their names in test listings.
void PrintTo(When when, std::ostream* os) { *os << (when == When::Reading ? "reading" : "in the editor"); }
void PrintTo(Input input, std::ostream* os) { *os << (input == Input::Pipe ? "pipe" : "terminal"); }

class FaultSignal : public ::testing::TestWithParam<std::tuple<int, When, Input>> {};

TEST_P(FaultSignal, EndsByTheSignalAndLeavesThePacketAsItWas) {
    const auto [signalNumber, when, input] = GetParam();
    Scratch s;
    Scratch aside;  // the editor's notes, outside the packet's directory
    const std::string pidFile = aside.file("editor.pid");
    const std::string editor =
        writeScript(aside.file("editor.sh"), "echo $$ > '" + pidFile + ".new'\nmv '" + pidFile + ".new' '" +
                                                 pidFile + "'\nexec sleep 60\n");
    writeConfig(s.path(), editor);
    ASSERT_TRUE(makeGrab(s.path(), "PKT", packetDescription()));
    writeFile(s.file("PKT.rdx"), std::string("\1\0\1\0\0\0\0\0\0\1", 10));
    const auto before = snapshot(s.path());

    Session::Options options;
    options.pty = input == Input::Terminal;
    Session novu(s.path(), {"PKT"}, options);
    ASSERT_TRUE(novu.waitFor("00001/00010")) << novu.output();
    ASSERT_TRUE(fs::exists(s.file("PKT.idx")));
    if (options.pty) {
        struct termios raw = novu.terminalSettings();
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u) << "the reader runs in raw mode";
    }

    pid_t editorPid = 0;
    if (when == When::InEditor) {
        novu.send("pCHAT\rALL\rHello\r");
        ASSERT_TRUE(novu.waitForFile(pidFile)) << novu.output();
        editorPid = static_cast<pid_t>(std::stol(readFile(pidFile)));
        if (options.pty) {
            EXPECT_TRUE(sameSettings(novu.terminalSettings(), novu.userSettings()))
                << "the editor runs with the user's settings";
        }
    }

    novu.signal(signalNumber);
    Ending end = novu.finish();
    if (editorPid > 0) ::kill(editorPid, SIGKILL);

    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.signal, signalNumber);
    EXPECT_EQ(changedFiles(before, snapshot(s.path())), Files{}) << "index gone, grab file and marks as they were";
    if (options.pty) {
        EXPECT_TRUE(sameSettings(novu.terminalSettings(), novu.userSettings())) << "terminal settings restored";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultSignal,
    ::testing::Combine(::testing::Values(SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR),
                       ::testing::Values(When::Reading, When::InEditor),
                       ::testing::Values(Input::Pipe, Input::Terminal)),
    [](const ::testing::TestParamInfo<std::tuple<int, When, Input>>& info) {
        std::string name = sigabbrev_np(std::get<0>(info.param));
        for (std::size_t k = 1; k < name.size(); ++k) name[k] = static_cast<char>(std::tolower(name[k]));
        return name +
               (std::get<1>(info.param) == When::Reading ? "WhileReading" : "WhileEditing") +
               (std::get<2>(info.param) == Input::Pipe ? "OnAPipe" : "OnATerminal");
    });

// A signal during the index build: the partial index goes. NOVU is stopped
// the moment its index appears (the build of a large grab file has begun),
// sent SIGTERM and continued, so that the signal is taken where it stopped.
TEST(FaultSignalDuringBuild, TermRemovesThePartialIndex) {
    Scratch s;
    writeConfig(s.path());
    test::RunOptions options;
    options.limit = std::chrono::seconds(120);
    ASSERT_EQ(test::runProgram(GRABTOOL_EXE, {"generate", "200000", "PKT.hg", "--lines", "0-2"}, s.path(), "",
                               options)
                  .status,
              0);
    Session novu(s.path(), {"PKT"}, {});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(s.file("PKT.idx")) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    novu.stop();
    ASSERT_TRUE(fs::exists(s.file("PKT.idx"))) << novu.output();
    novu.signal(SIGTERM);
    novu.resume();
    Ending end = novu.finish();
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.signal, SIGTERM);
    EXPECT_FALSE(fs::exists(s.file("PKT.idx")));
}

// A save over the file size limit: the write fails, NOVU goes on.
TEST(FaultSignalFileSize, SaveOverTheLimitIsAFailedWrite) {
    Scratch s;
    writeConfig(s.path());
    makeGrab(s.path(), "PKT", packetDescription(10, 400));
    Ending end = runWithKeys(s.path(), {"-c", "ulimit -f 2; exec \"$0\" PKT", NOVU_EXE}, "oSAVED\rq\r\r", {},
                             "/bin/bash");
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_EQ(end.status, 1);
    EXPECT_FALSE(fs::exists(s.file("PKT.idx")));
    EXPECT_NE(s.read("PKT.rdx"), "");
}

}  // namespace
}  // namespace novu::fault
