// The console on standard input/output of a POSIX terminal (or pipes).
#pragma once

#include <string>

#include "term/console.h"

namespace novu {

class PosixConsole : public Console {
public:
    // Enters raw mode when standard input is a terminal and installs the
    // handlers that restore it on SIGTERM, SIGHUP, SIGQUIT and SIGINT.
    PosixConsole();
    ~PosixConsole() override;  // restores the terminal
    PosixConsole(const PosixConsole&) = delete;
    PosixConsole& operator=(const PosixConsole&) = delete;

    void write(std::string_view bytes) override;
    void flush() override;
    uint8_t readRawKey() override;
    TimeOfDay timeOfDay() override;
    void suspend() override;
    void resume() override;

private:
    struct State;
    State* state_;
};

// A file that a terminating signal (SIGTERM, SIGHUP, SIGQUIT, SIGINT) removes
// after restoring the terminal, before the process ends by that signal; the
// reader names its index file here. An empty path clears it.
void setSignalCleanupFile(const std::string& path);

}  // namespace novu
