#include "term/editor_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace novu {

namespace {

// The child must not run the program's own handlers (they would remove the
// index file) nor keep the ignoring done for the wait: it gets the default
// actions, except that a signal the user had ignored stays ignored.
void resetChildSignal(int signalNumber, const struct sigaction* userAction) {
    struct sigaction current {};
    sigaction(signalNumber, nullptr, &current);
    const struct sigaction& basis = userAction != nullptr ? *userAction : current;
    if (basis.sa_handler == SIG_IGN && (basis.sa_flags & SA_SIGINFO) == 0) {
        if (userAction != nullptr) sigaction(signalNumber, userAction, nullptr);
        return;
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signalNumber, &byDefault, nullptr);
}

// The program's other handled signals, which the child must not handle either.
constexpr int kOtherHandledSignals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR, SIGTSTP, SIGCONT};

}  // namespace

bool runEditor(Console& console, const std::string& editorCommand, const std::string& fileName) {
    console.suspend();

    // The child tells a failed start through a pipe that its exec closes.
    int started[2] = {-1, -1};
    bool told = ::pipe2(started, O_CLOEXEC) == 0;

    // As system() does: the editor owns Ctrl-C and Ctrl-\ while it runs.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction userInt {};
    struct sigaction userQuit {};
    sigaction(SIGINT, &ignore, &userInt);
    sigaction(SIGQUIT, &ignore, &userQuit);

    // No signal handler may run in the child before it has reset them.
    sigset_t blocked;
    sigset_t previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGCHLD);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    for (int other : kOtherHandledSignals) sigaddset(&blocked, other);
    sigprocmask(SIG_BLOCK, &blocked, &previousMask);

    pid_t child = fork();
    if (child == 0) {
        resetChildSignal(SIGINT, &userInt);
        resetChildSignal(SIGQUIT, &userQuit);
        resetChildSignal(SIGTERM, nullptr);
        resetChildSignal(SIGHUP, nullptr);
        for (int other : kOtherHandledSignals) resetChildSignal(other, nullptr);
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        sigaction(SIGPIPE, &byDefault, nullptr);
        sigprocmask(SIG_SETMASK, &previousMask, nullptr);
        char* const argv[] = {const_cast<char*>(editorCommand.c_str()), const_cast<char*>(fileName.c_str()),
                              nullptr};
        execv(editorCommand.c_str(), argv);
        if (told) {
            char failed = 1;
            ssize_t ignored = ::write(started[1], &failed, 1);
            (void)ignored;
        }
        _exit(127);  // could not be started
    }
    bool ran = child > 0;
    if (told) {
        ::close(started[1]);
        char failed = 0;
        ssize_t got = 0;
        while (ran && (got = ::read(started[0], &failed, 1)) < 0 && errno == EINTR) {
        }
        ran = ran && got == 0;
        ::close(started[0]);
    }

    // A terminating signal during the wait still restores and cleans up.
    sigset_t waitMask = previousMask;
    sigaddset(&waitMask, SIGCHLD);
    sigprocmask(SIG_SETMASK, &waitMask, nullptr);

    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }

    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    sigaction(SIGINT, &userInt, nullptr);
    sigaction(SIGQUIT, &userQuit, nullptr);
    console.resume();
    return ran;
}

}  // namespace novu
