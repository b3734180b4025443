#include "frame/codepage_iconv.h"

#include <iconv.h>

#include <algorithm>

namespace novu {

std::optional<std::array<std::string, 128>> codePageFormsIn(const std::string& charset) {
    iconv_t converter = iconv_open(charset.c_str(), "IBM437");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::array<std::string, 128> forms;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char in[1] = {static_cast<char>(byte)};
        char out[16];
        char* inPtr = in;
        char* outPtr = out;
        std::size_t inLeft = sizeof in;
        std::size_t outLeft = sizeof out;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);  // initial shift state
        // Taken only when converted exactly: a character the set lacks fails
        // (EILSEQ), one it only approximates counts as non-reversible. A set
        // with shift states ends the character back in its initial state.
        std::size_t nonReversible = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
        if (nonReversible == 0 && inLeft == 0 &&
            iconv(converter, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
            forms[static_cast<std::size_t>(byte - 0x80)].assign(out, outPtr);
        }
    }
    iconv_close(converter);
    return forms;
}

std::vector<std::pair<char32_t, unsigned char>> singleByteCharactersOf(const std::string& charset) {
    std::vector<std::pair<char32_t, unsigned char>> characters;
    iconv_t converter = iconv_open("UTF-32LE", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return characters;
    }
    for (int byte = 0xA0; byte <= 0xFF; ++byte) {
        char in[1] = {static_cast<char>(byte)};
        unsigned char out[16];
        char* inPtr = in;
        char* outPtr = reinterpret_cast<char*>(out);
        std::size_t inLeft = sizeof in;
        std::size_t outLeft = sizeof out;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        // One byte that is one character by itself, neither a control nor
        // the start of a longer sequence.
        if (iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) == 0 && inLeft == 0 &&
            sizeof out - outLeft == 4) {
            char32_t codePoint = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
            if (codePoint >= 0xA0) {
                characters.emplace_back(codePoint, static_cast<unsigned char>(byte));
            }
        }
    }
    iconv_close(converter);
    std::sort(characters.begin(), characters.end());
    return characters;
}

}  // namespace novu
