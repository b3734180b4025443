// Text operations on NUL-terminated byte texts with 1-based positions.
// Characters are unsigned bytes of the PC code page; nothing here allocates.
#pragma once

#include <cstdint>

namespace novu {

// Upper-cases in place: 0x60..0x7F lose bit 5, plus nine code-page letter pairs.
void upcase(char* text);

// dest := at most count characters of source from position index on.
void strCopy(char* dest, const char* source, uint16_t index, int16_t count);

// Removes count characters from position index on.
void strDelete(char* text, uint16_t index, uint16_t count);

// Position of the first occurrence of needle in haystack, 0 when absent.
uint16_t strPos(const char* needle, const char* haystack);

// Turns a counted string (length byte, characters) into a terminated text.
void fromCounted(char* buffer);

// Turns a terminated text of at most 255 characters into a counted string.
void toCounted(char* buffer);

// Decimal value of text; -1 for text that is no number ("0", "00", "000" give 0).
int32_t parseNumber(const char* text);

// Byte length of a terminated text as a 16-bit count.
uint16_t textLength(const char* text);

}  // namespace novu
