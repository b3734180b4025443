// Key translation for the prompt-line editor.
#pragma once

#include <cstdint>

#include "term/console.h"

namespace novu {

// PC scan codes of the keys without a character.
namespace scan {
constexpr uint8_t kAltU = 0x16;
constexpr uint8_t kF1 = 0x3B;
constexpr uint8_t kF10 = 0x44;
constexpr uint8_t kHome = 0x47;
constexpr uint8_t kUp = 0x48;
constexpr uint8_t kPageUp = 0x49;
constexpr uint8_t kLeft = 0x4B;
constexpr uint8_t kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F;
constexpr uint8_t kDown = 0x50;
constexpr uint8_t kPageDown = 0x51;
constexpr uint8_t kInsert = 0x52;
constexpr uint8_t kDelete = 0x53;
}  // namespace scan

// The codes readKey gives the prompt-line editor. Keys without a character
// are translated to them; the control keys with the same codes act alike.
namespace edit {
constexpr uint8_t kHome = 1;         // Home, Ctrl-A
constexpr uint8_t kPageDown = 3;     // Page Down (no action)
constexpr uint8_t kRight = 4;        // Right, Ctrl-D, Ctrl-F
constexpr uint8_t kUp = 5;           // Up (no action)
constexpr uint8_t kEnd = 6;          // End
constexpr uint8_t kBackspace = 8;    // Backspace, Ctrl-H
constexpr uint8_t kEnter = 13;
constexpr uint8_t kCancel = 0x11;    // Escape, Ctrl-Q
constexpr uint8_t kPageUp = 0x12;    // Page Up (no action)
constexpr uint8_t kLeft = 0x13;      // Left, Ctrl-S, Ctrl-B
constexpr uint8_t kDown = 0x18;      // Down (no action)
constexpr uint8_t kDelete = 0x7F;    // Delete
constexpr uint8_t kNone = 0;         // any other key without a character
}  // namespace edit

// One key translated for editing, as the codes above. Throws EndOfInput
// like readRawKey.
uint8_t readKey(Console& console);

}  // namespace novu
