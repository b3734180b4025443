/*
 * Turns the fixed-width bytes of a message block into numbers, dates and text, and puts text back
 * into a block. The small date readers take a text and a position and move the position past what
 * they accept, so the parsers can chain calendar, clock and zone before checking ranges. The
 * converters go between code page 437 and UTF-8 a character at a time, stepping one byte past
 * anything malformed. Unreadable input comes back as an empty optional, a state or a replacement
 * character. Returned views point into the caller's bytes, which must outlive them.
 */
#include "qwk/qwk_fields.h"

#include <cstring>
#include <ctime>

#include "frame/codepage.h"
#include "frame/utf8_text.h"

namespace novu::qwk {

namespace {

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads 1..maxDigits digits at text[pos]; false when there is none.
bool readDigits(std::string_view text, std::size_t& pos, std::size_t maxDigits, int& value,
                std::size_t& count) {
    value = 0;
    count = 0;
    // Digits beyond maxDigits stay unread at pos, where the caller looks for a separator: in
    // "123-04-24" the month takes 12 and the 3 makes readCalendar fail.
    while (pos < text.size() && count < maxDigits && isDigit(static_cast<unsigned char>(text[pos]))) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++count;
    }
    return count > 0;
}

bool isDateSeparator(char c) { return c == '-' || c == '/' || c == '.'; }

// The years 1900 to 2155 are those whose distance from 1900 fits in one byte, which is how the
// import stores them in a grab record.
bool validDate(const QwkDate& d) {
    return d.year >= 1900 && d.year <= 2155 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31 &&
           d.hour >= 0 && d.hour <= 23 && d.minute >= 0 && d.minute <= 59;
}

// MM-DD-YY... at text[pos]; pos moves behind the year.
bool readCalendar(std::string_view text, std::size_t& pos, QwkDate& d) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    std::size_t n = 0;
    if (!readDigits(text, pos, 2, d.month, n)) return false;
    if (pos >= text.size() || !isDateSeparator(text[pos])) return false;
    ++pos;
    if (!readDigits(text, pos, 2, d.day, n)) return false;
    if (pos >= text.size() || !isDateSeparator(text[pos])) return false;
    ++pos;
    int year = 0;
    if (!readDigits(text, pos, 4, year, n) || n < 2) return false;
    if (n == 2) {
        d.year = year < 70 ? 2000 + year : 1900 + year;
    } else if (n == 3) {
        // A year counted from 1900 has three digits from 2000 on: 124 gives 2024.
        d.year = 1900 + year;
    } else {
        d.year = year;
    }
    return true;
}

bool readClock(std::string_view text, std::size_t& pos, QwkDate& d) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    std::size_t n = 0;
    if (!readDigits(text, pos, 2, d.hour, n)) return false;
    if (pos >= text.size() || text[pos] != ':') return false;
    ++pos;
    // The hour may have one digit, the minute must have two. Seconds behind them stay unread.
    return readDigits(text, pos, 2, d.minute, n) && n == 2;
}

// The zone of a WhenWritten value behind its date and time, in minutes east
// of UTC.
std::optional<int> zoneOffset(std::string_view rest) {
    if (!rest.empty() && (rest[0] == 'Z' || rest[0] == 'z')) return 0;
    if (rest.size() >= 5 && (rest[0] == '+' || rest[0] == '-')) {
        bool digits = true;
        for (std::size_t i = 1; i < 5; ++i) digits = digits && isDigit(static_cast<unsigned char>(rest[i]));
        if (digits) {
            int hours = (rest[1] - '0') * 10 + (rest[2] - '0');
            int minutes = (rest[3] - '0') * 10 + (rest[4] - '0');
            if (hours > 23 || minutes > 59) return std::nullopt;
            return (rest[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
        }
    }
    // The zone word after the blanks.
    std::size_t at = rest.find_first_not_of(' ');
    // The word needs at least one blank before it, so a malformed sign form such as "+05x0" ends
    // here too, with no zone.
    if (at == std::string_view::npos || at == 0 || rest.size() - at < 4) return std::nullopt;
    unsigned word = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        char c = rest[i];
        int v = isDigit(static_cast<unsigned char>(c)) ? c - '0'
                : c >= 'a' && c <= 'f'                  ? c - 'a' + 10
                : c >= 'A' && c <= 'F'                  ? c - 'A' + 10
                                                        : -1;
        if (v < 0) return std::nullopt;
        word = word * 16 + static_cast<unsigned>(v);
    }
    // Exactly four hexadecimal digits count; a fifth character other than a blank means this is
    // some other text.
    if (at + 4 < rest.size() && rest[at + 4] != ' ') return std::nullopt;
    // A zero word means no zone, so the time stays as written, whereas "Z" and "+0000" return 0
    // and are converted from UTC.
    if (word == 0) return std::nullopt;
    // The signed 16-bit view lets a plain negative offset through: 0xFFC4 is -60.
    const int plain = static_cast<int16_t>(static_cast<uint16_t>(word));
    if (plain >= -1000 && plain <= 1000) return plain;
    // The packed form: 0x412C holds 300 minutes west, giving -300. With the daylight bit, 0xC12C
    // gives -240, because the hour is added after the sign is set.
    int minutes = static_cast<int>(word & 0x0FFF);
    if ((word & 0x6000) != 0) minutes = -minutes;
    if ((word & 0x8000) != 0) minutes += 60;
    return minutes;
}

}  // namespace

std::string_view fieldText(const unsigned char* block, std::size_t at, std::size_t size) {
    const char* chars = reinterpret_cast<const char*>(block + at);
    const void* nul = std::memchr(chars, '\0', size);
    // The search is bounded by size, since a full field has no NUL and the next field follows
    // directly.
    std::size_t n = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - chars) : size;
    while (n > 0 && chars[n - 1] == ' ') --n;
    return std::string_view(chars, n);
}

FieldNumber fieldNumber(const unsigned char* block, std::size_t at, std::size_t size) {
    FieldNumber result;
    std::size_t i = 0;
    while (i < size && block[at + i] == ' ') ++i;
    std::size_t digits = 0;
    while (i < size && isDigit(block[at + i])) {
        // Eighteen digits always fit in 64 bits. Later ones are passed over but still counted, so
        // an overlong number keeps its first 18 digits.
        if (digits < 18) result.value = result.value * 10 + (block[at + i] - '0');
        ++digits;
        ++i;
    }
    for (; i < size; ++i) {
        // Digits after a gap are garbage as well: "12 3" fails at the 3. The value goes back to 0,
        // so a caller that reads it without checking the state gets 0.
        if (block[at + i] != ' ' && block[at + i] != '\0') {
            result.state = FieldNumber::Garbage;
            result.value = 0;
            return result;
        }
    }
    result.state = digits > 0 ? FieldNumber::Number : FieldNumber::Blank;
    return result;
}

// Filling with blanks first removes the field's old contents. No NUL is written, and a text as
// long as the field fills it to the last byte.
void putField(unsigned char* block, std::size_t at, std::size_t size, std::string_view text) {
    std::memset(block + at, ' ', size);
    std::memcpy(block + at, text.data(), text.size() < size ? text.size() : size);
}

std::optional<QwkDate> parseHeaderDate(std::string_view date, std::string_view time) {
    QwkDate d;
    std::size_t pos = 0;
    if (!readCalendar(date, pos, d)) return std::nullopt;
    std::size_t tpos = 0;
    if (!readClock(time, tpos, d)) return std::nullopt;
    if (!validDate(d)) return std::nullopt;
    return d;
}

std::optional<QwkDate> parseDateLine(std::string_view line) {
    QwkDate d;
    std::size_t pos = 0;
    if (!readCalendar(line, pos, d)) return std::nullopt;
    while (pos < line.size() && (line[pos] == ',' || line[pos] == ' ')) ++pos;
    // The clock is read into a copy, because readClock may already have stored an hour when it
    // fails; "25:00" is thus dropped whole and the date kept.
    QwkDate withTime = d;
    if (readClock(line, pos, withTime) && validDate(withTime)) return withTime;
    d.hour = 0;
    d.minute = 0;
    if (!validDate(d)) return std::nullopt;
    return d;
}

std::optional<QwkDate> parseWhenWritten(std::string_view value) {
    value = trimBlanks(value);
    std::size_t digits = 0;
    while (digits < value.size() && digits < 14 && isDigit(static_cast<unsigned char>(value[digits]))) ++digits;
    // Twelve digits reach the minutes. The seconds may be missing and are not used, but are
    // counted so that the zone is looked for behind them.
    if (digits < 12) return std::nullopt;
    auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v * 10 + (value[at + i] - '0');
        return v;
    };
    QwkDate d{num(0, 4), num(4, 2), num(6, 2), num(8, 2), num(10, 2)};
    if (!validDate(d)) return std::nullopt;
    std::optional<int> offset = zoneOffset(value.substr(digits));
    if (!offset) return d;
    std::tm written{};
    written.tm_year = d.year - 1900;
    written.tm_mon = d.month - 1;
    written.tm_mday = d.day;
    written.tm_hour = d.hour;
    written.tm_min = d.minute;
    // timegm takes the fields as UTC, and subtracting the offset gives the real instant: 14:05 at
    // -300 minutes becomes 19:05 UTC.
    const std::time_t at = ::timegm(&written) - static_cast<std::time_t>(*offset) * 60;
    std::tm local{};
    if (::localtime_r(&at, &local) == nullptr) return d;
    QwkDate here{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
    // The shift can carry a date across the edge of the year range; then the date as written is
    // returned.
    return validDate(here) ? here : d;
}

std::string utf8ToCp437(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Dropping the incomplete tail first keeps it from becoming question marks in the loop below.
    text = withoutCutCharacter(text);  // a field cut inside a character
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        std::size_t n = decodeUtf8(text, pos, cp);
        if (n == 0) {
            out += '?';
            ++pos;
            continue;
        }
        int byte = unicodeToCp437(cp);
        out += byte < 0 ? '?' : static_cast<char>(byte);
        pos += n;
    }
    return out;
}

std::string toUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        std::size_t n = decodeUtf8(text, pos, cp);
        if (n == 0) {
            // Only this one byte is taken as code page 437, then decoding tries again at the next:
            // a lone 0x82 becomes é, and valid UTF-8 after it is kept.
            appendUtf8(out, cp437ToUnicode(static_cast<unsigned char>(text[pos])));
            ++pos;
            continue;
        }
        out.append(text.substr(pos, n));
        pos += n;
    }
    return out;
}

std::string cutCharacters(std::string_view text, std::size_t maxBytes) {
    return std::string(text.substr(0, wholeCharactersLength(text, maxBytes)));
}

std::string_view withoutCutCharacter(std::string_view text) {
    // The lead byte of the last character, at most three bytes back.
    std::size_t lead = text.size();
    while (lead > 0 && text.size() - lead < 4 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
    // Reached for an empty text or one of continuation bytes alone: there is no lead byte to judge
    // by, so nothing is dropped.
    if (lead == 0) return text;
    --lead;
    const std::size_t want = utf8SequenceLength(static_cast<unsigned char>(text[lead]));
    // For "caf" and a lone 0xC3, lead is 3 and want is 2; 5 is past the size of 4, so "caf"
    // remains.
    if (want > 1 && lead + want > text.size()) return text.substr(0, lead);
    return text;
}

bool isUtf8WithNonAscii(std::string_view text) {
    bool nonAscii = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        std::size_t n = decodeUtf8(text, pos, cp);
        // One malformed byte decides against the whole text. Empty or pure ASCII text also gives
        // false, but through nonAscii.
        if (n == 0) return false;
        nonAscii = nonAscii || n > 1;
        pos += n;
    }
    return nonAscii;
}

std::string shownText(std::string_view text, bool utf8) {
    std::string out;
    if (utf8) {
        out = toUtf8(text);
        // Replacing single bytes cannot split a character, as every byte of a multi-byte UTF-8
        // character is 0x80 or higher.
        for (char& c : out) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        }
        return out;
    }
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += '?';
        } else {
            appendUtf8(out, cp437ToUnicode(byte));
        }
    }
    return out;
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes outside a to z stay as they are, so accented letters keep their case and UTF-8
        // sequences stay intact.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace novu::qwk
