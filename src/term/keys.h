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

// One key translated for editing (Home 1, Right 4, End 6, Left 0x13,
// Delete 0x7F, Escape 0x11, ...). Throws EndOfInput like readRawKey.
uint8_t readKey(Console& console);

}  // namespace novu
