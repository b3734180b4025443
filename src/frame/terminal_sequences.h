// The control sequences NOVU writes to the terminal, named once: where the
// cursor goes, what is erased, and the colours of the list, the message pane
// and the bars. Every screen writer takes them from here; the packet folder
// too (its list lines carry the recipient's highlight and the closing erase).
#pragma once

#include <string>
#include <string_view>

namespace novu::seq {

// Cursor and erase.
inline constexpr std::string_view kClearScreen = "\x1b[2J";
inline constexpr std::string_view kTopLeft = "\x1b[1;1H";
inline constexpr std::string_view kEraseToEnd = "\x1b[K";
inline constexpr std::string_view kLeftOne = "\x1b[D";
inline constexpr std::string_view kRightOne = "\x1b[C";

// Row and column count from 1.
inline std::string cursorTo(unsigned row, unsigned column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}
inline std::string cursorLeft(unsigned columns) { return "\x1b[" + std::to_string(columns) + "D"; }
inline std::string cursorRight(unsigned columns) { return "\x1b[" + std::to_string(columns) + "C"; }

// Colours.
inline constexpr std::string_view kBarColours = "\x1b[0;30;47m";     // black on white: the three bars
inline constexpr std::string_view kNormalColours = "\x1b[0;37;40m";  // white on black, after a bar
inline constexpr std::string_view kPaneColours = "\x1b[0;36;40m";    // cyan on black, where the pane begins
inline constexpr std::string_view kBright = "\x1b[1;37m";   // a highlighted recipient, the selected row, the pane's names
inline constexpr std::string_view kWhite = "\x1b[0;37m";    // the end of a highlight in the list
inline constexpr std::string_view kCyan = "\x1b[0;36m";     // after the pane's names; quote lines
inline constexpr std::string_view kGreen = "\x1b[0;32m";    // the other body lines
inline constexpr std::string_view kYellow = "\x1b[1;33m";   // the subject line and its underline
inline constexpr std::string_view kTerminalColours = "\x1b[0m";  // the terminal's own, when it is handed back

// The beginnings of a bright and of a resetting colour sequence, as the
// selected list row finds its recipient's highlight.
inline constexpr std::string_view kBrightStart = "\x1b[1";
inline constexpr std::string_view kResetStart = "\x1b[0";

}  // namespace novu::seq
