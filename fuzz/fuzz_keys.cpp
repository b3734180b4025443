// The key decoder on arbitrary terminal byte streams, then the prompt-line
// editor driven by the keys it produced.
//
// Input: a flags byte (bit 0 UTF-8, bits 1-2 the erase byte, bit 3 upper-case,
// bits 4-7 the prompt), a marker byte that stands for "no byte within the
// wait" wherever it appears in the stream, maxLength, the length of the
// initial answer, the initial answer, then the stream.
//
// Checked: the decoder never spins and every 0 it gives is followed by a scan
// code; a plain stream passes unchanged. The editor is followed by a model of
// a terminal row and by a reference of the editing table: after every key the
// row shows the prompt and the answer and the cursor stands at position p
// (1 <= p <= length + 1); the answer never exceeds the longer of the initial
// text and maxLength; nothing but the editor's own sequences reaches the
// terminal. The same keys then edit the answer in the UTF-8 mode: what
// reaches the bar is valid UTF-8, and an answer that began as valid UTF-8
// stays valid (no character split).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/strings.h"
#include "frame/utf8_text.h"
#include "fuzz_support.h"
#include "term/console.h"
#include "term/key_decoder.h"
#include "term/line_editor.h"

namespace {

using novu::fuzz::require;

constexpr std::size_t kLongestAnswer = 254;  // what an 8-bit cursor position can address

const char* const kPrompts[16] = {
    "Filename: ", "Conference: ", "Message to: ", "Subject: ", "Are you sure to send this message: ",
    "Are you sure to quit: ", "Are you sure to mark all as read: ", "Keep grab-file: ", "", "?",
    "Filename: ", "Conference: ", "Subject: ", "Keep grab-file: ", "A very long prompt of the bar: ",
    "Subject: ",
};

// Bytes of the stream; the marker gives a timeout to a waiting read and is
// skipped by a read without limit.
class StreamSource : public novu::ByteSource {
public:
    StreamSource(const uint8_t* data, std::size_t size, uint8_t marker)
        : data_(data), size_(size), marker_(marker) {}

    int nextByte(int timeoutMs) override {
        for (;;) {
            if (at_ >= size_) return kEnd;
            uint8_t byte = data_[at_++];
            if (byte != marker_) return byte;
            if (timeoutMs >= 0) return kTimeout;
        }
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    uint8_t marker_;
};

std::vector<uint8_t> decodeAll(const uint8_t* data, std::size_t size, uint8_t marker, int erase, bool utf8) {
    StreamSource source(data, size, marker);
    novu::KeyDecoder decoder(source, erase, utf8);
    std::vector<uint8_t> keys;
    try {
        for (;;) {
            keys.push_back(decoder.next());
            require(keys.size() <= 2 * size + 2, "the decoder gives keys without input");
        }
    } catch (const novu::EndOfInput&) {
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (keys[k] == 0) {
            require(k + 1 < keys.size() && keys[k + 1] != 0, "a 0 key without its scan code");
            ++k;
        }
    }
    return keys;
}

// readKey's translation, from the key table.
uint8_t translate(uint8_t first, uint8_t scanCode) {
    if (first == 0) {
        switch (scanCode) {
            case 0x47: return 1;
            case 0x48: return 5;
            case 0x49: return 0x12;
            case 0x4B: return 0x13;
            case 0x4D: return 4;
            case 0x4F: return 6;
            case 0x50: return 0x18;
            case 0x51: return 3;
            case 0x53: return 0x7F;
            default: return 0;
        }
    }
    if (first == 2) return 0x13;
    if (first == 6) return 4;
    if (first == 0x1B) return 0x11;
    return first;
}

bool printable(uint8_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE); }

// The editing table of the prompt-line editor.
struct Reference {
    std::string answer;
    std::size_t p = 1;
    std::size_t limit = 0;

    void apply(uint8_t key) {
        const std::size_t length = answer.size();
        if (printable(key)) {
            if (length < limit) {
                answer.insert(p - 1, 1, static_cast<char>(key));
                ++p;
            }
            return;
        }
        switch (key) {
            case 1: p = 1; break;
            case 4: if (p <= length) ++p; break;
            case 6: p = length + 1; break;
            case 0x13: if (p > 1) --p; break;
            case 8: if (p > 1) { answer.erase(p - 2, 1); --p; } break;
            case 0x7F: if (p <= length) answer.erase(p - 1, 1); break;
            default: break;
        }
    }
};

// One terminal row as the editor's output leaves it: cells and cursor
// column (0-based). A line feed or the home sequence starts a fresh row.
struct Row {
    std::string cells;
    std::size_t column = 0;

    void put(char c) {
        if (cells.size() <= column) cells.resize(column + 1, ' ');
        cells[column++] = c;
    }

    void feed(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == '\n') {
                cells.clear();
                column = 0;
            } else if (c == '\b') {
                if (column > 0) --column;
            } else if (c == 0x1B) {
                std::size_t j = i + 2;
                unsigned long n = 0;
                bool any = false;
                while (j < bytes.size() && novu::fuzz::isDigit(static_cast<unsigned char>(bytes[j]))) {
                    n = std::min<unsigned long>(n * 10 + static_cast<unsigned long>(bytes[j] - '0'), 1u << 20);
                    any = true;
                    ++j;
                }
                std::string_view rest = bytes.substr(j);
                if (rest.substr(0, 3) == ";1H") {
                    cells.clear();
                    column = 0;
                } else if (!rest.empty() && rest[0] == 'D') {
                    unsigned long move = any ? n : 1;
                    column = move >= column ? 0 : column - move;
                } else if (!rest.empty() && rest[0] == 'C') {
                    column += any ? n : 1;
                }
                while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;  // to the final byte
                i = j;
            } else {
                put(static_cast<char>(c));
            }
        }
    }
};

// Keys from the decoder, output into the row model; before every key it
// checks the row against the reference, once the previous key is applied.
class ModelConsole : public novu::Console {
public:
    explicit ModelConsole(std::vector<uint8_t> keys) : keys_(std::move(keys)) {}

    void write(std::string_view bytes) override {
        novu::fuzz::requireScreenSafe(bytes, true);
        row_.feed(bytes);
    }
    void writeUtf8(std::string_view) override { novu::fuzz::fail("UTF-8 text at a question"); }
    void flush() override {}
    novu::TimeOfDay timeOfDay() override { return {12, 0}; }
    const novu::ScreenCharset& screenCharset() const override { return codePage_; }
    void suspend() override {}
    void resume() override {}
    std::optional<novu::ScreenSize> screenSize() override { return std::nullopt; }

    uint8_t readRawKey() override {
        if (!awaitingScan_) {
            settle();
        }
        if (next_ >= keys_.size()) throw novu::EndOfInput();
        uint8_t byte = keys_[next_++];
        if (awaitingScan_) {
            pending_ = translate(0, byte);
            awaitingScan_ = false;
        } else if (byte == 0) {
            awaitingScan_ = true;
        } else {
            pending_ = translate(byte, 0);
        }
        return byte;
    }

    // A new question: the reference starts from the initial answer.
    void begin(const std::string& prompt, const std::string& initial, unsigned maxLength, bool modelled) {
        prompt_ = prompt;
        reference_.answer = initial;
        reference_.p = initial.size() + 1;
        reference_.limit = std::min<std::size_t>(maxLength, kLongestAnswer);
        modelled_ = modelled;
        pending_ = -1;
        awaitingScan_ = false;
    }

    // Applies the last key read and compares the row with the reference.
    void settle() {
        if (pending_ >= 0) {
            uint8_t key = static_cast<uint8_t>(pending_);
            pending_ = -1;
            if (key == 13 || key == 0x11) {
                ended_ = key;  // the editor reads no more keys for this question
            } else {
                reference_.apply(key);
            }
        }
        if (!modelled_) return;
        const std::size_t start = 1 + prompt_.size();
        const std::string& answer = reference_.answer;
        require(row_.cells.size() >= start && row_.cells.compare(0, start, " " + prompt_) == 0,
                "the prompt bar does not show the prompt", row_.cells);
        std::string shown = row_.cells.substr(start, answer.size());
        require(shown.size() == answer.size(), "the row is shorter than the answer", row_.cells);
        for (std::size_t k = 0; k < answer.size(); ++k) {
            unsigned char c = static_cast<unsigned char>(answer[k]);
            char expected = (c < 0x20 || c == 0x7F) ? '\xFE' : static_cast<char>(c);
            require(shown[k] == expected, "the row does not show the answer", row_.cells);
        }
        for (std::size_t k = start + answer.size(); k < row_.cells.size(); ++k) {
            require(row_.cells[k] == ' ', "characters left behind the answer", row_.cells);
        }
        require(reference_.p >= 1 && reference_.p <= answer.size() + 1, "cursor position out of range");
        require(row_.column == prompt_.size() + reference_.p, "the terminal cursor is not at position p",
                row_.cells);
    }

    const Reference& reference() const { return reference_; }
    int endedWith() const { return ended_; }
    void clearEnd() { ended_ = -1; }

private:
    novu::ScreenCharset codePage_{"IBM437"};
    std::vector<uint8_t> keys_;
    std::size_t next_ = 0;
    Row row_;
    Reference reference_;
    std::string prompt_;
    bool modelled_ = false;
    bool awaitingScan_ = false;
    int pending_ = -1;
    int ended_ = -1;
};

// A UTF-8 terminal for the UTF-8 mode: the raw keys in order, the text checked.
class Utf8Console : public novu::Console {
public:
    explicit Utf8Console(const std::vector<uint8_t>& keys) : keys_(keys) {}

    void write(std::string_view bytes) override { novu::fuzz::requireScreenSafe(bytes, true); }
    void writeUtf8(std::string_view text) override {
        require(novu::validUtf8(text) == text, "the bar got bytes that are no UTF-8", std::string(text));
    }
    void flush() override {}
    uint8_t readRawKey() override {
        if (next_ >= keys_.size()) throw novu::EndOfInput();
        return keys_[next_++];
    }
    novu::TimeOfDay timeOfDay() override { return {12, 0}; }
    std::optional<novu::ScreenSize> screenSize() override { return std::nullopt; }
    const novu::ScreenCharset& screenCharset() const override { return utf8_; }
    void suspend() override {}
    void resume() override {}

private:
    const std::vector<uint8_t>& keys_;
    std::size_t next_ = 0;
    novu::ScreenCharset utf8_{"UTF-8"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const bool utf8 = (data[0] & 1) != 0;
    static constexpr int kErase[4] = {-1, 0x7F, 0x08, 0x7F};
    const int erase = kErase[(data[0] >> 1) & 3];
    const bool upperCase = (data[0] & 8) != 0;
    const std::string prompt = kPrompts[data[0] >> 4];
    const uint8_t marker = data[1];
    const unsigned maxLength = data[2];
    const std::size_t initialSize = std::min<std::size_t>(data[3], size - 4);
    const std::string initial(reinterpret_cast<const char*>(data + 4), initialSize);
    const uint8_t* stream = data + 4 + initialSize;
    const std::size_t streamSize = size - 4 - initialSize;

    std::vector<uint8_t> keys = decodeAll(stream, streamSize, marker, erase, utf8);

    bool plain = !utf8;
    std::vector<uint8_t> expected;
    for (std::size_t k = 0; k < streamSize && plain; ++k) {
        uint8_t b = stream[k];
        if (b == marker) continue;
        plain = b != 0x1B && b != 0;
        expected.push_back(erase >= 0 && b == erase ? 0x08 : b);
    }
    if (plain) {
        require(keys == expected, "a stream without escapes did not pass unchanged");
    }

    // The answer as the editor takes it: a terminated text.
    const std::string start = std::string(initial.c_str()).substr(0, kLongestAnswer);
    const std::size_t bound = std::min<std::size_t>(std::max<std::size_t>(start.size(), maxLength), kLongestAnswer);
    // Within the bar's width, as every caller keeps it, the row is modelled.
    const bool modelled = prompt.size() + start.size() <= 77 && prompt.size() + maxLength <= 78;

    ModelConsole console(std::move(keys));
    for (int question = 0; question < 64; ++question) {
        std::string dest = "left over";
        console.begin(prompt, start, maxLength, modelled);
        console.clearEnd();
        int result = 0;
        try {
            result = novu::editLine(console, 25, {prompt, initial, maxLength, upperCase}, dest);
        } catch (const novu::EndOfInput&) {
            break;
        }
        console.settle();
        require(dest.size() <= bound, "the answer grew past max(initial, maxLength)");
        std::string answer = console.reference().answer;
        if (upperCase) novu::upcase(answer.data());
        require(dest == answer, "the answer differs from the editing table's", dest);
        int ended = console.endedWith();
        require(ended == 13 || ended == 0x11, "the editor returned without Enter or Escape");
        require(result == ((!dest.empty() && ended == 13) ? 1 : 0), "wrong result of editLine");
    }

    Utf8Console utf8Console(keys);
    const bool validOffer = novu::validUtf8(start) == start;
    for (int question = 0; question < 64; ++question) {
        std::string dest;
        novu::Question asked{prompt, initial, maxLength, upperCase};
        asked.utf8 = true;
        try {
            novu::editLine(utf8Console, 25, asked, dest);
        } catch (const novu::EndOfInput&) {
            break;
        }
        if (validOffer) {
            require(novu::validUtf8(dest) == dest, "a UTF-8 answer was split inside a character", dest);
        }
    }
    return 0;
}
