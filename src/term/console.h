// The console the program draws on and reads keys from. Bytes written are
// code-page bytes and control sequences; keys arrive as PC key bytes (0 and a
// scan code for keys without a character).
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace novu {

struct TimeOfDay {
    unsigned hour = 0;    // 0..23
    unsigned minute = 0;  // 0..59
};

// Thrown by readRawKey when the input has ended (hang-up, closed pipe):
// distinct from every key.
struct EndOfInput : std::runtime_error {
    EndOfInput() : std::runtime_error("end of input") {}
};

// Draws the whole screen again, as its owner of the moment knows it.
using ScreenPainter = std::function<void()>;

class Console {
public:
    virtual ~Console() = default;

    // Who draws the screen sets how it is drawn again whole, for when the
    // console finds the picture on the terminal lost (the program was
    // stopped and continued); an empty painter draws nothing.
    ScreenPainter setScreenPainter(ScreenPainter painter) {
        std::swap(painter_, painter);
        return painter;
    }
    const ScreenPainter& screenPainter() const { return painter_; }

    // Output may be held until flush(); readRawKey() flushes first.
    virtual void write(std::string_view bytes) = 0;
    virtual void flush() = 0;

    // Waits for the next key byte; throws EndOfInput when input has ended.
    virtual uint8_t readRawKey() = 0;

    virtual TimeOfDay timeOfDay() = 0;

    // Around running another program on the terminal: suspend() flushes and
    // gives the user's terminal mode back; resume() takes raw mode again.
    virtual void suspend() = 0;
    virtual void resume() = 0;

    // A file that a terminating signal removes after the terminal is
    // restored, before the process ends by that signal (the reader's index);
    // an empty path clears it.
    virtual void removeOnSignal(const std::string& path) = 0;

protected:
    // The screen must be drawn again: called between key reads, it has the
    // painter draw it (the bytes go out with the next flush).
    void screenLost() {
        if (painter_) painter_();
    }

private:
    ScreenPainter painter_;
};

// A painter set for a scope (a question on the bottom row) and the one
// before it put back at the scope's end.
class ScreenPainterScope {
public:
    ScreenPainterScope(Console& console, ScreenPainter painter)
        : console_(console), previous_(console.setScreenPainter(std::move(painter))) {}
    ~ScreenPainterScope() { console_.setScreenPainter(std::move(previous_)); }
    ScreenPainterScope(const ScreenPainterScope&) = delete;
    ScreenPainterScope& operator=(const ScreenPainterScope&) = delete;

    // The painter that was set before this scope.
    void paintPrevious() const {
        if (previous_) previous_();
    }

private:
    Console& console_;
    ScreenPainter previous_;
};

}  // namespace novu
