/*
 * Builds a two-column help screen from one table of keys and holds it until a key is pressed.
 * helpScreen only composes the bytes for the current size; showHelp writes them, waits, and
 * composes them anew whenever the size changes. On leaving it requests a full repaint, because the
 * help has overwritten the reader's screen.
 */
#include "reader/help.h"

#include <vector>

#include "frame/format.h"
#include "frame/screen_safe.h"
#include "frame/terminal_sequences.h"
#include "reader/draw.h"

namespace novu {

// The order is the layout: the first half fills the left column from top to bottom, the rest the
// right one. Nothing ties these rows to kCommands, so a new key needs a row in both tables.
const KeyHelp kKeyHelp[] = {
    {"Up, Down", "move in the list"},
    {"PgUp, PgDn", "a page of the list"},
    {"Home, g", "to the first message"},
    {"End, G", "to the last message"},
    {"0 .. 9", "to a message by its number"},
    {"Enter", "show; scroll one line on"},
    {"Ctrl-J", "scroll one line back"},
    {"Space", "page on, then next unread"},
    {"Backspace", "page back"},
    {"<, >", "to the start, to the end"},
    {"/", "search the messages"},
    {"n, N", "the next, the one before"},
    {"d, D", "read, and down, up"},
    {"u, U", "unread, and down, up"},
    {"c", "mark all as read"},
    {"Alt-U", "mark all as unread"},
    {"o, Ctrl-O", "save to a text file"},
    {"a, p", "write a new message"},
    {"f, F", "reply quoting, not quoting"},
    {"?, h, F1", "this help"},
    {"Ctrl-L", "draw the screen again"},
    {"q, Ctrl-C", "quit, keeping read marks"},
    {"Q", "quit, read marks unsaved"},
};
const std::size_t kKeyHelpCount = sizeof kKeyHelp / sizeof kKeyHelp[0];

namespace {

constexpr std::size_t kColumnWidth = 40;
constexpr std::size_t kKeyWidth = 10;

// A black-on-white bar over the row's width.
std::string helpBar(const Reader& r, const std::string& text) {
    // A full row of blanks is added before fitting, so the bar reaches the edge whatever the
    // text's length.
    return std::string(seq::kBarColours) + fitColumns(text + std::string(r.rowColumns(), ' '), r.rowColumns()) +
           std::string(seq::kNormalColours);
}

// An index past the table gives an empty entry. With 23 rows, half is 12, and the last line asks
// for entry 23, which does not exist.
std::string entry(std::size_t k) {
    return k < kKeyHelpCount ? strFormat("  %-*s %s", static_cast<int>(kKeyWidth), kKeyHelp[k].keys, kKeyHelp[k].what)
                             : std::string();
}

}  // namespace

std::string helpScreen(const Reader& r) {
    const std::size_t half = (kKeyHelpCount + 1) / 2;
    std::vector<std::string> lines = {helpBar(r, " NOVU: the keys of the reader"), ""};
    for (std::size_t k = 0; k < half; ++k) {
        std::string left = entry(k);
        // The key field and its blanks take 13 of the 40 columns, so a left-hand description
        // longer than 27 characters would be cut here.
        left.resize(kColumnWidth, ' ');
        lines.push_back(fitColumns(left + entry(half + k), r.rowColumns()));
    }
    lines.push_back("");
    lines.push_back(fitColumns("  At a question: Enter answers, Escape refuses.", r.rowColumns()));

    std::string out(seq::kClearScreen);
    out += seq::kTopLeft;
    // As many lines as fit above the bottom row: the screen never scrolls.
    for (std::size_t k = 0; k < lines.size() && k + 1 < r.screen.rows; ++k) {
        out += lines[k];
        out += seq::kEraseToEnd;
        out += '\n';
    }
    out += seq::cursorTo(r.screen.rows, 1);
    out += helpBar(r, " Press any key to go back to the reader.");
    return out;
}

void showHelp(Reader& r) {
    for (;;) {
        r.console.write(helpScreen(r));
        try {
            if (r.console.readRawKey() == 0) {
                // Left unread, this byte would reach the main loop as a command of its own.
                r.console.readRawKey();  // the scan code that belongs to it
            }
            break;
        } catch (const ScreenChanged&) {
            // Only the size is needed here, as the loop writes the whole help again; the reader's
            // own repaint is requested once, after the loop.
            takeScreenSize(r);  // the help again, at the new size
        }
    }
    screenChanged(r);
}

}  // namespace novu
