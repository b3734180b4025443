// Stopping and continuing NOVU on a terminal: by SIGTSTP or by Ctrl-Z
// (which arrives as the byte 0x1A, since the reader turns ISIG off), under a
// shell with job control and without one. The terminal gets the user's mode
// while NOVU is stopped, raw mode again when it goes on, and the whole
// screen is drawn again: list, pane, status bar, and an open question with
// its answer. On a pipe 0x1A is no key at all.
#include <signal.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "fault_support.h"

namespace novu::fault {
namespace {

enum class Stop { Signal, CtrlZ };

bool isRaw(const struct termios& t) { return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0; }

// The first child of a process (NOVU under its shell), 0 if none yet.
pid_t childOf(pid_t parent) {
    for (int tries = 0; tries < 500; ++tries) {
        std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
        pid_t child = 0;
        if (in >> child && child > 0) return child;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Waits until text appears in the output behind marker.
bool waitForAfter(Session& session, const std::string& marker, const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPatience);
    while (std::chrono::steady_clock::now() < deadline) {
        session.waitFor(std::string(1, '\0'), 0.05);  // takes in what has come
        const std::string& out = session.output();
        std::size_t at = out.rfind(marker);
        if (at != std::string::npos && out.find(text, at) != std::string::npos) return true;
    }
    return false;
}

// Waits until text appears in the output from byte from on.
bool waitForAfter(Session& session, std::size_t from, const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPatience);
    while (std::chrono::steady_clock::now() < deadline) {
        session.waitFor(std::string(1, '\0'), 0.05);
        if (session.output().find(text, from) != std::string::npos) return true;
    }
    return false;
}

void stop(Session& session, pid_t novu, Stop how) {
    if (how == Stop::Signal) {
        ::kill(novu, SIGTSTP);
    } else {
        session.send("\x1a");
    }
}

class FaultStop : public ::testing::TestWithParam<Stop> {};

// A shell with job control: NOVU stops, the shell says so and continues it.
TEST_P(FaultStop, UnderJobControlStopsAndComesBackWhole) {
    Scratch s;
    writeConfig(s.path());
    makeGrab(s.path(), "PKT", packetDescription());
    Session::Options onTerminal;
    onTerminal.pty = true;
    Session shell(s.path(),
                  {"--norc", "--noprofile", "-c",
                   "set -m; \"$0\" PKT; echo STOPPED-ONCE; fg >/dev/null; echo STOPPED-TWICE; fg >/dev/null",
                   NOVU_EXE},
                  onTerminal, "/bin/bash");
    ASSERT_TRUE(shell.waitFor("00001/00010")) << shell.output();
    const pid_t novu = childOf(shell.pid());
    ASSERT_GT(novu, 0);

    stop(shell, novu, GetParam());
    ASSERT_TRUE(shell.waitFor("STOPPED-ONCE")) << shell.output();
    EXPECT_TRUE(waitForAfter(shell, "STOPPED-ONCE", "00001/00010")) << "the screen is drawn again";
    EXPECT_TRUE(waitForAfter(shell, "STOPPED-ONCE", "Topic 8")) << "the list is drawn again";
    EXPECT_TRUE(isRaw(shell.terminalSettings())) << "raw mode again";

    // With a question open: it comes back with its answer, and goes on.
    shell.send("oSAV");
    ASSERT_TRUE(shell.waitFor("Filename: ")) << shell.output();
    ASSERT_TRUE(shell.waitFor("V")) << shell.output();
    stop(shell, novu, GetParam());
    ASSERT_TRUE(shell.waitFor("STOPPED-TWICE")) << shell.output();
    EXPECT_TRUE(waitForAfter(shell, "STOPPED-TWICE", "Topic 8")) << "the list is drawn again";
    EXPECT_TRUE(waitForAfter(shell, "STOPPED-TWICE", "Filename: SAV")) << "the question is drawn again";
    EXPECT_TRUE(isRaw(shell.terminalSettings())) << "raw mode again";
    shell.send("ED\r");
    EXPECT_TRUE(shell.waitForFile(s.file("SAVED"))) << "the answer was kept and taken";
    shell.send("q\r\r");
    Ending end = shell.finish();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
}

// No job control (NOVU leads its own session, so the kernel discards the
// stop): NOVU goes on at once in raw mode and draws the screen again.
TEST_P(FaultStop, WithoutJobControlGoesOnAtOnceRedrawn) {
    Scratch s;
    writeConfig(s.path());
    makeGrab(s.path(), "PKT", packetDescription());
    Session::Options onTerminal;
    onTerminal.pty = true;
    Session novu(s.path(), {"PKT"}, onTerminal);
    ASSERT_TRUE(novu.waitFor("00001/00010")) << novu.output();
    const std::size_t before = novu.output().size();

    stop(novu, novu.pid(), GetParam());
    EXPECT_TRUE(waitForAfter(novu, before, "\x1b[2J")) << "the screen is cleared and drawn again";
    EXPECT_TRUE(waitForAfter(novu, before, "00001/00010")) << novu.output();
    EXPECT_TRUE(isRaw(novu.terminalSettings()));
    novu.send("q\r\r");
    Ending end = novu.finish();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultStop, ::testing::Values(Stop::Signal, Stop::CtrlZ),
                         [](const ::testing::TestParamInfo<Stop>& info) {
                             return std::string(info.param == Stop::Signal ? "BySigtstp" : "ByCtrlZ");
                         });

// Continued after SIGSTOP (which cannot be caught): drawn again, raw.
TEST(FaultStopSignal, ContinuedAfterSigstopIsRedrawn) {
    Scratch s;
    writeConfig(s.path());
    makeGrab(s.path(), "PKT", packetDescription());
    Session::Options onTerminal;
    onTerminal.pty = true;
    Session novu(s.path(), {"PKT"}, onTerminal);
    ASSERT_TRUE(novu.waitFor("00001/00010")) << novu.output();
    const std::size_t before = novu.output().size();
    novu.signal(SIGSTOP);
    novu.signal(SIGCONT);
    EXPECT_TRUE(waitForAfter(novu, before, "00001/00010")) << novu.output();
    EXPECT_TRUE(isRaw(novu.terminalSettings()));
    novu.send("q\r\r");
    EXPECT_EQ(novu.finish().status, 1);
}

// An editor that leaves the terminal in another mode: raw mode again after it.
TEST(FaultStopSignal, RawModeAgainAfterTheEditor) {
    Scratch s;
    Scratch aside;
    writeConfig(s.path(), writeScript(aside.file("editor.sh"), "stty sane\necho text > \"$1\"\n"));
    makeGrab(s.path(), "PKT", packetDescription());
    Session::Options onTerminal;
    onTerminal.pty = true;
    Session novu(s.path(), {"PKT"}, onTerminal);
    ASSERT_TRUE(novu.waitFor("00001/00010")) << novu.output();
    novu.send("pCHAT\rALL\rHello\r");
    ASSERT_TRUE(novu.waitFor("Are you sure to send this message: ")) << novu.output();
    EXPECT_TRUE(isRaw(novu.terminalSettings()));
    novu.send("\r");
    ASSERT_TRUE(novu.waitForFile(s.file("PKT1.zid")));
    novu.send("q\r\r");
    EXPECT_EQ(novu.finish().status, 1);
}

// On a pipe 0x1A is a byte without a command.
TEST(FaultStopSignal, CtrlZOnAPipeDoesNothing) {
    Scratch s;
    writeConfig(s.path());
    makeGrab(s.path(), "PKT", packetDescription());
    Ending end = runWithKeys(s.path(), {"PKT"}, "\x1a" "q\r\r");
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.out.find("\x1b[2J", 4), end.out.find("\x1b[2J\nThank you")) << "no redraw before the farewell";
}

}  // namespace
}  // namespace novu::fault
