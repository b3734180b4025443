/*
 * Converts whole texts by walking them once and leaving the character work to the table and UTF-8
 * functions of codepage.h. Going to the code page, each decoded character yields exactly one byte,
 * so the result is never longer than the input.
 */
#include "frame/codepage_utf8.h"

#include "frame/codepage.h"

namespace novu {

std::string codePageToUtf8(std::string_view codePageText) {
    std::string out;
    // Only an estimate: a high byte grows to two or three bytes, and the string reallocates if
    // needed.
    out.reserve(codePageText.size() + codePageText.size() / 2);
    appendCp437AsUtf8(out, codePageText);
    return out;
}

std::string utf8ToCodePage(std::string_view utf8Text) {
    std::string out;
    out.reserve(utf8Text.size());
    std::size_t i = 0;
    while (i < utf8Text.size()) {
        unsigned char byte = static_cast<unsigned char>(utf8Text[i]);
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        std::size_t length = decodeUtf8(utf8Text, i, codePoint);
        if (length == 0) {
            // Only this one byte is consumed, so decoding starts again at the very next one.
            out += static_cast<char>(byte);  // not UTF-8: the byte as it stands
            ++i;
            continue;
        }
        int code = unicodeToCp437(codePoint);
        out += code < 0 ? '?' : static_cast<char>(code);
        i += length;
    }
    return out;
}

}  // namespace novu
