// Runs a small console program in a pseudo-terminal and watches the terminal
// settings from outside.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace {

using novu::test::exists;

class PseudoTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        // The user's settings: an ordinary line-editing terminal.
        struct termios cooked {};
        ASSERT_EQ(tcgetattr(slave_, &cooked), 0);
        cooked.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
        cooked.c_iflag |= ICRNL | IXON;
        cooked.c_oflag |= OPOST | ONLCR;
        cooked.c_cc[VERASE] = 0x7F;
        ASSERT_EQ(tcsetattr(slave_, TCSANOW, &cooked), 0);
        user_ = settings();
    }

    void TearDown() override {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        EXPECT_TRUE(scratch_.remove());
    }

    struct termios settings() const {
        struct termios now {};
        EXPECT_EQ(tcgetattr(slave_, &now), 0);
        return now;
    }

    // The program in the terminal as its controlling terminal, under a UTF-8 locale.
    void start(std::vector<std::string> args, bool ignoreHangUp = false) {
        args.insert(args.begin(), TERM_HELPER_EXE);
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            close(master_);
            if (login_tty(slave_) != 0) _exit(120);
            struct rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            setenv("LC_ALL", "C.UTF-8", 1);
            if (ignoreHangUp) signal(SIGHUP, SIG_IGN);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(121);
        }
    }

    // Output of the program until marker appears (false after 10 s).
    bool waitFor(const std::string& marker) {
        struct timespec begin {};
        clock_gettime(CLOCK_MONOTONIC, &begin);
        while (output_.find(marker) == std::string::npos) {
            struct timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec - begin.tv_sec > 10) return false;
            struct pollfd request = {master_, POLLIN, 0};
            if (poll(&request, 1, 100) <= 0) continue;
            char buffer[512];
            ssize_t got = read(master_, buffer, sizeof buffer);
            if (got > 0) output_.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    void type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    int finish() {
        int status = 0;
        EXPECT_EQ(waitpid(child_, &status, 0), child_);
        child_ = -1;
        return status;
    }

    void expectRaw() const {
        struct termios now = settings();
        EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(now.c_iflag & (IXON | ICRNL), 0u);
        EXPECT_EQ(now.c_oflag & (OPOST | ONLCR), static_cast<tcflag_t>(OPOST | ONLCR));
        EXPECT_EQ(now.c_cc[VMIN], 1);
        EXPECT_EQ(now.c_cc[VTIME], 0);
    }

    void expectUserSettings() const {
        struct termios now = settings();
        EXPECT_EQ(now.c_iflag, user_.c_iflag);
        EXPECT_EQ(now.c_oflag, user_.c_oflag);
        EXPECT_EQ(now.c_lflag, user_.c_lflag);
        EXPECT_EQ(now.c_cflag, user_.c_cflag);
        EXPECT_EQ(std::memcmp(now.c_cc, user_.c_cc, sizeof now.c_cc), 0);
    }

    // Types q, the helper's key to end, and expects a normal end with the
    // user's settings back.
    void quitNormally() {
        type("q");
        ASSERT_TRUE(waitFor("DONE")) << output_;
        int status = finish();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        expectUserSettings();
    }

    novu::test::ScratchDir scratch_{"novu-term"};
    const std::string dir_ = scratch_.path();
    int master_ = -1;
    int slave_ = -1;
    pid_t child_ = -1;
    struct termios user_ {};
    std::string output_;
};

TEST_F(PseudoTerminal, RawWhileRunningAndTheUserSettingsBackAtTheEnd) {
    start({"keys", dir_ + "/unused.idx"});
    ASSERT_TRUE(waitFor("READY")) << output_;
    expectRaw();
    // The code-page byte shows as its glyph, "\n" arrives as CR LF.
    EXPECT_NE(output_.find("READY \xc3\xa4\r\n"), std::string::npos) << output_;

    // Up, Backspace (the erase byte), Ctrl-H, a typed a umlaut, Ctrl-C, Enter.
    type("\x1b[A\x7f\x08\xc3\xa4\x03\r");
    ASSERT_TRUE(waitFor("K:0d\r\n")) << output_;
    EXPECT_NE(output_.find("K:00\r\nK:48\r\nK:08\r\nK:08\r\nK:84\r\nK:03\r\nK:0d\r\n"), std::string::npos)
        << output_;
    quitNormally();
}

TEST_F(PseudoTerminal, TerminatingSignalsRestoreAndRemoveTheCleanupFile) {
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signalNumber));
        const std::string cleanup = dir_ + "/GRAB.idx";
        std::ofstream(cleanup) << "index";
        ASSERT_TRUE(exists(cleanup));
        output_.clear();
        start({"keys", cleanup});
        ASSERT_TRUE(waitFor("READY")) << output_;
        expectRaw();

        kill(child_, signalNumber);
        int status = finish();
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signalNumber);
        expectUserSettings();
        EXPECT_FALSE(exists(cleanup));
    }
}

TEST_F(PseudoTerminal, TheEditorRunsWithTheUserSettings) {
    const std::string report = dir_ + "/REPLY1.ZMS";
    start({"editor", TERM_HELPER_EXE, report});
    ASSERT_TRUE(waitFor("READY")) << output_;
    expectRaw();

    type("e");
    ASSERT_TRUE(waitFor("BACK")) << output_;
    expectRaw();
    std::ifstream in(report);
    std::string seen;
    std::getline(in, seen);
    // Echo and line editing on; Ctrl-C and Ctrl-\ the editor's own, and no
    // handler of the program left in it.
    EXPECT_EQ(seen, "echo=1 icanon=1 isig=1 int=default quit=default term=default");

    // The editor sent SIGINT and SIGQUIT to the waiting program, which went on.
    quitNormally();
}

TEST_F(PseudoTerminal, AnEditorThatCannotStartIsPassedOver) {
    start({"editor", dir_ + "/no-such-editor", dir_ + "/REPLY1.ZMS"});
    ASSERT_TRUE(waitFor("READY")) << output_;
    type("e");
    ASSERT_TRUE(waitFor("BACK")) << output_;
    expectRaw();
    quitNormally();
}

TEST_F(PseudoTerminal, HangUpWithSigHupIgnoredEndsTheInput) {
    // Started under nohup: the hang-up signal stays ignored, so the read must
    // report the end of input instead of waiting or spinning.
    start({"keys", dir_ + "/unused.idx"}, true);
    ASSERT_TRUE(waitFor("READY")) << output_;
    close(master_);
    master_ = -1;
    int status = finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);  // the helper's answer to EndOfInput
}

}  // namespace
