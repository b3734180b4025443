// The console on standard input/output of a POSIX terminal (or pipes).
#pragma once

#include <memory>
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
    std::optional<ScreenSize> screenSize() override;
    TerminalCharset charset() const override;  // the user's locale's
    void suspend() override;
    void resume() override;
    void removeOnSignal(const std::string& path) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace novu
