// The reader's command table: for each key byte read with readRawKey, the
// command it runs, and whether the command marks the selected position read
// and rebuilds the pane.
#pragma once

#include <cstdint>

#include "reader/reader_state.h"

namespace novu {

// When a command marks the selected position read: not at all, before it
// runs (the commands that hand over to a question, a file or the editor),
// or after it (at the position it reached).
enum class Marks { kNone, kBefore, kAfter };

struct Command {
    uint8_t key;
    Marks marks;
    bool redraws;  // sets redraw (with kBefore before it runs, else after)
    void (*run)(Reader& reader, uint8_t key);
};

// The key bytes with a command; every other byte does nothing.
extern const Command kCommands[];
extern const std::size_t kCommandCount;

// The keys without a character, by scan code after a 0 byte: they move
// through the list, change every mark or show the help, and neither mark
// nor rebuild the pane.
struct ExtendedCommand {
    uint8_t scanCode;
    void (*run)(Reader& reader);
};
extern const ExtendedCommand kExtendedCommands[];
extern const std::size_t kExtendedCommandCount;

// Carries out the command of a key byte (0 reads the scan code that
// follows). Throws EndOfInput from any key read it makes.
void executeKey(Reader& reader, uint8_t key);

}  // namespace novu
