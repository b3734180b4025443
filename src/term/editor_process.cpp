#include "term/editor_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "term/signal_policy.h"

namespace novu {

bool runEditor(Console& console, const std::string& editorCommand, const std::string& fileName) {
    console.suspend();

    // The child tells a failed start through a pipe that its exec closes.
    int started[2] = {-1, -1};
    bool told = ::pipe2(started, O_CLOEXEC) == 0;

    bool ran = false;
    {
        // As system() does: the editor owns Ctrl-C and Ctrl-\ while it runs.
        // A terminating signal during the wait still restores and cleans up.
        SignalActions waiting;
        waiting.set(SIGINT, SIG_IGN);
        waiting.set(SIGQUIT, SIG_IGN);

        pid_t child = -1;
        {
            // No handler of the program's may run in the child, which starts
            // with what the program found: dispositions and signal mask.
            SignalsHeld held;
            child = fork();
            if (child == 0) {
                resetSignalsForExec();
                char* const argv[] = {const_cast<char*>(editorCommand.c_str()),
                                      const_cast<char*>(fileName.c_str()), nullptr};
                execv(editorCommand.c_str(), argv);
                if (told) {
                    char failed = 1;
                    ssize_t ignored = ::write(started[1], &failed, 1);
                    (void)ignored;
                }
                _exit(127);  // could not be started
            }
            ran = child > 0;
            if (told) {
                ::close(started[1]);
                char failed = 0;
                ssize_t got = 0;
                while (ran && (got = ::read(started[0], &failed, 1)) < 0 && errno == EINTR) {
                }
                ran = ran && got == 0;
                ::close(started[0]);
            }
        }
        if (child > 0) {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    console.resume();
    return ran;
}

}  // namespace novu
