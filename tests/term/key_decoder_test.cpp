/*
 * Checks how KeyDecoder turns the bytes a terminal or pipe sends into PC keys, where an extended
 * key is a 0 followed by its scan code. Input is a list of ints, so that pauses, redraw marks and
 * bytes can stand in one script. ScriptedSource plays the list, decodeAll calls next() until the
 * input ends, and runTable compares the collected keys with those of each table row. Tests about
 * waiting, the repeated end and redraws drive a decoder by hand, because there the order of single
 * next() calls matters.
 */
#include "term/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "term/console.h"
#include "term/keys.h"

namespace novu {
namespace {

using Events = std::vector<int>;

// Bytes as they arrive from the terminal.
Events bytes(std::string_view text) {
    Events out;
    // The cast keeps high bytes positive: 0xC3 goes in as 195, where a signed char would give -61
    // and no longer be a byte value.
    for (char c : text) out.push_back(static_cast<unsigned char>(c));
    return out;
}

// Joins byte runs and kPause into one script. The left side is taken by value, so a chain of +
// never changes kPause or another operand.
Events operator+(Events a, const Events& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Nothing arrives within the wait.
const Events kPause = {ByteSource::kTimeout};

// Plays a list of events; an unlimited wait passes over pauses, as a real one
// would simply go on waiting. After the list the input has ended.
class ScriptedSource : public ByteSource {
public:
    explicit ScriptedSource(Events events) : events_(std::move(events)) {}

    // Hands out the next event, whatever the decoder is in the middle of. A negative timeout means
    // an unlimited wait, and a pause can only be seen by a call that gave a limit.
    int nextByte(int timeoutMs) override {
        ++calls;
        // Only limited waits are noted, so a test can tell how long the decoder was ready to wait
        // after an Escape.
        if (timeoutMs >= 0) timedWaits.push_back(timeoutMs);
        while (next_ < events_.size()) {
            int event = events_[next_++];
            // In ESC, pause, ESC, pause the limited wait after each ESC uses up its pause. A pause
            // met by an unlimited wait is dropped, and the loop goes on to the next event.
            if (event == kTimeout && timeoutMs < 0) continue;
            return event;
        }
        // Counted on each call that finds the list used up, which shows whether a decoder asks
        // again after it has been told of the end.
        ++endsReported;
        return kEnd;
    }

    int calls = 0;
    int endsReported = 0;
    std::vector<int> timedWaits;

private:
    Events events_;
    // Index of the next event to play; it stops at events_.size(), from where nextByte gives kEnd
    // on each further call.
    std::size_t next_ = 0;
};

// The values next() returned, in order, and whether EndOfInput was what stopped the collecting.
struct Decoded {
    std::vector<int> keys;
    bool ended = false;
};

// Runs one new decoder over the source. Only EndOfInput is caught, so a script with redraw marks
// has to be driven by hand instead.
Decoded decodeAll(ScriptedSource& source, int eraseByte, bool utf8, bool nulIsPrefix = false) {
    KeyDecoder decoder(source, eraseByte, utf8, nulIsPrefix);
    Decoded out;
    // The limit keeps a decoder that never reports the end from hanging the test; ended then stays
    // false. It also means a script must give fewer than 200 values, since the end needs a call of
    // its own.
    for (int i = 0; i < 200; ++i) {
        try {
            out.keys.push_back(decoder.next());
        } catch (const EndOfInput&) {
            out.ended = true;
            break;
        }
    }
    return out;
}

// One table row. In keys an extended key takes two entries, so Up is {0, kUp}, and an empty list
// means the input gives no key at all.
struct Case {
    const char* name;
    Events input;
    std::vector<int> keys;
};

// Each row gets its own source and decoder, so a half-read sequence in one row cannot change the
// next. The row's name is printed with a failure.
void runTable(const std::vector<Case>& cases, int eraseByte, bool utf8, bool nulIsPrefix = false) {
    for (const Case& c : cases) {
        ScriptedSource source(c.input);
        Decoded got = decodeAll(source, eraseByte, utf8, nulIsPrefix);
        EXPECT_TRUE(got.ended) << c.name;
        EXPECT_EQ(got.keys, c.keys) << c.name;
    }
}

constexpr int kUp = scan::kUp, kDown = scan::kDown, kLeft = scan::kLeft, kRight = scan::kRight;
// This kEnd is the scan code of the End key. Inside ScriptedSource the same name means the
// end-of-input mark inherited from ByteSource, because class scope is searched first.
constexpr int kHome = scan::kHome, kEnd = scan::kEnd, kPgUp = scan::kPageUp, kPgDn = scan::kPageDown;
constexpr int kIns = scan::kInsert, kDel = scan::kDelete, kF1 = scan::kF1;

// Modifiers are dropped: ESC [ 1;5 A gives the same {0, kUp} as ESC [ A. The rxvt forms carry the
// modifier in the last byte instead, so ^, $ and @ have to end a numbered key just as ~ does.
TEST(KeyDecoder, CursorAndEditingKeysOfEachTerminal) {
    runTable(
        {
            {"Up, xterm normal", bytes("\x1b[A"), {0, kUp}},
            {"Up, application mode / tmux", bytes("\x1bOA"), {0, kUp}},
            {"Up with Ctrl, xterm", bytes("\x1b[1;5A"), {0, kUp}},
            {"Up with Shift, rxvt", bytes("\x1b[a"), {0, kUp}},
            {"Up with Ctrl, rxvt", bytes("\x1bOa"), {0, kUp}},
            {"Up with modifier, old SS3 form", bytes("\x1bO5A"), {0, kUp}},
            {"Down", bytes("\x1b[B"), {0, kDown}},
            {"Down, SS3", bytes("\x1bOB"), {0, kDown}},
            {"Down with Shift, rxvt", bytes("\x1b[b"), {0, kDown}},
            {"Right", bytes("\x1b[C"), {0, kRight}},
            {"Right, SS3", bytes("\x1bOC"), {0, kRight}},
            {"Right with Alt, xterm", bytes("\x1b[1;3C"), {0, kRight}},
            {"Left", bytes("\x1b[D"), {0, kLeft}},
            {"Left, SS3", bytes("\x1bOD"), {0, kLeft}},
            {"Left with Ctrl, rxvt", bytes("\x1bOd"), {0, kLeft}},
            {"Home, xterm", bytes("\x1b[H"), {0, kHome}},
            {"Home, xterm application mode", bytes("\x1bOH"), {0, kHome}},
            {"Home, VT220 / Linux console / tmux / screen", bytes("\x1b[1~"), {0, kHome}},
            {"Home, rxvt", bytes("\x1b[7~"), {0, kHome}},
            {"Home with Ctrl, rxvt", bytes("\x1b[7^"), {0, kHome}},
            {"Home with Ctrl, xterm", bytes("\x1b[1;5H"), {0, kHome}},
            {"End, xterm", bytes("\x1b[F"), {0, kEnd}},
            {"End, xterm application mode", bytes("\x1bOF"), {0, kEnd}},
            {"End, VT220 / Linux console / tmux / screen", bytes("\x1b[4~"), {0, kEnd}},
            {"End, rxvt", bytes("\x1b[8~"), {0, kEnd}},
            {"Page Up", bytes("\x1b[5~"), {0, kPgUp}},
            {"Page Up with Ctrl, xterm", bytes("\x1b[5;5~"), {0, kPgUp}},
            {"Page Up with Ctrl, rxvt", bytes("\x1b[5^"), {0, kPgUp}},
            {"Page Down", bytes("\x1b[6~"), {0, kPgDn}},
            {"Page Down with Shift, rxvt", bytes("\x1b[6$"), {0, kPgDn}},
            {"Insert", bytes("\x1b[2~"), {0, kIns}},
            {"Delete", bytes("\x1b[3~"), {0, kDel}},
            {"Delete with Shift, xterm", bytes("\x1b[3;2~"), {0, kDel}},
            {"Delete with Ctrl and Shift, rxvt", bytes("\x1b[3@"), {0, kDel}},
        },
        0x7F, true);
}

// The numbers have a gap: 15 is F5 but 17 is F6. Up to 15 the offset from kF1 is the number less
// 11, from 17 on the number less 12, so 20 gives kF1 + 8, which is F9. The Linux console's second
// bracket matters too: ESC [ [ A is F1, while ESC [ A is Up.
TEST(KeyDecoder, FunctionKeysOfEachTerminal) {
    runTable(
        {
            {"F1 xterm/VT220/tmux", bytes("\x1bOP"), {0, kF1}},
            {"F2 xterm/VT220/tmux", bytes("\x1bOQ"), {0, kF1 + 1}},
            {"F3 xterm/VT220/tmux", bytes("\x1bOR"), {0, kF1 + 2}},
            {"F4 xterm/VT220/tmux", bytes("\x1bOS"), {0, kF1 + 3}},
            {"F1 with Shift, xterm", bytes("\x1b[1;2P"), {0, kF1}},
            {"F4 with Ctrl, xterm", bytes("\x1b[1;5S"), {0, kF1 + 3}},
            {"F1 rxvt", bytes("\x1b[11~"), {0, kF1}},
            {"F2 rxvt", bytes("\x1b[12~"), {0, kF1 + 1}},
            {"F3 rxvt", bytes("\x1b[13~"), {0, kF1 + 2}},
            {"F4 rxvt", bytes("\x1b[14~"), {0, kF1 + 3}},
            {"F1 Linux console", bytes("\x1b[[A"), {0, kF1}},
            {"F2 Linux console", bytes("\x1b[[B"), {0, kF1 + 1}},
            {"F3 Linux console", bytes("\x1b[[C"), {0, kF1 + 2}},
            {"F4 Linux console", bytes("\x1b[[D"), {0, kF1 + 3}},
            {"F5 Linux console", bytes("\x1b[[E"), {0, kF1 + 4}},
            {"F5", bytes("\x1b[15~"), {0, kF1 + 4}},
            {"F6", bytes("\x1b[17~"), {0, kF1 + 5}},
            {"F7", bytes("\x1b[18~"), {0, kF1 + 6}},
            {"F8", bytes("\x1b[19~"), {0, kF1 + 7}},
            {"F9", bytes("\x1b[20~"), {0, kF1 + 8}},
            {"F10", bytes("\x1b[21~"), {0, scan::kF10}},
            {"F10 with Ctrl, xterm", bytes("\x1b[21;5~"), {0, scan::kF10}},
            {"F5 with Ctrl, rxvt", bytes("\x1b[15^"), {0, kF1 + 4}},
        },
        0x7F, true);
}

// ESC may be a key, the start of a sequence or an Alt prefix, and only what follows in time
// decides. After a pause, "[A" is two typed characters; at once, it is Up. ESC O is doubtful in
// the same way, Alt-O or the start of an SS3 key. The NUL row gives its length because a plain
// literal would end at the zero and yield no byte.
TEST(KeyDecoder, EscapeAltAndPlainBytes) {
    runTable(
        {
            {"lone Escape at the end", bytes("\x1b"), {0x1B}},
            {"lone Escape, pause, letter", bytes("\x1b") + kPause + bytes("x"), {0x1B, 'x'}},
            {"lone Escape, pause, then what looks like a sequence",
             bytes("\x1b") + kPause + bytes("[A"), {0x1B, '[', 'A'}},
            {"Escape then Enter at once", bytes("\x1b\r"), {0x1B, 0x0D}},
            {"Escape then a sequence", bytes("\x1b\x1b[A"), {0x1B, 0, kUp}},
            {"Escape twice with pauses", bytes("\x1b") + kPause + bytes("\x1b") + kPause, {0x1B, 0x1B}},
            {"Alt-U", bytes("\x1bu"), {0, scan::kAltU}},
            {"Alt-U shifted", bytes("\x1bU"), {0, scan::kAltU}},
            {"Alt-O: ESC O and nothing after it", bytes("\x1bO") + kPause + bytes("k"), {0, 0x18, 'k'}},
            {"Alt-O lower case", bytes("\x1bo"), {0, 0x18}},
            {"Alt-X then plain x", bytes("\x1bxx"), {0, 0x2D, 'x'}},
            {"NUL byte (Ctrl-@) keeps the two-byte form", bytes(std::string_view("\0", 1)), {0, 0x03}},
            {"control keys pass as typed", bytes("\x03\x13\x11\x0f\x1a\r\t\x02\x06"),
             {3, 0x13, 0x11, 0x0F, 0x1A, 0x0D, 9, 2, 6}},
            {"erase byte is Backspace, Ctrl-H stays", bytes("\x7f\x08"), {0x08, 0x08}},
            {"printable text", bytes("Ab1 %~"), {'A', 'b', '1', ' ', '%', '~'}},
        },
        0x7F, true);
}

TEST(KeyDecoder, EveryAltLetterGivesItsScanCode) {
    const char* letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
    // The codes follow the keyboard rows, not the alphabet, and jump between them: Q to P are 0x10
    // to 0x19, A to L 0x1E to 0x26, Z to M 0x2C to 0x32. Both lists must keep the same order.
    const int codes[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                         0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
    for (int i = 0; i < 26; ++i) {
        // Adding 32 makes the ASCII capital a small letter: 'Q' is 0x51 and 'q' 0x71.
        for (char letter : {letters[i], static_cast<char>(letters[i] + 32)}) {
            // The input ends right after the letter, so for 'O' the end has to settle that no SS3
            // key follows, as a pause does elsewhere.
            ScriptedSource source(bytes(std::string("\x1b") + letter));
            EXPECT_EQ(decodeAll(source, 0x7F, true).keys, (std::vector<int>{0, codes[i]})) << letter;
        }
    }
}

// The byte equal to eraseByte comes out as 0x08 and others are left alone, so 0x7F becomes
// Backspace only where the terminal uses it for that.
TEST(KeyDecoder, EraseByteDependsOnTheTerminal) {
    // Not a terminal: no erase byte, 0x7F passes as it is.
    runTable({{"0x7F from a pipe", bytes("\x7f\x08"), {0x7F, 0x08}}}, -1, true);
    // A terminal whose Backspace sends Ctrl-H.
    runTable({{"erase byte 0x08", bytes("\x08\x7f"), {0x08, 0x7F}}}, 0x08, true);
    // Delete always comes as its sequence.
    runTable({{"Delete key", bytes("\x1b[3~\x7f"), {0, kDel, 0x08}}}, 0x7F, true);
}

// C3 A4 is U+00E4, which the code page holds at 0x84. Characters it lacks give no key, not a '?'.
// A broken character loses only its own bytes: in C3 ESC [ A the ESC is read afresh and gives Up.
// C1 81 would spell 'A' in too many bytes and is dropped.
TEST(KeyDecoder, Utf8CharactersBecomeCodePageBytes) {
    runTable(
        {
            {"a umlaut", bytes("\xc3\xa4"), {0x84}},
            {"e acute", bytes("\xc3\xa9"), {0x82}},
            {"sharp s", bytes("\xc3\x9f"), {0xE1}},
            {"A ring and o slash", bytes("\xc3\x85\xc3\xb8"), {0x8F}},  // the slashed o is not in 437
            {"pound sign", bytes("\xc2\xa3"), {0x9C}},
            {"box corner", bytes("\xe2\x95\x94"), {0xC9}},
            {"full block", bytes("\xe2\x96\x88"), {0xDB}},
            {"euro sign is not in the code page", bytes("\xe2\x82\xac" "a"), {'a'}},
            {"a character outside the BMP", bytes("\xf0\x9f\x98\x80" "b"), {'b'}},
            {"a broken character gives up its byte", bytes("\xc3" "a"), {'a'}},
            {"a broken character before Escape", bytes("\xc3\x1b[A"), {0, kUp}},
            {"a stray continuation byte", bytes("\xa4" "c"), {'c'}},
            {"an overlong form", bytes("\xc1\x81" "d"), {'d'}},
            {"a character cut by the end", bytes("\xe2\x95"), {}},
        },
        0x7F, true);
    runTable({{"other locale: bytes pass", bytes("\xc3\xa4\x84\xff"), {0xC3, 0xA4, 0x84, 0xFF}}}, 0x7F, false);
}

// Most rows end in a plain letter, which shows that nothing of the dropped sequence leaks out as
// typed text and that the key after it is not lost. A control byte is the exception within a
// sequence: in ESC [ 1 CR the CR still counts as Enter.
TEST(KeyDecoder, UnknownAndCutSequencesAreSwallowedWhole) {
    runTable(
        {
            {"unknown numbered key", bytes("\x1b[99~x"), {'x'}},
            {"F11 and F12 keep their PC codes", bytes("\x1b[23~\x1b[24~"), {0, 0x85, 0, 0x86}},
            {"modifyOtherKeys form", bytes("\x1b[27;5;13~y"), {'y'}},
            {"private form", bytes("\x1b[?25hz"), {'z'}},
            {"keypad centre", bytes("\x1b[E\x1b[Gw"), {'w'}},
            {"keypad in application mode", bytes("\x1bOxv"), {'v'}},
            {"long parameter string", bytes("\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19qu"), {'u'}},
            {"unknown Linux console key", bytes("\x1b[[Zt"), {'t'}},
            {"a control byte ends a sequence and counts", bytes("\x1b[1\r"), {0x0D}},
            {"a pause inside a sequence drops it", bytes("\x1b[1") + kPause + bytes("A"), {'A'}},
            {"cut at the end: CSI", bytes("\x1b["), {}},
            {"cut at the end: parameters", bytes("\x1b[1;5"), {}},
            {"cut at the end: Linux console", bytes("\x1b[["), {}},
            {"cut at the end: SS3 with modifier", bytes("\x1bO1"), {}},
            {"keys before a cut sequence survive", bytes("ab\x1b[2"), {'a', 'b'}},
        },
        0x7F, true);
}

TEST(KeyDecoder, WaitsBrieflyForEscapeAndNeverSpinsAtTheEnd) {
    ScriptedSource source(bytes("\x1b"));
    KeyDecoder decoder(source, 0x7F, true);
    EXPECT_EQ(decoder.next(), 0x1B);
    ASSERT_EQ(source.timedWaits.size(), 1u);
    // The wait is held to a range, not one value: long enough for the rest of a sequence to
    // arrive, short enough that a lone Escape feels immediate.
    EXPECT_GE(source.timedWaits[0], 25);
    EXPECT_LE(source.timedWaits[0], 100);
    // The end is reported again and again, without asking the input again.
    EXPECT_THROW(decoder.next(), EndOfInput);
    EXPECT_THROW(decoder.next(), EndOfInput);
    // The one report came while the decoder waited after the Escape. It must remember that, return
    // 0x1B first, and throw on later calls by itself.
    EXPECT_EQ(source.endsReported, 1);

    // The scan code of a key waits for the next call even when the input has ended.
    ScriptedSource arrow(bytes("\x1b[B"));
    KeyDecoder second(arrow, 0x7F, true);
    // The 0 and the scan code take two calls, and the second must not be lost to the end of the
    // input.
    EXPECT_EQ(second.next(), 0);
    EXPECT_EQ(second.next(), kDown);
    EXPECT_THROW(second.next(), EndOfInput);
}

// Keys from a pipe come in the PC form: a 0 byte, then the scan code as it
// is, whatever byte it is.
TEST(KeyDecoder, OnAPipeAZeroByteIsTheScanCodePrefix) {
    // The byte after a 0 is taken before any other decoding, so {0, 0x1b, 'x'} does not become
    // Alt-X. With nulIsPrefix off, a 0 byte would itself give {0, 0x03}. An ESC without a 0 before
    // it still starts a sequence.
    runTable({{"Down", {0, 0x50}, {0, 0x50}},
              {"Home", {0, 0x47}, {0, 0x47}},
              {"F11, a byte that would start a UTF-8 character", {0, 0x85, 'a'}, {0, 0x85, 'a'}},
              {"a scan code that is the escape byte", {0, 0x1b, 'x'}, {0, 0x1b, 'x'}},
              {"two in a row", {0, 0x48, 0, 0x50}, {0, 0x48, 0, 0x50}},
              {"escape sequences still decoded", {0x1b, '[', 'B'}, {0, kDown}}},
             -1, true, true);
}

// The screen must be drawn again: the source says so (the window changed),
// or Ctrl-L on a terminal asks for it; the keys go on after it.
TEST(KeyDecoder, ScreenChangesComeBetweenKeys) {
    ScriptedSource source({'a', ByteSource::kRedraw, 0x0C, 'b', 0x1b, '[', ByteSource::kRedraw, 'B', 'c'});
    // The last argument turns Ctrl-L into a redraw request; nulIsPrefix is off, as for a terminal.
    KeyDecoder decoder(source, -1, false, false, true);
    EXPECT_EQ(decoder.next(), 'a');
    EXPECT_THROW(decoder.next(), ScreenChanged);
    EXPECT_THROW(decoder.next(), ScreenChanged) << "Ctrl-L";
    EXPECT_EQ(decoder.next(), 'b');
    EXPECT_EQ(decoder.next(), 0) << "Down, the change inside its sequence kept for after it";
    EXPECT_EQ(decoder.next(), kDown);
    // The redraw mark arrived between '[' and 'B' but is thrown only now. Thrown earlier it would
    // have cut the sequence or parted the 0 from its scan code.
    EXPECT_THROW(decoder.next(), ScreenChanged);
    EXPECT_EQ(decoder.next(), 'c');
    // On a pipe Ctrl-L is a byte like any other.
    ScriptedSource pipe({0x0C});
    // The name hides the bytes() helper from here to the end of the test.
    KeyDecoder bytes(pipe, -1, false, true, false);
    EXPECT_EQ(bytes.next(), 0x0C);
}

}  // namespace
}  // namespace novu
