// A console for tests: keys come from a given byte string, output is recorded.
#pragma once

#include <string>
#include <vector>

#include "term/charset.h"
#include "term/console.h"

namespace novu {

class ScriptedConsole : public Console {
public:
    explicit ScriptedConsole(std::string keys = {}, TimeOfDay time = {12, 34})
        : keys_(std::move(keys)), time_(time) {}

    void write(std::string_view bytes) override { screen.appendForScreen(output, bytes); }
    void writeUtf8(std::string_view utf8Text) override { screen.appendUtf8ForScreen(output, utf8Text); }
    void flush() override { ++flushes; }
    uint8_t readRawKey() override;  // throws EndOfInput after the last key
    TimeOfDay timeOfDay() override { return time_; }
    std::optional<ScreenSize> screenSize() override { return size; }
    const ScreenCharset& screenCharset() const override { return screen; }
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }

    void addKeys(std::string_view keys) { keys_.append(keys); }
    // Before the key at index keyIndex is read, the screen changes to
    // newSize: that read throws ScreenChanged once.
    void changeScreenAt(std::size_t keyIndex, ScreenSize newSize) { changes_.push_back({keyIndex, newSize}); }
    std::size_t keysLeft() const { return keys_.size() - next_; }

    std::string output;  // everything written, in order
    int flushes = 0;
    int suspends = 0;
    int resumes = 0;
    std::optional<ScreenSize> size;  // what screenSize() tells
    // The terminal's set, which output is recorded in: code page 437 unless
    // set, so that code-page bytes are recorded as written.
    ScreenCharset screen{"IBM437"};

private:
    struct Change {
        std::size_t keyIndex;
        ScreenSize size;
    };
    std::string keys_;
    std::size_t next_ = 0;
    std::vector<Change> changes_;
    TimeOfDay time_;
};

}  // namespace novu
