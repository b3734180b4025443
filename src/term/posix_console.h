// The console on standard input/output of a POSIX terminal (or pipes).
#pragma once

#include <memory>
#include <string>

#include "term/console.h"

namespace novu {

class PosixConsole : public Console {
public:
    // Enters raw mode when standard input is a terminal, under a SignalGuard
    // (signal_policy.h) whose ending signals restore it first. SIGTSTP and
    // Ctrl-Z on a terminal give the terminal back and stop; when continued,
    // raw mode is taken again and the key read throws ScreenChanged, as it
    // does when the window changes its size (SIGWINCH). SIGPIPE is ignored.
    // Raw mode changed behind the console's back (by a program the editor
    // left running) is set again before each key and while a key is awaited.
    PosixConsole();
    ~PosixConsole() override;  // restores the terminal and the handlers
    PosixConsole(const PosixConsole&) = delete;
    PosixConsole& operator=(const PosixConsole&) = delete;

    void write(std::string_view bytes) override;
    void writeUtf8(std::string_view utf8Text) override;
    void flush() override;
    uint8_t readRawKey() override;
    TimeOfDay timeOfDay() override;
    std::optional<ScreenSize> screenSize() override;
    const ScreenCharset& screenCharset() const override;  // the user's locale's
    void suspend() override;
    void resume() override;

private:
    void afterStopOrContinue();
    void stopHere();

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace novu
