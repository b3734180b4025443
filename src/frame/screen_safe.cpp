#include "frame/screen_safe.h"

#include <cstring>

namespace novu {

namespace {

constexpr unsigned char kSmallSquare = 0xFE;
constexpr std::size_t kMaxSgrLength = 16;

// Length of the complete SGR sequence starting at text[i], or 0.
std::size_t sgrLength(const unsigned char* text, std::size_t length, std::size_t i) {
    if (i + 2 >= length || text[i] != 0x1B || text[i + 1] != '[') {
        return 0;
    }
    for (std::size_t j = i + 2; j < length && j - i < kMaxSgrLength; ++j) {
        unsigned char c = text[j];
        if (c == 'm') {
            return j - i + 1;
        }
        if (!((c >= '0' && c <= '9') || c == ';')) {
            return 0;
        }
    }
    return 0;
}

void neutralise(unsigned char* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
        std::size_t sgr = sgrLength(text, length, i);
        if (sgr != 0) {
            i += sgr;
            continue;
        }
        unsigned char c = text[i];
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            text[i] = kSmallSquare;
        }
        ++i;
    }
}

}  // namespace

void makeScreenSafe(char* text) {
    neutralise(reinterpret_cast<unsigned char*>(text), std::strlen(text));
}

std::string screenSafe(std::string text) {
    neutralise(reinterpret_cast<unsigned char*>(text.data()), text.size());
    return text;
}

}  // namespace novu
