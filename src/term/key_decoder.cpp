#include "term/key_decoder.h"

#include <string_view>

#include "frame/codepage.h"
#include "term/console.h"
#include "term/keys.h"

namespace novu {

namespace {

constexpr uint8_t kF11 = 0x85;
constexpr uint8_t kF12 = 0x86;
constexpr uint8_t kBackTab = 0x0F;  // Shift-Tab
constexpr uint8_t kCtrlAt = 0x03;   // Ctrl-@ / Ctrl-2, which sends a NUL byte
constexpr int kCtrlL = 0x0C;

// PC scan code of a letter key (either case), 0 for other bytes.
uint8_t letterScanCode(int byte) {
    static constexpr uint8_t kLetters[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A..M
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N..Z
    };
    if (byte >= 'a' && byte <= 'z') {
        return kLetters[byte - 'a'];
    }
    if (byte >= 'A' && byte <= 'Z') {
        return kLetters[byte - 'A'];
    }
    return 0;
}

// Keys named by a letter after ESC [ or ESC O (xterm, rxvt, tmux/screen).
uint8_t finalLetterKey(int final) {
    switch (final) {
        case 'A': case 'a': return scan::kUp;
        case 'B': case 'b': return scan::kDown;
        case 'C': case 'c': return scan::kRight;
        case 'D': case 'd': return scan::kLeft;
        case 'H': return scan::kHome;
        case 'F': return scan::kEnd;
        case 'P': return scan::kF1;
        case 'Q': return scan::kF1 + 1;
        case 'R': return scan::kF1 + 2;
        case 'S': return scan::kF1 + 3;
        default: return 0;
    }
}

// Keys named by a number before '~' (VT220, xterm, Linux console, tmux/screen)
// or before rxvt's '^', '$' and '@' (the same keys with Ctrl, Shift or both).
uint8_t numberedKey(unsigned number) {
    switch (number) {
        case 1: case 7: return scan::kHome;
        case 2: return scan::kInsert;
        case 3: return scan::kDelete;
        case 4: case 8: return scan::kEnd;
        case 5: return scan::kPageUp;
        case 6: return scan::kPageDown;
        case 11: case 12: case 13: case 14: case 15:
            return static_cast<uint8_t>(scan::kF1 + (number - 11));
        case 17: case 18: case 19: case 20: case 21:
            return static_cast<uint8_t>(scan::kF1 + 5 + (number - 17));
        case 23: return kF11;
        case 24: return kF12;
        default: return 0;
    }
}

bool isFinalByte(int byte) { return byte >= 0x40 && byte <= 0x7E; }
bool isParameterByte(int byte) { return byte >= 0x30 && byte <= 0x3F; }
bool isIntermediateByte(int byte) { return byte >= 0x20 && byte <= 0x2F; }
bool isAbsent(int byte) { return byte < 0; }  // timeout or end

}  // namespace

int KeyDecoder::take(int timeoutMs) {
    if (pushedBack_ >= 0) {
        int byte = pushedBack_;
        pushedBack_ = -1;
        return byte;
    }
    if (ended_) {
        return ByteSource::kEnd;
    }
    int byte = source_.nextByte(timeoutMs);
    while (byte == ByteSource::kRedraw && timeoutMs >= 0) {
        redrawPending_ = true;  // for after the key being read
        byte = source_.nextByte(timeoutMs);
    }
    if (byte == ByteSource::kEnd) {
        ended_ = true;
    }
    return byte;
}

uint8_t KeyDecoder::next() {
    if (pendingScan_ >= 0) {
        uint8_t code = static_cast<uint8_t>(pendingScan_);
        pendingScan_ = -1;
        return code;
    }
    for (;;) {
        if (redrawPending_) {
            redrawPending_ = false;
            throw ScreenChanged();
        }
        int byte = take(-1);
        while (byte == ByteSource::kTimeout) {  // not expected without a limit
            byte = take(-1);
        }
        if (byte == ByteSource::kEnd) {
            throw EndOfInput();
        }
        if (byte == ByteSource::kRedraw || (redrawKey_ && byte == kCtrlL && !scanCodeNext_)) {
            throw ScreenChanged();
        }
        if (scanCodeNext_) {
            scanCodeNext_ = false;
            return static_cast<uint8_t>(byte);
        }
        if (byte == 0 && nulIsPrefix_) {
            scanCodeNext_ = true;
            return 0;
        }
        Decoded key;
        if (byte == 0x1B) {
            key = afterEscape();
        } else if (byte == 0) {
            // A bare NUL would be taken for the prefix of a scan code and eat
            // the next key; the PC keyboard gives 0, 3 for it.
            key = {Decoded::kScanCode, kCtrlAt};
        } else if (eraseByte_ >= 0 && byte == eraseByte_) {
            key = {Decoded::kByte, 0x08};
        } else if (byte >= 0x80 && utf8_) {
            key = utf8Character(byte);
        } else {
            key = {Decoded::kByte, static_cast<uint8_t>(byte)};
        }
        if (key.kind == Decoded::kByte) {
            return key.value;
        }
        if (key.kind == Decoded::kScanCode) {
            pendingScan_ = key.value;
            return 0;
        }
        // Nothing: a swallowed sequence or a character without a code; the
        // next byte (or the end) decides.
    }
}

KeyDecoder::Decoded KeyDecoder::afterEscape() {
    int byte = take(kEscapeWaitMs);
    if (isAbsent(byte)) {
        return {Decoded::kByte, 0x1B};
    }
    if (byte == '[') {
        return afterCsi();
    }
    if (byte == 'O') {
        return afterSs3();
    }
    if (uint8_t code = letterScanCode(byte)) {
        return {Decoded::kScanCode, code};
    }
    // Escape followed by something else: the Escape key, then that byte.
    pushedBack_ = byte;
    return {Decoded::kByte, 0x1B};
}

KeyDecoder::Decoded KeyDecoder::afterCsi() {
    int byte = take(kSequenceWaitMs);
    if (byte == '[') {
        // Linux console: ESC [ [ A .. ESC [ [ E are F1..F5.
        int final = take(kSequenceWaitMs);
        if (final >= 'A' && final <= 'E') {
            return {Decoded::kScanCode, static_cast<uint8_t>(scan::kF1 + (final - 'A'))};
        }
        if (!isAbsent(final) && !isFinalByte(final)) {
            pushedBack_ = final;
        }
        return {};
    }
    unsigned number = 0;  // the first parameter; later ones are modifiers
    bool inFirst = true;
    bool privateForm = false;
    for (;; byte = take(kSequenceWaitMs)) {
        if (isAbsent(byte)) {
            return {};  // cut short: swallowed
        }
        if (isParameterByte(byte)) {
            if (byte >= '0' && byte <= '9') {
                if (inFirst && number < 1000) number = number * 10 + static_cast<unsigned>(byte - '0');
            } else if (byte == ';' || byte == ':') {
                inFirst = false;
            } else {
                privateForm = true;  // '<', '=', '>', '?': not a key
            }
            continue;
        }
        if (byte == '$' || isFinalByte(byte)) {
            break;
        }
        if (isIntermediateByte(byte)) {
            privateForm = true;
            continue;
        }
        // A control byte or a byte above 0x7E ends the sequence unfinished;
        // it is a key of its own.
        pushedBack_ = byte;
        return {};
    }
    if (privateForm) {
        return {};
    }
    uint8_t code = 0;
    if (byte == '~' || byte == '^' || byte == '$' || byte == '@') {
        code = numberedKey(number);
    } else if (byte == 'Z') {
        code = kBackTab;
    } else {
        code = finalLetterKey(byte);
    }
    if (code == 0) {
        return {};
    }
    return {Decoded::kScanCode, code};
}

KeyDecoder::Decoded KeyDecoder::afterSs3() {
    int byte = take(kEscapeWaitMs);
    if (isAbsent(byte)) {
        return {Decoded::kScanCode, letterScanCode('O')};  // Alt-O
    }
    if (byte < 0x20 || byte > 0x7E) {
        pushedBack_ = byte;
        return {Decoded::kScanCode, letterScanCode('O')};
    }
    while (isParameterByte(byte)) {  // modifiers, as in ESC O 5 A
        byte = take(kSequenceWaitMs);
        if (isAbsent(byte)) {
            return {};
        }
    }
    if (!isFinalByte(byte)) {
        if (!isIntermediateByte(byte)) pushedBack_ = byte;
        return {};
    }
    uint8_t code = finalLetterKey(byte);
    if (code == 0) {
        return {};
    }
    return {Decoded::kScanCode, code};
}

KeyDecoder::Decoded KeyDecoder::utf8Character(int lead) {
    std::size_t length = utf8SequenceLength(static_cast<unsigned char>(lead));
    if (length < 2) {
        return {};  // a stray continuation byte or an impossible lead byte
    }
    char bytes[4] = {static_cast<char>(lead), 0, 0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        int byte = take(kSequenceWaitMs);
        if (isAbsent(byte)) {
            return {};
        }
        if ((byte & 0xC0) != 0x80) {
            pushedBack_ = byte;  // the character broke off; this byte begins the next key
            return {};
        }
        bytes[i] = static_cast<char>(byte);
    }
    char32_t codePoint = 0;
    if (decodeUtf8(std::string_view(bytes, length), 0, codePoint) != length) {
        return {};
    }
    int code = unicodeToCp437(codePoint);
    if (code < 0x80) {
        return {};  // the code page has no such character
    }
    return {Decoded::kByte, static_cast<uint8_t>(code)};
}

}  // namespace novu
