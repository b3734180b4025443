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

// Columns of the bar after its leading blank: 78, fewer on a terminal
// narrower than 80 columns.
unsigned barWidth(Console& console) {
    std::optional<ScreenSize> size = console.screenSize();
    return size && size->columns < 80 && size->columns >= 2 ? size->columns - 2u : 78u;
}

bool isEditingKey(uint8_t key) {
    return key == edit::kHome || key == edit::kRight || key == edit::kEnd || key == edit::kLeft ||
           key == edit::kBackspace || key == edit::kDelete;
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

}  // namespace

int editLine(Console& console, uint16_t screenRows, const Question& question, std::string& dest,
             const RedrawBehind& redrawBehind) {
    // The texts are terminated texts: anything after a NUL byte is not part of them.
    dest.assign(question.initial.c_str());
    if (dest.size() > kLongestAnswer) dest.resize(kLongestAnswer);
    const std::size_t limit = std::min<std::size_t>(question.maxLength, kLongestAnswer);

    const std::string prompt = question.prompt.c_str();
    std::string bar = onBar(prompt + dest);
    console.write("\x1b[1;1H");
    for (unsigned row = 1; row < screenRows; ++row) {
        console.write("\n");
    }
    const unsigned width = barWidth(console);
    console.write(strFormat("\x1b[0;30;47m %-*s\x1b[%uD", static_cast<int>(width), bar.c_str(),
                            width > bar.size() ? width - static_cast<unsigned>(bar.size()) : 0u));

    uint8_t p = static_cast<uint8_t>(dest.size() + 1);
    uint8_t key = 0;
    bool offerStands = question.offerGivesWay && !dest.empty();
    while (key != edit::kEnter && key != edit::kCancel) {
        try {
            key = readKey(console);
        } catch (const ScreenChanged&) {
            if (!redrawBehind) {
                continue;
            }
            // The screen behind the bar is drawn again, then the bar on its
            // new last row, with the answer and the cursor where they were.
            const unsigned rows = redrawBehind();
            const unsigned newWidth = barWidth(console);
            console.write(strFormat("\x1b[%u;1H\x1b[0;30;47m %-*s\x1b[%u;%uH", rows, static_cast<int>(newWidth),
                                    onBar(prompt + dest).c_str(), rows,
                                    static_cast<unsigned>(prompt.size()) + 1u + p));
            key = 0;
            continue;
        }
        const int length = static_cast<int>(dest.size());
        const int at = p;  // 1-based; 1 <= at <= length + 1 always holds
        if (offerStands && isPrintable(key) && limit > 0) {
            // The key alone on the bar: back to the answer's start, the key,
            // blanks over the rest of the offer, back behind the key.
            std::string rewrite = strFormat("\x1b[%dD", at - 1) + static_cast<char>(key);
            if (length > 1) {
                rewrite += std::string(static_cast<std::size_t>(length - 1), ' ') +
                           strFormat("\x1b[%dD", length - 1);
            }
            console.write(rewrite);
            dest.assign(1, static_cast<char>(key));
            p = 2;
            offerStands = false;
            continue;
        }
        if (isEditingKey(key)) {
            offerStands = false;
        }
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

int confirm(Console& console, uint16_t screenRows, const std::string& prompt, const RedrawBehind& redrawBehind) {
    std::string answer;
    if (editLine(console, screenRows, {prompt, "Yes", 10, true, true}, answer, redrawBehind) != 1) {
        return 0;
    }
    return strPos(answer.c_str(), "YES") == 1 ? 1 : 0;
}

}  // namespace novu
