#include "term/line_editor.h"

#include <algorithm>

#include "frame/codepage_utf8.h"
#include "frame/format.h"
#include "frame/screen_safe.h"
#include "frame/strings.h"
#include "frame/utf8_text.h"
#include "frame/terminal_sequences.h"
#include "term/keys.h"

namespace novu {

namespace {

// The cursor position is an 8-bit value, so the answer stays within the 254
// characters it can address (the program's longest is 77).
constexpr std::size_t kLongestAnswer = 254;

bool isPrintable(uint8_t key) { return (key >= 0x20 && key <= 0x7E) || (key >= 0x80 && key <= 0xFE); }

// Columns of the bar after its leading blank: 78, fewer on a terminal
// narrower than 80 columns.
unsigned barWidth(Console& console) {
    std::optional<ScreenSize> size = console.screenSize();
    return size && size->columns < 80 && size->columns >= 2 ? size->columns - 2u : 78u;
}

// The answer as the bar shows it. An offered answer can come from a packet:
// its control bytes, escape included, are shown as the small square, one
// column each, so they cannot act on the terminal nor throw off the cursor.
// The answer itself keeps its bytes.
std::string onBar(const std::string& text) {
    std::string shown = text;
    for (char& c : shown) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            c = static_cast<char>(0xFE);
        }
    }
    return shown;
}

// The answer being edited on the bar: the text, the cursor (1-based: 1
// before the first character, length + 1 after the last) and whether the
// offered answer is still untouched. Each editing action below changes it
// and writes what moves the terminal's cursor along.
struct Editing {
    Console& console;
    std::string& dest;
    std::size_t limit;
    uint8_t p;
    bool offerStands;

    int length() const { return static_cast<int>(dest.size()); }
    // The answer from the cursor on, as the bar shows it.
    std::string tail() const { return onBar(dest.substr(static_cast<std::size_t>(p - 1))); }
};

void cursorToStart(Editing& e) {  // Home, Ctrl-A
    if (e.p > 1) {
        e.console.write(seq::cursorLeft(e.p - 1u));
        e.p = 1;
    }
}

void cursorRight(Editing& e) {  // Right, Ctrl-D, Ctrl-F
    if (e.p <= e.length()) {
        e.console.write(seq::kRightOne);
        ++e.p;
    }
}

void cursorToEnd(Editing& e) {  // End
    if (e.p <= e.length()) {
        e.console.write(seq::cursorRight(static_cast<unsigned>(e.length() - e.p + 1)));
        e.p = static_cast<uint8_t>(e.length() + 1);
    }
}

void cursorLeft(Editing& e) {  // Left, Ctrl-S, Ctrl-B
    if (e.p > 1) {
        e.console.write(seq::kLeftOne);
        --e.p;
    }
}

void deleteBefore(Editing& e) {  // Backspace, Ctrl-H
    const int at = e.p;
    if (at > 1 && at == e.length() + 1) {
        e.dest.pop_back();
        e.console.write("\b \b");
        --e.p;
    } else if (at > 1) {
        // The tail one column to the left, a blank over the column it left.
        std::string tail = e.tail();
        e.dest.erase(static_cast<std::size_t>(at - 2), 1);
        e.console.write("\b" + tail + " " + seq::cursorLeft(static_cast<unsigned>(e.length() - at + 3)));
        --e.p;
    }
}

void deleteAt(Editing& e) {  // Delete
    const int at = e.p;
    if (at <= e.length()) {
        e.dest.erase(static_cast<std::size_t>(at - 1), 1);
        e.console.write(e.tail() + " " + seq::cursorLeft(static_cast<unsigned>(e.length() - at + 2)));
    }
}

// A printable key: appended, or inserted before the cursor with the tail
// written again one column to the right; ignored once the answer is full.
void typeCharacter(Editing& e, uint8_t key) {
    if (e.dest.size() >= e.limit) {
        return;
    }
    const int at = e.p;
    if (at == e.length() + 1) {
        e.dest.push_back(static_cast<char>(key));
        e.console.write(std::string(1, static_cast<char>(key)));
    } else {
        std::string tail = e.tail();
        e.dest.insert(static_cast<std::size_t>(at - 1), 1, static_cast<char>(key));
        e.console.write(static_cast<char>(key) + tail + seq::cursorLeft(static_cast<unsigned>(e.length() - at)));
    }
    ++e.p;
}

// The first printable key over an untouched offer: the key alone on the
// bar (back to the answer's start, the key, blanks over the rest of the
// offer, back behind the key).
void replaceOffer(Editing& e, uint8_t key) {
    const int length = e.length();
    std::string rewrite = seq::cursorLeft(e.p - 1u) + static_cast<char>(key);
    if (length > 1) {
        rewrite += std::string(static_cast<std::size_t>(length - 1), ' ') + seq::cursorLeft(length - 1u);
    }
    e.console.write(rewrite);
    e.dest.assign(1, static_cast<char>(key));
    e.p = 2;
    e.offerStands = false;
}

// The editing keys and their actions, for an answer of either mode; Enter,
// the cancel code and every other code do nothing.
template <class E>
struct EditingKey {
    uint8_t code;
    void (*act)(E&);
};
constexpr EditingKey<Editing> kEditingKeys[] = {
    {edit::kHome, cursorToStart}, {edit::kRight, cursorRight},   {edit::kEnd, cursorToEnd},
    {edit::kLeft, cursorLeft},    {edit::kBackspace, deleteBefore}, {edit::kDelete, deleteAt},
};

// The bar with the prompt and the answer, blanks to the width, on the
// bottom row the cursor stands on.
std::string barText(const std::string& prompt, const std::string& answer, unsigned width) {
    return std::string(seq::kBarColours) + strFormat(" %-*s", static_cast<int>(width), onBar(prompt + answer).c_str());
}

// One key on an answer: the first printable key replaces an untouched
// offer, a printable key is typed, an editing key acts.
template <class E, std::size_t N>
void apply(E& e, uint8_t key, void (*replace)(E&, uint8_t), void (*type)(E&, uint8_t),
           const EditingKey<E> (&keys)[N]) {
    if (e.offerStands && isPrintable(key) && e.limit > 0) {
        replace(e, key);
        return;
    }
    if (isPrintable(key)) {
        type(e, key);
        return;
    }
    for (const EditingKey<E>& k : keys) {
        if (k.code == key) {
            e.offerStands = false;
            k.act(e);
            return;
        }
    }
}

// Keys applied until Enter or the cancel code, which it returns. When the
// screen changes meanwhile, redrawBehind draws the screen behind the bar
// again and redrawBar(rows) the bar on its new last row, with the answer
// and the cursor where they were.
template <class Apply, class RedrawBar>
uint8_t editUntilDone(Console& console, Apply applyKey, RedrawBar redrawBar, const RedrawBehind& redrawBehind) {
    uint8_t key = 0;
    while (key != edit::kEnter && key != edit::kCancel) {
        try {
            key = readKey(console);
        } catch (const ScreenChanged&) {
            key = 0;
            if (redrawBehind) redrawBar(redrawBehind());
            continue;
        }
        applyKey(key);
    }
    console.write(seq::kNormalColours);
    return key;
}

// A UTF-8 answer (Question::utf8) as the bar shows it: neutralised as the
// screen neutralises UTF-8 text, but that TAB and escape are shown as the
// small square too, one column each: the bar has no tab stops and takes no
// colours from an answer.
std::string onBarUtf8(std::string_view text) {
    std::string bytes(text);
    for (char& c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20) {
            c = '\x7f';  // becomes the square, as DEL does
        }
    }
    return screenSafeUtf8(bytes);
}

// A combining mark or another zero-width character, which goes with the
// character before it (controls are shown as squares: characters of their own).
bool isZeroWidth(const Utf8Char& c) {
    return c.valid && c.codePoint >= 0xA0 && characterColumns(c.codePoint) == 0;
}

// Where the character that begins at text[at] ends: its bytes and the
// zero-width characters after it.
std::size_t characterEnd(std::string_view text, std::size_t at) {
    at += utf8CharAt(text, at).length;
    while (at < text.size() && isZeroWidth(utf8CharAt(text, at))) {
        at += utf8CharAt(text, at).length;
    }
    return at;
}

// Where the character that ends at text[at] begins (at > 0).
std::size_t characterStart(std::string_view text, std::size_t at) {
    std::size_t start = 0;
    for (std::size_t end = 0; end < at; end = characterEnd(text, end)) {
        start = end;
    }
    return start;
}

// A UTF-8 answer being edited: the text, the cursor (a byte offset, always
// between characters) and whether the offer is still untouched. Each
// editing action below changes it and writes what moves the terminal's
// cursor along, by the columns the terminal gives the characters.
struct Utf8Editing {
    Console& console;
    std::string& dest;
    std::size_t limit;  // bytes
    std::size_t at;
    bool offerStands;

    unsigned columns(std::size_t from, std::size_t to) const {
        return static_cast<unsigned>(
            textColumns(onBarUtf8(std::string_view(dest).substr(from, to - from)), console.screenCharset().columnRule()));
    }
    // The answer from byte from on, as the bar shows it.
    std::string shownFrom(std::size_t from) const { return onBarUtf8(std::string_view(dest).substr(from)); }
};

std::string leftBy(unsigned columns) { return columns == 0 ? std::string() : seq::cursorLeft(columns); }
std::string rightBy(unsigned columns) { return columns == 0 ? std::string() : seq::cursorRight(columns); }

void utf8CursorToStart(Utf8Editing& e) {
    e.console.write(leftBy(e.columns(0, e.at)));
    e.at = 0;
}

void utf8CursorRight(Utf8Editing& e) {
    if (e.at < e.dest.size()) {
        const std::size_t next = characterEnd(e.dest, e.at);
        e.console.write(rightBy(e.columns(e.at, next)));
        e.at = next;
    }
}

void utf8CursorToEnd(Utf8Editing& e) {
    e.console.write(rightBy(e.columns(e.at, e.dest.size())));
    e.at = e.dest.size();
}

void utf8CursorLeft(Utf8Editing& e) {
    if (e.at > 0) {
        const std::size_t start = characterStart(e.dest, e.at);
        e.console.write(leftBy(e.columns(start, e.at)));
        e.at = start;
    }
}

// The character from start to end goes: the tail written again over it,
// blanks over the columns it left, the cursor back to start.
void utf8Erase(Utf8Editing& e, std::size_t start, std::size_t end) {
    const unsigned gone = e.columns(start, end);
    e.dest.erase(start, end - start);
    const unsigned tail = e.columns(start, e.dest.size());
    e.console.writeUtf8(e.shownFrom(start) + std::string(gone, ' ') + leftBy(tail + gone));
    e.at = start;
}

void utf8DeleteBefore(Utf8Editing& e) {
    if (e.at > 0) {
        const std::size_t start = characterStart(e.dest, e.at);
        e.console.write(leftBy(e.columns(start, e.at)));
        utf8Erase(e, start, e.at);
    }
}

void utf8DeleteAt(Utf8Editing& e) {
    if (e.at < e.dest.size()) {
        utf8Erase(e, e.at, characterEnd(e.dest, e.at));
    }
}

// A printable key (a code-page byte) goes in as its UTF-8 form before the
// cursor, the tail written again after it; ignored when its bytes would
// not fit: the answer fills a field of so many bytes.
void utf8TypeCharacter(Utf8Editing& e, uint8_t key) {
    const std::string typed = codePageToUtf8(std::string(1, static_cast<char>(key)));
    if (e.dest.size() + typed.size() > e.limit) {
        return;
    }
    const std::size_t from = e.at;
    e.dest.insert(from, typed);
    e.at = characterEnd(e.dest, from);
    e.console.writeUtf8(e.shownFrom(from) + leftBy(e.columns(e.at, e.dest.size())));
}

// The first printable key over an untouched offer: the key alone on the bar.
void utf8ReplaceOffer(Utf8Editing& e, uint8_t key) {
    const unsigned before = e.columns(0, e.at);
    const unsigned all = e.columns(0, e.dest.size());
    e.dest = codePageToUtf8(std::string(1, static_cast<char>(key)));
    e.at = e.dest.size();
    e.offerStands = false;
    const unsigned kept = e.columns(0, e.at);
    const unsigned blanks = all > kept ? all - kept : 0;
    e.console.writeUtf8(leftBy(before) + e.dest + std::string(blanks, ' ') + leftBy(blanks));
}

constexpr EditingKey<Utf8Editing> kUtf8EditingKeys[] = {
    {edit::kHome, utf8CursorToStart}, {edit::kRight, utf8CursorRight},       {edit::kEnd, utf8CursorToEnd},
    {edit::kLeft, utf8CursorLeft},    {edit::kBackspace, utf8DeleteBefore}, {edit::kDelete, utf8DeleteAt},
};

// The bar with the prompt and a UTF-8 answer, blanks to the width by columns.
void writeUtf8Bar(Console& console, const std::string& prompt, const std::string& answer, unsigned width) {
    const std::string shown = onBarUtf8(answer);
    const std::size_t used = prompt.size() + textColumns(shown, console.screenCharset().columnRule());
    console.write(std::string(seq::kBarColours) + " " + onBar(prompt));
    console.writeUtf8(shown + std::string(width > used ? width - used : 0, ' '));
}

// Asks a question whose answer is UTF-8 (Question::utf8).
int editUtf8Line(Console& console, const Question& question, std::string& dest, const RedrawBehind& redrawBehind) {
    // Terminated texts, as in the code-page mode; the offer is cut between characters.
    dest.assign(question.initial.c_str());
    dest.resize(wholeCharactersLength(dest, kLongestAnswer));
    const std::string prompt = question.prompt.c_str();
    const unsigned width = barWidth(console);
    writeUtf8Bar(console, prompt, dest, width);
    const std::size_t used = prompt.size() + textColumns(onBarUtf8(dest), console.screenCharset().columnRule());
    console.write(leftBy(width > used ? static_cast<unsigned>(width - used) : 0u));

    Utf8Editing e{console, dest, std::min<std::size_t>(question.maxLength, kLongestAnswer), dest.size(),
                  question.offerGivesWay && !dest.empty()};
    const uint8_t key = editUntilDone(
        console, [&e](uint8_t k) { apply(e, k, utf8ReplaceOffer, utf8TypeCharacter, kUtf8EditingKeys); },
        [&](unsigned rows) {
            console.write(seq::cursorTo(rows, 1));
            writeUtf8Bar(console, prompt, dest, barWidth(console));
            console.write(seq::cursorTo(rows, static_cast<unsigned>(prompt.size()) + 2u + e.columns(0, e.at)));
        },
        redrawBehind);
    if (question.upperCase) {
        for (char& c : dest) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return (!dest.empty() && key != edit::kCancel) ? 1 : 0;
}

}  // namespace

int editLine(Console& console, uint16_t screenRows, const Question& question, std::string& dest,
             const RedrawBehind& redrawBehind) {
    console.write(seq::kTopLeft);
    for (unsigned row = 1; row < screenRows; ++row) {
        console.write("\n");
    }
    if (question.utf8) {
        return editUtf8Line(console, question, dest, redrawBehind);
    }
    // The texts are terminated texts: anything after a NUL byte is not part of them.
    dest.assign(question.initial.c_str());
    if (dest.size() > kLongestAnswer) dest.resize(kLongestAnswer);
    const std::size_t limit = std::min<std::size_t>(question.maxLength, kLongestAnswer);
    const std::string prompt = question.prompt.c_str();

    const unsigned width = barWidth(console);
    const unsigned shown = static_cast<unsigned>(onBar(prompt + dest).size());
    console.write(barText(prompt, dest, width) + seq::cursorLeft(width > shown ? width - shown : 0u));

    Editing e{console, dest, limit, static_cast<uint8_t>(dest.size() + 1), question.offerGivesWay && !dest.empty()};
    const uint8_t key = editUntilDone(
        console, [&e](uint8_t k) { apply(e, k, replaceOffer, typeCharacter, kEditingKeys); },
        [&](unsigned rows) {
            console.write(seq::cursorTo(rows, 1) + barText(prompt, dest, barWidth(console)) +
                          seq::cursorTo(rows, static_cast<unsigned>(prompt.size()) + 1u + e.p));
        },
        redrawBehind);
    if (question.upperCase) {
        upcase(dest.data());
    }
    return (!dest.empty() && key != edit::kCancel) ? 1 : 0;
}

int confirm(Console& console, uint16_t screenRows, const std::string& prompt, const RedrawBehind& redrawBehind) {
    std::string answer;
    if (editLine(console, screenRows, {prompt, "Yes", 10, true, true}, answer, redrawBehind) != 1) {
        return 0;
    }
    return strPos(answer.c_str(), "YES") == 1 ? 1 : 0;
}

}  // namespace novu
