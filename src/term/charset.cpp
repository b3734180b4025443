/*
 * Converts text between code page 437, UTF-8 and the character set of the user's locale, for the
 * screen, for files and for typed input. The ScreenCharset constructor sorts a codeset name into
 * UTF-8, code page or some other set, and only for the last does it build tables: high code-page
 * bytes to the set, typed bytes back, and Unicode characters to single bytes. The conversions are
 * const and branch on that kind, so an object needs no set-up after construction. A character the
 * target set lacks generally becomes '?'.
 */
#include "term/charset.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>

#include <algorithm>

#include "frame/codepage.h"
#include "frame/codepage_iconv.h"
#include "frame/codepage_utf8.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer by a macro; Clang answers through __has_feature, tested in a
// nested #if because a compiler without it could not parse the call.
#define NOVU_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NOVU_LEAK_CHECKER 1
#endif
#endif
#ifdef NOVU_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace novu {

namespace {

// The C library's newlocale keeps the list it makes of LOCPATH and never
// frees it; that allocation is not the program's to answer for.
locale_t newUserLocale() {
#ifdef NOVU_LEAK_CHECKER
    __lsan_disable();
#endif
    // The empty name takes the character type from the environment (LC_ALL, LC_CTYPE, LANG); the
    // null base leaves the other categories as in "C".
    locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
#ifdef NOVU_LEAK_CHECKER
    __lsan_enable();
#endif
    return user;
}

// The name glibc gives the "C" locale's codeset: plain ASCII.
constexpr const char* kCLocaleCodeset = "ANSI_X3.4-1968";

// Folds spellings of a codeset together: "utf-8", "UTF-8" and "utf8" all give "UTF8". The casts
// matter, since isalnum and toupper are undefined for a negative char.
std::string upperAlnum(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

bool isC1(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }
// For decoded characters, not bytes: within UTF-8, bytes 0x80 to 0x9F are ordinary continuation
// bytes.
bool isC1Character(char32_t codePoint) { return codePoint >= 0x80 && codePoint <= 0x9F; }

bool isControl(unsigned char byte) { return (byte < 0x20 && byte != '\n') || byte == 0x7F; }

}  // namespace

std::string localeCodeset() {
    // A locale object of its own, so that the rest of the program keeps the
    // "C" locale (character classes, number formats) it was written for.
    locale_t user = newUserLocale();
    if (user == static_cast<locale_t>(0)) {
        return kCLocaleCodeset;  // the named locale is not installed: "C"
    }
    const char* codeset = nl_langinfo_l(CODESET, user);
    // Copied before freelocale, because the string nl_langinfo_l returns belongs to the locale
    // object.
    std::string name = codeset != nullptr && *codeset != '\0' ? codeset : kCLocaleCodeset;
    freelocale(user);
    return name;
}

bool localeIsUtf8() { return upperAlnum(localeCodeset()) == "UTF8"; }

ScreenCharset::ScreenCharset(const std::string& codeset) {
    const std::string name = upperAlnum(codeset);
    if (name == "UTF8") {
        kind_ = TerminalCharset::kUtf8;
        return;
    }
    if (name == "IBM437" || name == "CP437" || name == "437") {
        kind_ = TerminalCharset::kCodePage;
        return;
    }
    kind_ = TerminalCharset::kOther;
    // -1 marks a typed byte with no code-page counterpart; the loop below fills in the others.
    typed_.fill(-1);
    // Asked with the name as given, not the folded one. Without a result each form is empty, so
    // each high byte shows as '?' and no typed high byte is known.
    auto forms = codePageFormsIn(codeset);
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        std::string form = forms ? (*forms)[static_cast<std::size_t>(byte - 0x80)] : std::string();
        // One byte, so one column as in the code page (a set of several
        // bytes a character may show these characters twice as wide), and
        // neither a C0 nor a C1 control.
        unsigned char first = form.empty() ? 0 : static_cast<unsigned char>(form[0]);
        bool safe = form.size() == 1 && first >= 0x20 && first != 0x7F && !isC1(first);
        high_[static_cast<std::size_t>(byte - 0x80)] = safe ? form : "?";
        // An ASCII form may be shown but gets no way back: it would index typed_ below zero, and
        // the typed ASCII character must stay itself. In ISO-8859-1, code-page byte 0x82 (e acute)
        // has the form 0xE9, so high_[0x02] holds 0xE9 and typed_[0x69] holds 0x82.
        if (safe && first >= 0xA0) {
            asciiOnly_ = false;
            typed_[first - 0x80] = static_cast<int16_t>(byte);  // typed, it is this byte again
        }
    }
    setBytes_ = singleByteCharactersOf(codeset);
}

void ScreenCharset::appendForScreen(std::string& out, std::string_view bytes) const {
    switch (kind_) {
        case TerminalCharset::kUtf8:
            appendCp437AsUtf8(out, bytes);
            return;
        case TerminalCharset::kCodePage:
            out.append(bytes);
            return;
        case TerminalCharset::kOther:
            for (char c : bytes) {
                unsigned char byte = static_cast<unsigned char>(c);
                if (byte < 0x80) {
                    out += c;
                } else {
                    out += high_[byte - 0x80];
                }
            }
            return;
    }
}

// Callers pass characters beyond ASCII only. In the code page a result under 0x80 is refused too,
// so such a character cannot turn into an ASCII or control byte.
char ScreenCharset::singleByteOf(char32_t codePoint) const {
    if (kind_ == TerminalCharset::kCodePage) {
        int byte = unicodeToCp437(codePoint);
        return byte >= 0x80 ? static_cast<char>(byte) : '?';
    }
    // The search needs setBytes_ sorted by code point. Paired with byte 0, the key sorts no later
    // than any entry for the same character, so the first such entry is found.
    auto at = std::lower_bound(setBytes_.begin(), setBytes_.end(),
                               std::make_pair(codePoint, static_cast<unsigned char>(0)));
    return at != setBytes_.end() && at->first == codePoint ? static_cast<char>(at->second) : '?';
}

// Copies ASCII runs unchanged, then turns each further character into one byte. A character that
// takes no column is dropped, since a byte for it would shift the rest of the row.
void ScreenCharset::appendUtf8AsSingleBytes(std::string& out, std::string_view text) const {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t ascii = i;
        while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
        out.append(text.substr(i, ascii - i));
        if (ascii == text.size()) {
            return;
        }
        Utf8Char c = utf8CharAt(text, ascii);
        i = ascii + c.length;
        if (!c.valid) {
            out += '?';
        } else if (characterColumns(c.codePoint, ColumnRule::kOneEach) != 0) {
            out += singleByteOf(c.codePoint);
        }
    }
}

void ScreenCharset::appendUtf8ForScreen(std::string& out, std::string_view text) const {
    if (kind_ != TerminalCharset::kUtf8) {
        appendUtf8AsSingleBytes(out, text);
        return;
    }
    // Taken in runs of whole characters; only what is no character, or a
    // C1 control, breaks a run.
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        Utf8Char c = utf8CharAt(text, i);
        if (!c.valid || isC1Character(c.codePoint)) {
            out.append(text.substr(run, i - run));
            out += '?';
            // The next run starts after the replaced bytes. For "a", U+0085 (two bytes), "b": "a"
            // is copied, '?' added, run becomes 3, and the last append brings "b", giving "a?b".
            run = i + c.length;
        }
        i += c.length;
    }
    out.append(text.substr(run));
}

std::string ScreenCharset::utf8ForFile(std::string_view text) const {
    if (kind_ == TerminalCharset::kUtf8) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    appendUtf8AsSingleBytes(out, text);
    return out;
}

// The code-page byte for a typed one, or -1 if there is none; an int, so that -1 stays distinct
// from byte 0xFF. Under UTF-8 and the code page the byte comes back unchanged.
int ScreenCharset::typedByte(unsigned char byte) const {
    if (kind_ != TerminalCharset::kOther || byte < 0x80) {
        return byte;
    }
    return typed_[byte - 0x80];
}

// Text that is valid UTF-8 throughout is kept, whatever the terminal's set: the bytes 0xC3 0xA9
// stay one e acute even under ISO-8859-1. One bad sequence sends the whole text through the code
// page instead, byte by byte.
std::string ScreenCharset::typedAsUtf8(std::string_view typed) const {
    bool utf8 = true;
    for (std::size_t i = 0; utf8 && i < typed.size();) {
        char32_t codePoint = 0;
        std::size_t length = decodeUtf8(typed, i, codePoint);
        utf8 = length > 0;
        i += length;
    }
    if (utf8) return std::string(typed);
    std::string codePage;
    codePage.reserve(typed.size());
    for (char c : typed) {
        int byte = typedByte(static_cast<unsigned char>(c));
        codePage += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return codePageToUtf8(codePage);
}

// Takes text already in the locale's own set, not the code page, and keeps it there. Newline is
// the one control let through; TAB and ESC become '?'.
std::string ScreenCharset::safeLocaleText(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (isControl(byte)) {
            out += '?';
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        if (kind_ == TerminalCharset::kUtf8) {
            char32_t codePoint = 0;
            std::size_t length = decodeUtf8(text, i, codePoint);
            // A C1 control takes two bytes in UTF-8 and gives a single '?'; a byte that starts no
            // character is skipped alone, so decoding resumes at the next one.
            if (length == 0 || codePoint < 0xA0) {
                out += '?';  // not UTF-8, or a C1 control
                i += length == 0 ? 1 : length;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        // Under the code page 0x80 to 0x9F are printable characters and pass. In another set they
        // count as controls, and with asciiOnly_ set no high byte passes.
        bool lacking = kind_ == TerminalCharset::kOther && (isC1(byte) || asciiOnly_);
        out += lacking ? '?' : static_cast<char>(byte);
        ++i;
    }
    return out;
}

// Builds a ScreenCharset from the locale on each call, so it needs no Console, but it repeats the
// table work each time.
std::string startupText(std::string_view text) { return ScreenCharset(localeCodeset()).safeLocaleText(text); }

}  // namespace novu
