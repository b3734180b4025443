/*
 * Folds two-byte PC keys and a few control keys into the one-byte codes the prompt-line editor
 * acts on.
 */
#include "term/keys.h"

namespace novu {

namespace {

constexpr uint8_t kCtrlB = 2;
constexpr uint8_t kCtrlF = 6;
constexpr uint8_t kEscape = 0x1B;

}  // namespace

uint8_t readKey(Console& console) {
    uint8_t byte = console.readRawKey();
    if (byte == 0) {
        // The scan code must be consumed here: left unread, Left's 0x4B would come next as the
        // letter K.
        switch (console.readRawKey()) {
            case scan::kHome: return edit::kHome;
            case scan::kUp: return edit::kUp;
            case scan::kPageUp: return edit::kPageUp;
            case scan::kLeft: return edit::kLeft;
            case scan::kRight: return edit::kRight;
            case scan::kEnd: return edit::kEnd;
            case scan::kDown: return edit::kDown;
            case scan::kPageDown: return edit::kPageDown;
            case scan::kDelete: return edit::kDelete;
            default: return edit::kNone;
        }
    }
    switch (byte) {
        case kCtrlB: return edit::kLeft;
        // Passed through unchanged, 6 would equal edit::kEnd and jump to the end.
        case kCtrlF: return edit::kRight;
        case kEscape: return edit::kCancel;
        default: return byte;
    }
}

}  // namespace novu
