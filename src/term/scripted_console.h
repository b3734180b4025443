// A console for tests: keys come from a given byte string, output is recorded.
#pragma once

#include <string>

#include "term/console.h"

namespace novu {

class ScriptedConsole : public Console {
public:
    explicit ScriptedConsole(std::string keys = {}, TimeOfDay time = {12, 34})
        : keys_(std::move(keys)), time_(time) {}

    void write(std::string_view bytes) override { output.append(bytes); }
    void flush() override { ++flushes; }
    uint8_t readRawKey() override;  // throws EndOfInput after the last key
    TimeOfDay timeOfDay() override { return time_; }
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }
    void removeOnSignal(const std::string& path) override { signalCleanup = path; }

    void addKeys(std::string_view keys) { keys_.append(keys); }
    // The screen counts as lost just before key number k (from 0) is read.
    void loseScreenBeforeKey(std::size_t k) { loseBefore_ = k; }
    std::size_t keysLeft() const { return keys_.size() - next_; }

    std::string output;  // everything written, in order
    int flushes = 0;
    int suspends = 0;
    int resumes = 0;
    std::string signalCleanup;  // the file a terminating signal would remove

private:
    std::string keys_;
    std::size_t next_ = 0;
    std::size_t loseBefore_ = static_cast<std::size_t>(-1);
    TimeOfDay time_;
};

}  // namespace novu
