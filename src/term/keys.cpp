#include "term/keys.h"

namespace novu {

uint8_t readKey(Console& console) {
    uint8_t byte = console.readRawKey();
    if (byte == 0) {
        switch (console.readRawKey()) {
            case scan::kHome: return 1;
            case scan::kUp: return 5;
            case scan::kPageUp: return 0x12;
            case scan::kLeft: return 0x13;
            case scan::kRight: return 4;
            case scan::kEnd: return 6;
            case scan::kDown: return 0x18;
            case scan::kPageDown: return 3;
            case scan::kDelete: return 0x7F;
            default: return 0;
        }
    }
    switch (byte) {
        case 2: return 0x13;     // Ctrl-B: left
        case 6: return 4;        // Ctrl-F: right
        case 0x1B: return 0x11;  // Escape: cancel
        default: return byte;
    }
}

}  // namespace novu
