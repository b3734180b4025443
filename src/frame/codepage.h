// The PC code page 437 and its Unicode glyphs: the one table shared by the
// console's screen transcoding and the packet tool.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace novu {

// Unicode code point shown for a code-page byte (bytes below 0x80 map to
// themselves).
char32_t cp437ToUnicode(unsigned char byte);

// Code-page byte of a code point, or -1 when the code page lacks it.
int unicodeToCp437(char32_t codePoint);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t codePoint);

// Appends every byte as its glyph in UTF-8 (ASCII unchanged).
void appendCp437AsUtf8(std::string& out, std::string_view bytes);

// Decodes one UTF-8 character at text[pos]; returns its length in bytes and
// sets codePoint, or returns 0 for a malformed or incomplete sequence.
std::size_t decodeUtf8(std::string_view text, std::size_t pos, char32_t& codePoint);

// Length a UTF-8 sequence announces by its lead byte: 1..4, or 0 when the
// byte cannot start one.
std::size_t utf8SequenceLength(unsigned char lead);

}  // namespace novu
