#include "grabtool_output.h"

#include <unistd.h>

#include <optional>
#include <string>

#include "term/charset.h"

namespace novu::grabtool {

namespace {

// The terminal's set, found once.
const ScreenCharset& terminalCharset() {
    static const ScreenCharset charset(localeCodeset());
    return charset;
}

// Asked once for standard output and error, which a dump writes line by line.
bool isTerminal(std::FILE* stream) {
    static std::optional<bool> known[3];
    const int fd = ::fileno(stream);
    if (fd < 0 || fd > 2) return ::isatty(fd) == 1;
    if (!known[fd]) known[fd] = ::isatty(fd) == 1;
    return *known[fd];
}

std::string controlsReplaced(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) c = '?';
    }
    return out;
}

}  // namespace

void print(std::FILE* stream, std::string_view text) {
    const std::string safe =
        isTerminal(stream) ? terminalCharset().safeLocaleText(text) : controlsReplaced(text);
    std::fwrite(safe.data(), 1, safe.size(), stream);
}

void complain(std::string_view text) {
    std::string line = "grabtool: ";
    line.append(text);
    line += '\n';
    print(stderr, line);
}

}  // namespace novu::grabtool
