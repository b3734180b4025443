// Turns the bytes a terminal sends into PC key bytes: escape sequences of
// cursor and function keys become 0 and a scan code, Escape followed at once
// by a letter becomes Alt-letter, the erase byte becomes 0x08 and UTF-8
// characters become code-page bytes.
#pragma once

#include <cstdint>

namespace novu {

// Where the decoder takes its bytes from.
class ByteSource {
public:
    static constexpr int kTimeout = -1;  // nothing arrived within the wait
    static constexpr int kEnd = -2;      // the input has ended
    static constexpr int kRedraw = -3;   // the screen must be drawn again

    virtual ~ByteSource() = default;

    // The next byte (0..255), kTimeout, or kEnd. timeoutMs < 0 waits without
    // limit (and never gives kTimeout).
    virtual int nextByte(int timeoutMs) = 0;
};

// How long Escape waits for a following byte before it counts as a lone
// Escape key. A terminal sends the bytes of one key's sequence in a single
// write, so they arrive together, over ssh within one packet; 50 ms is far
// above that spread and the scheduling noise of a loaded machine, yet well
// below the roughly 100 ms from which a person notices that Escape lags.
constexpr int kEscapeWaitMs = 50;

// How long the rest of a sequence already begun (ESC [ or ESC O and more) may
// take. Only a sequence cut in transit ever waits this long, so it is
// generous, which keeps the tail of a split sequence from being typed as text.
constexpr int kSequenceWaitMs = 300;

class KeyDecoder {
public:
    // eraseByte: the terminal's erase byte delivered as 0x08, or -1 for none.
    // utf8: input characters are UTF-8 and are turned into code-page bytes.
    // nulIsPrefix: a 0 byte is the prefix of a scan code that the next byte
    // gives as it is (keys written by a script); otherwise a 0 byte is the
    // key Ctrl-@ of a terminal, delivered as 0, 3.
    // redrawKey: Ctrl-L asks for the screen to be drawn again (a terminal's
    // key; on a pipe it is a byte like any other).
    KeyDecoder(ByteSource& source, int eraseByte, bool utf8, bool nulIsPrefix = false, bool redrawKey = false)
        : source_(source), eraseByte_(eraseByte), utf8_(utf8), nulIsPrefix_(nulIsPrefix), redrawKey_(redrawKey) {}

    // The next key byte; a key without a character gives 0 and, on the next
    // call, its scan code. Throws EndOfInput once the input has ended, and
    // ScreenChanged when the source says the screen must be drawn again.
    uint8_t next();

private:
    // What one escape sequence or UTF-8 character came to.
    struct Decoded {
        enum Kind { kNothing, kByte, kScanCode } kind = kNothing;
        uint8_t value = 0;
    };

    int take(int timeoutMs);  // the pushed-back byte first; notes the end
    Decoded afterEscape();
    Decoded afterCsi();
    Decoded afterSs3();
    Decoded utf8Character(int lead);

    ByteSource& source_;
    int eraseByte_;
    bool utf8_;
    bool nulIsPrefix_;
    bool redrawKey_;
    bool redrawPending_ = false;  // came while a sequence was being read
    bool scanCodeNext_ = false;  // the byte after a 0 prefix comes as it is
    int pushedBack_ = -1;
    int pendingScan_ = -1;
    bool ended_ = false;
};

}  // namespace novu
