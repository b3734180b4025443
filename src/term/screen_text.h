// The bytes of a display pass in two sets: code-page bytes, and UTF-8 text
// where a UTF-8 record is shown, each with the program's control sequences,
// in the order they are to reach the terminal. The console converts each
// piece from its own set (Console::writeScreen).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace novu {

class ScreenText {
public:
    ScreenText& operator+=(std::string_view codePage) {
        bytes_.append(codePage);
        return *this;
    }
    ScreenText& operator+=(char codePage) {
        bytes_ += codePage;
        return *this;
    }
    void appendUtf8(std::string_view utf8) {
        if (utf8.empty()) return;
        if (!utf8Pieces_.empty() && utf8Pieces_.back().second == bytes_.size()) {
            utf8Pieces_.back().second += utf8.size();
        } else {
            utf8Pieces_.emplace_back(bytes_.size(), bytes_.size() + utf8.size());
        }
        bytes_.append(utf8);
    }
    void reserve(std::size_t size) { bytes_.reserve(size); }

    // Every piece in order: codePage(bytes) or utf8(text).
    template <class CodePage, class Utf8>
    void forEachPiece(CodePage codePage, Utf8 utf8) const {
        std::size_t at = 0;
        for (const auto& [begin, end] : utf8Pieces_) {
            if (begin > at) codePage(std::string_view(bytes_).substr(at, begin - at));
            utf8(std::string_view(bytes_).substr(begin, end - begin));
            at = end;
        }
        if (at < bytes_.size()) codePage(std::string_view(bytes_).substr(at));
    }

    // All pieces back to back as they stand, unconverted.
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
    std::vector<std::pair<std::size_t, std::size_t>> utf8Pieces_;  // [begin, end) of each UTF-8 piece
};

}  // namespace novu
