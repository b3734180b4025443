// The signal policy: owners put back what they replaced, an ending signal
// empties the removal list and ends the process by itself, and a child is
// given what the program found.
#include "term/signal_policy.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "frame/removal_list.h"
#include "support/scratch_dir.h"

namespace novu {
namespace {

extern "C" void firstHandler(int) {}
extern "C" void secondHandler(int) {}

void (*handlerOf(int signalNumber))(int) {
    struct sigaction now {};
    sigaction(signalNumber, nullptr, &now);
    return now.sa_handler;
}

// Runs check in a child process (the policy notes what it found once per
// process, so that each test starts from what it sets up); its exit status.
template <class Check>
int inChild(Check check) {
    pid_t child = fork();
    if (child == 0) _exit(check());
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(SignalActions, PutBackWhatTheyReplacedLastFirst) {
    int status = inChild([] {
        struct sigaction first {};
        first.sa_handler = firstHandler;
        sigemptyset(&first.sa_mask);
        sigaction(SIGUSR1, &first, nullptr);
        int failed = 0;
        {
            SignalActions outer;
            outer.set(SIGUSR1, SIG_IGN);
            outer.set(SIGUSR1, secondHandler);  // the action kept is still the first one replaced
            {
                SignalActions inner;
                inner.set(SIGUSR1, SIG_DFL);
                failed |= handlerOf(SIGUSR1) == SIG_DFL ? 0 : 1;
            }
            failed |= handlerOf(SIGUSR1) == secondHandler ? 0 : 2;
        }
        failed |= handlerOf(SIGUSR1) == firstHandler ? 0 : 4;
        return failed;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: inner not set, 2: inner not put back, 4: outer not put back";
}

// What the guard does with the signal sent to itself.
int endingInChild(int signalNumber, bool ignoredAtStart, const std::string& listed) {
    return inChild([=] {
        if (ignoredAtStart) signal(signalNumber, SIG_IGN);
        RemovedOnSignal entry(listed);
        SignalGuard guard;
        raise(signalNumber);
        return 0;
    });
}

TEST(SignalGuard, AnEndingSignalRemovesTheListedFilesAndEndsByItself) {
    test::ScratchDir dir;
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGUSR2}) {
        dir.write("temp", "x");
        int status = endingInChild(signalNumber, false, dir.file("temp"));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << signalNumber;
        EXPECT_FALSE(dir.exists("temp")) << signalNumber;
    }
    // Ignored by whoever started the program (nohup): it stays ignored.
    dir.write("temp", "x");
    int status = endingInChild(SIGHUP, true, dir.file("temp"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(dir.exists("temp"));
}

// A child started under the guard and the console's actions gets the
// dispositions and the mask found at the start: SIGXFSZ and SIGPIPE not
// ignored, SIGTERM not handled, SIGUSR2 blocked as it was.
TEST(SignalsForExec, TheChildGetsWhatWasFound) {
    int status = inChild([] {
        sigset_t usr2;
        sigemptyset(&usr2);
        sigaddset(&usr2, SIGUSR2);
        sigprocmask(SIG_BLOCK, &usr2, nullptr);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        SignalGuard guard;
        SignalActions console;
        console.set(SIGPIPE, SIG_IGN);
        SignalsHeld held;
        int status = inChild([] {
            resetSignalsForExec();
            sigset_t mask;
            sigprocmask(SIG_BLOCK, nullptr, &mask);
            return handlerOf(SIGXFSZ) == SIG_DFL && handlerOf(SIGPIPE) == SIG_DFL && handlerOf(SIGTERM) == SIG_DFL &&
                           sigismember(&mask, SIGUSR2) == 1 && sigismember(&mask, SIGTERM) == 0
                       ? 0
                       : 1;
        });
        return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace novu
