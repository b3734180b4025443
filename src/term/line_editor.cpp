#include "term/line_editor.h"

#include <algorithm>

#include "frame/format.h"
#include "frame/strings.h"
#include "term/keys.h"

namespace novu {

namespace {

// The cursor position is an 8-bit value, so the answer stays within the 254
// characters it can address (the program's longest is 77).
constexpr std::size_t kLongestAnswer = 254;

bool isPrintable(uint8_t key) { return (key >= 0x20 && key <= 0x7E) || (key >= 0x80 && key <= 0xFE); }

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

// The bar drawn again over a screen drawn anew: prompt and answer as they
// stand, the cursor at answer position p (1-based).
void redrawPromptBar(Console& console, uint16_t screenRows, const std::string& prompt, const std::string& answer,
                     unsigned p) {
    std::string bar = onBar(std::string(prompt.c_str()) + answer);
    unsigned column = 2 + static_cast<unsigned>(std::string(prompt.c_str()).size()) + p - 1;
    console.write(strFormat("\x1b[%u;1H\x1b[0;30;47m %-78s\x1b[%u;%uH", static_cast<unsigned>(screenRows),
                            bar.substr(0, 78).c_str(), static_cast<unsigned>(screenRows), std::min(column, 79u)));
}

}  // namespace

int editLine(Console& console, uint16_t screenRows, const Question& question, std::string& dest) {
    // The texts are terminated texts: anything after a NUL byte is not part of them.
    dest.assign(question.initial.c_str());
    if (dest.size() > kLongestAnswer) dest.resize(kLongestAnswer);
    const std::size_t limit = std::min<std::size_t>(question.maxLength, kLongestAnswer);

    std::string bar = onBar(std::string(question.prompt.c_str()) + dest);
    console.write("\x1b[1;1H");
    for (unsigned row = 1; row < screenRows; ++row) {
        console.write("\n");
    }
    console.write(strFormat("\x1b[0;30;47m %-78s\x1b[%uD", bar.c_str(),
                            78u - static_cast<unsigned>(bar.size())));

    uint8_t p = static_cast<uint8_t>(dest.size() + 1);
    // A screen drawn again whole shows this question as it stands.
    ScreenPainterScope painter(console, [&] {
        painter.paintPrevious();
        redrawPromptBar(console, screenRows, question.prompt, dest, p);
    });
    uint8_t key = 0;
    while (key != edit::kEnter && key != edit::kCancel) {
        key = readKey(console);
        const int length = static_cast<int>(dest.size());
        const int at = p;  // 1-based; 1 <= at <= length + 1 always holds
        if (isPrintable(key)) {
            if (dest.size() >= limit) {
                continue;
            }
            if (at == length + 1) {
                dest.push_back(static_cast<char>(key));
                console.write(strFormat("%c", key));
            } else {
                std::string tail = onBar(dest.substr(static_cast<std::size_t>(at - 1)));
                dest.insert(static_cast<std::size_t>(at - 1), 1, static_cast<char>(key));
                console.write(strFormat("%c%s\x1b[%dD", key, tail.c_str(), length - at + 1));
            }
            ++p;
            continue;
        }
        switch (key) {
            case edit::kHome:
                if (at > 1) {
                    console.write(strFormat("\x1b[%uD", static_cast<unsigned>(at - 1)));
                    p = 1;
                }
                break;
            case edit::kRight:
                if (at <= length) {
                    console.write("\x1b[C");
                    ++p;
                }
                break;
            case edit::kEnd:
                if (at <= length) {
                    console.write(strFormat("\x1b[%uC", static_cast<unsigned>(length - at + 1)));
                    p = static_cast<uint8_t>(length + 1);
                }
                break;
            case edit::kLeft:
                if (at > 1) {
                    console.write("\x1b[D");
                    --p;
                }
                break;
            case edit::kBackspace:
                if (at > 1 && at == length + 1) {
                    dest.pop_back();
                    console.write("\b \b");
                    --p;
                } else if (at > 1 && at <= length) {
                    std::string tail = onBar(dest.substr(static_cast<std::size_t>(at - 1)));
                    dest.erase(static_cast<std::size_t>(at - 2), 1);
                    console.write(strFormat("\b%s \x1b[%dD", tail.c_str(), length - at + 2));
                    --p;
                }
                break;
            case edit::kDelete:
                if (at <= length) {
                    dest.erase(static_cast<std::size_t>(at - 1), 1);
                    std::string tail = onBar(dest.substr(static_cast<std::size_t>(at - 1)));
                    console.write(strFormat("%s \x1b[%dD", tail.c_str(), length - at + 1));
                }
                break;
            default:  // Enter, cancel, and the codes without an action
                break;
        }
    }

    console.write("\x1b[0;37;40m");
    if (question.upperCase) {
        upcase(dest.data());
    }
    return (!dest.empty() && key != edit::kCancel) ? 1 : 0;
}

int confirm(Console& console, uint16_t screenRows, const std::string& prompt) {
    std::string answer;
    if (editLine(console, screenRows, {prompt, "Yes", 10, true}, answer) != 1) {
        return 0;
    }
    return strPos(answer.c_str(), "YES") == 1 ? 1 : 0;
}

}  // namespace novu
