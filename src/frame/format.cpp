/*
 * Formats into a small stack buffer first and turns to the heap only when the text does not fit. A
 * formatting error yields an empty string.
 */
#include "frame/format.h"

#include <cstdarg>
#include <cstdio>

namespace novu {

std::string strFormat(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    if (needed < 0) {
        va_end(again);
        return out;
    }
    if (static_cast<std::size_t>(needed) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(needed));
    } else {
        // One extra byte holds the terminating null, then is trimmed; 256 characters is the
        // shortest text to come here.
        out.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(static_cast<std::size_t>(needed));
    }
    va_end(again);
    return out;
}

}  // namespace novu
