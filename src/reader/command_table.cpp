/*
 * Maps each key byte to a handler and wraps the handler in the marking and redrawing that its
 * table row asks for. executeKey looks the byte up in kCommands; a 0 byte leads on to extendedKey,
 * which reads a second byte and looks that up in kExtendedCommands. The handlers work on the
 * shared Reader, and pane.redraw is how a row asks the next drawing pass to rebuild the pane. A
 * byte without a row changes nothing.
 */
#include "reader/command_table.h"

#include "reader/help.h"
#include "reader/message_actions.h"
#include "reader/navigation.h"
#include "reader/read_marks.h"
#include "reader/search.h"
#include "term/keys.h"

namespace novu {

namespace {

void extendedKey(Reader& r, uint8_t) {
    // Read before the lookup, so a scan code without a row is used up and cannot be taken for the
    // next key byte.
    const uint8_t scanCode = r.console.readRawKey();
    for (std::size_t k = 0; k < kExtendedCommandCount; ++k) {
        if (kExtendedCommands[k].scanCode == scanCode) {
            kExtendedCommands[k].run(r);
            return;
        }
    }
}

// The commands by their state changes alone.
template <void (*Change)(Reader&)>
void keyless(Reader& r, uint8_t) {
    // Change is fixed at compile time, so each instance is a plain function with the signature
    // Command::run needs.
    Change(r);
}

void save(Reader& r, uint8_t) { saveMessage(r); }
void post(Reader& r, uint8_t) { postMessage(r); }
void help(Reader& r, uint8_t) { showHelp(r); }

}  // namespace

constexpr uint8_t kCtrlC = 0x03;

// Handlers shared by several keys, such as markAndMove and replyMessage, tell them apart by the
// key byte passed on.
const Command kCommands[] = {
    {0x00, Marks::kNone, false, extendedKey},
    {kCtrlC, Marks::kBefore, true, quitCommand},
    {0x08, Marks::kAfter, true, keyless<pageBack>},     // Backspace
    {0x0A, Marks::kAfter, true, keyless<lineBack>},     // Ctrl-J
    {0x0D, Marks::kAfter, true, keyless<lineOn>},       // Enter
    {0x0F, Marks::kBefore, true, save},                 // Ctrl-O
    {' ', Marks::kAfter, true, keyless<pageForward>},
    {'<', Marks::kAfter, true, keyless<toStart>},
    {'>', Marks::kNone, false, keyless<toEnd>},         // redraws only when it scrolls
    {'D', Marks::kAfter, true, markAndMove},
    {'F', Marks::kBefore, true, replyMessage},
    {'Q', Marks::kBefore, true, quitCommand},
    {'U', Marks::kAfter, true, markAndMove},
    {'a', Marks::kBefore, true, post},
    {'c', Marks::kAfter, true, keyless<markAllRead>},
    {'d', Marks::kAfter, true, markAndMove},
    {'f', Marks::kBefore, true, replyMessage},
    {'o', Marks::kBefore, true, save},
    {'p', Marks::kBefore, true, post},
    {'q', Marks::kBefore, true, quitCommand},
    {'u', Marks::kAfter, true, markAndMove},
    // Keys a daily reader reaches for besides: help, search, the list's
    // ends as less has them, a message by its number.
    {'?', Marks::kNone, false, help},
    {'h', Marks::kNone, false, help},
    {'/', Marks::kAfter, true, searchCommand},
    {'n', Marks::kAfter, true, searchAgain},
    {'N', Marks::kAfter, true, searchAgain},
    {'g', Marks::kNone, false, keyless<listHome>},
    {'G', Marks::kNone, false, keyless<listEnd>},
    {'0', Marks::kAfter, true, selectByNumber},
    {'1', Marks::kAfter, true, selectByNumber},
    {'2', Marks::kAfter, true, selectByNumber},
    {'3', Marks::kAfter, true, selectByNumber},
    {'4', Marks::kAfter, true, selectByNumber},
    {'5', Marks::kAfter, true, selectByNumber},
    {'6', Marks::kAfter, true, selectByNumber},
    {'7', Marks::kAfter, true, selectByNumber},
    {'8', Marks::kAfter, true, selectByNumber},
    {'9', Marks::kAfter, true, selectByNumber},
};
const std::size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

const ExtendedCommand kExtendedCommands[] = {
    {scan::kAltU, markAllUnread}, {scan::kHome, listHome}, {scan::kUp, moveUp},
    {scan::kPageUp, listPageUp},  {scan::kDown, moveDown}, {scan::kPageDown, listPageDown},
    {scan::kEnd, listEnd},        {scan::kF1, showHelp},
};
const std::size_t kExtendedCommandCount = sizeof kExtendedCommands / sizeof kExtendedCommands[0];

void executeKey(Reader& r, uint8_t key) {
    for (std::size_t k = 0; k < kCommandCount; ++k) {
        const Command& command = kCommands[k];
        if (command.key != key) {
            continue;
        }
        if (command.marks == Marks::kBefore) {
            // Set before the handler, since a question may draw the screen while it runs. The "or"
            // keeps a redraw that was already pending.
            r.pane.redraw = r.pane.redraw || command.redraws;
            r.markRead();
        }
        command.run(r, key);
        if (command.marks != Marks::kBefore && command.redraws) {
            r.pane.redraw = true;
        }
        if (command.marks == Marks::kAfter) {
            // This marks the position the handler moved to: 'u' at position 4 clears the flag of
            // 4, moves to 5, and 5 is then marked read. A handler that throws skips this step,
            // while a kBefore mark is already made.
            r.markRead();
        }
        return;
    }
}

}  // namespace novu
