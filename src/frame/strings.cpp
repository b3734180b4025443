/*
 * Works on byte texts in buffers the caller supplies and whose room the caller answers for.
 * Lengths and positions are 16-bit, and positions count from 1, which leaves 0 free to mean "not
 * found". Deletion moves the tail over the gap with the copy routine, so it depends on that copy
 * running front to back.
 */
#include "frame/strings.h"

#include <cstring>

namespace novu {

namespace {

struct CasePair {
    unsigned char lower;
    unsigned char upper;
};

constexpr CasePair kCodePageLetters[] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80},
    {0x91, 0x92}, {0x94, 0x99}, {0x9B, 0x9D}, {0xA4, 0xA5},
};

}  // namespace

uint16_t textLength(const char* text) {
    return static_cast<uint16_t>(std::strlen(text));
}

void upcase(char* text) {
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p != 0; ++p) {
        // The whole block shifts, not letters alone: 'a' (0x61) becomes 'A' (0x41), but '{' (0x7B)
        // also becomes '['.
        if (*p >= 0x60 && *p <= 0x7F) {
            *p = static_cast<unsigned char>(*p & ~0x20);
            continue;
        }
        for (const CasePair& pair : kCodePageLetters) {
            if (*p == pair.lower) {
                *p = pair.upper;
                break;
            }
        }
    }
}

void strCopy(char* dest, const char* source, uint16_t index, int16_t count) {
    if (textLength(source) < index) {
        dest[0] = '\0';
        return;
    }
    const char* from = source + (index - 1);
    int16_t copied = 0;
    char* to = dest;
    // Front to back, so dest may overlap source when it lies before it, as strDelete needs. A
    // count of 0 or less leaves an empty text.
    while (copied < count) {
        char c = *from++;
        *to++ = c;
        if (c == '\0') {
            return;  // the terminator was copied: the same place keeps it
        }
        ++copied;
    }
    *to = '\0';
}

void strDelete(char* text, uint16_t index, uint16_t count) {
    uint16_t length = textLength(text);
    if (length < index) {
        return;
    }
    uint16_t end = static_cast<uint16_t>(index + count);
    if (length < end) {
        text[index - 1] = '\0';
        return;
    }
    // For "abcdef", index 2, count 3: end is 5, and 6 - 2 - 3 + 1 = 2 characters, "ef", move to
    // position 2, giving "aef".
    strCopy(text + (index - 1), text + (end - 1), 1,
            static_cast<int16_t>(length - index - count + 1));
}

uint16_t strPos(const char* needle, const char* haystack) {
    if (needle[0] == '\0') {
        return 1;
    }
    for (uint16_t p = 0; haystack[p] != '\0'; ++p) {
        uint16_t k = 0;
        while (needle[k] != '\0' && haystack[p + k] == needle[k]) {
            ++k;
        }
        if (needle[k] == '\0') {
            return static_cast<uint16_t>(p + 1);
        }
    }
    return 0;
}

void fromCounted(char* buffer) {
    unsigned n = static_cast<unsigned char>(buffer[0]);
    for (unsigned i = 0; i < n; ++i) {
        buffer[i] = buffer[i + 1];
    }
    buffer[n] = '\0';
}

void toCounted(char* buffer) {
    unsigned n = textLength(buffer) & 0xFFu;
    // From the end down, so each byte moves before its place is overwritten; the last character
    // takes the terminator's place.
    for (unsigned i = n; i > 0; --i) {
        buffer[i] = buffer[i - 1];
    }
    buffer[0] = static_cast<char>(n);
}

int32_t parseNumber(const char* text) {
    if (std::strcmp(text, "0") == 0 || std::strcmp(text, "00") == 0 ||
        std::strcmp(text, "000") == 0) {
        return 0;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == 0x20 || (*p >= 0x09 && *p <= 0x0D)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    uint32_t value = 0;  // unsigned, so the wrap modulo 2^32 is defined
    while (*p >= '0' && *p <= '9') {
        value = value * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    if (negative) {
        value = 0u - value;
    }
    // Text without digits ends here, but so do "0000" and "+0": only the spellings compared at the
    // top give 0.
    if (value == 0) {
        return -1;
    }
    return static_cast<int32_t>(value);
}

}  // namespace novu
