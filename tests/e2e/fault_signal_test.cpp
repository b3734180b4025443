// SIGTERM and SIGHUP while the reader shows a message and while the editor
// runs, with the keys on a pipe and on a pseudo-terminal: the process ends by
// that signal, the index is gone, the grab file and the read marks are as
// they were, and a terminal has its settings back.
#include <signal.h>
#include <termios.h>

#include <gtest/gtest.h>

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
    ::testing::Combine(::testing::Values(SIGTERM, SIGHUP), ::testing::Values(When::Reading, When::InEditor),
                       ::testing::Values(Input::Pipe, Input::Terminal)),
    [](const ::testing::TestParamInfo<std::tuple<int, When, Input>>& info) {
        return std::string(std::get<0>(info.param) == SIGTERM ? "Term" : "Hup") +
               (std::get<1>(info.param) == When::Reading ? "WhileReading" : "WhileEditing") +
               (std::get<2>(info.param) == Input::Pipe ? "OnAPipe" : "OnATerminal");
    });

}  // namespace
}  // namespace novu::fault
