// The console the program draws on and reads keys from. Bytes written are
// code-page bytes (or UTF-8 text) and control sequences; keys arrive as PC
// key bytes (0 and a scan code for keys without a character).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "term/charset.h"
#include "term/screen_text.h"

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

// Thrown by readRawKey when the whole screen must be drawn again: the
// terminal changed its size, the program was stopped and continued, or the
// user asked for it (Ctrl-L on a terminal). Distinct from every key; the read can simply be made again.
struct ScreenChanged : std::runtime_error {
    ScreenChanged() : std::runtime_error("screen changed") {}
};

struct ScreenSize {
    uint16_t rows = 0;
    uint16_t columns = 0;
};

class Console {
public:
    virtual ~Console() = default;

    // Output may be held until flush(); readRawKey() flushes first. write
    // takes code-page bytes, writeUtf8 UTF-8 text (the text of UTF-8
    // records); both with the program's control sequences, converted for
    // the terminal by its set (see ScreenCharset).
    virtual void write(std::string_view bytes) = 0;
    virtual void writeUtf8(std::string_view utf8Text) = 0;
    virtual void flush() = 0;

    // A display pass's pieces, each by its set, in order.
    void writeScreen(const ScreenText& text) {
        text.forEachPiece([this](std::string_view codePage) { write(codePage); },
                          [this](std::string_view utf8) { writeUtf8(utf8); });
    }

    // Waits for the next key byte; throws EndOfInput when input has ended.
    virtual uint8_t readRawKey() = 0;

    virtual TimeOfDay timeOfDay() = 0;

    // The terminal's size as it is now; nothing when the output is no
    // terminal or the size cannot be read.
    virtual std::optional<ScreenSize> screenSize() = 0;

    // The set the console converts to on output and from on input; what is
    // written and read through the console stays code page (or UTF-8, by
    // writeUtf8) either way.
    virtual const ScreenCharset& screenCharset() const = 0;
    TerminalCharset charset() const { return screenCharset().kind(); }

    // Around running another program on the terminal: suspend() flushes and
    // gives the user's terminal mode back; resume() takes raw mode again.
    virtual void suspend() = 0;
    virtual void resume() = 0;
};

}  // namespace novu
