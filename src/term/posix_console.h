// The console on standard input/output of a POSIX terminal (or pipes).
#pragma once

#include <memory>
#include <string>

#include "term/console.h"

namespace novu {

class PosixConsole : public Console {
public:
    // Enters raw mode when standard input is a terminal and installs the
    // handlers that restore it on a terminating signal (SIGTERM, SIGHUP,
    // SIGQUIT, SIGINT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
    // SIGPWR). SIGTSTP and Ctrl-Z on a terminal give the terminal back and
    // stop; when continued, raw mode is taken again and the key read throws
    // ScreenChanged, as it does when the window changes its size (SIGWINCH).
    // SIGPIPE and SIGXFSZ are ignored.
    PosixConsole();
    ~PosixConsole() override;  // restores the terminal
    PosixConsole(const PosixConsole&) = delete;
    PosixConsole& operator=(const PosixConsole&) = delete;

    void write(std::string_view bytes) override;
    void flush() override;
    uint8_t readRawKey() override;
    TimeOfDay timeOfDay() override;
    std::optional<ScreenSize> screenSize() override;
    TerminalCharset charset() const override;  // the user's locale's
    void suspend() override;
    void resume() override;
    void removeOnSignal(const std::string& path) override;

private:
    void afterStopOrContinue();
    void stopHere();

    struct State;
    std::unique_ptr<State> state_;
};

// Installs the handlers for terminating and crash signals ahead of any
// console (the index build runs before the reader), so that such a signal
// removes the file named by removeFileOnSignal; the console keeps them.
void guardAgainstSignals();
void removeFileOnSignal(const std::string& path);

}  // namespace novu
