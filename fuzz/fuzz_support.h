// Shared pieces of the fuzz targets: a scratch directory per process, whole
// file reads and writes, and the check that screen bytes are safe.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace novu::fuzz {

// Reports a broken property and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "property violated: %s", what);
    if (!detail.empty()) {
        std::fprintf(stderr, "\n  near: ");
        for (unsigned char c : detail) {
            if (c >= 0x20 && c < 0x7F && c != '\\') {
                std::fputc(c, stderr);
            } else {
                std::fprintf(stderr, "\\x%02X", c);
            }
        }
    }
    std::fputc('\n', stderr);
    std::abort();
}

inline void require(bool holds, const char* what, std::string_view detail = {}) {
    if (!holds) fail(what, detail);
}

// A directory of this process under $TMPDIR, removed when the process ends.
inline const std::string& scratchDir() {
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "novu-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        static std::string removeAtExit;
        removeAtExit = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return pattern;
    }();
    return dir;
}

inline void writeFile(const std::string& path, const uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::abort();
    }
    if (size != 0 && std::fwrite(data, 1, size, file) != size) {
        std::perror(path.c_str());
        std::abort();
    }
    std::fclose(file);
}

inline void writeFile(const std::string& path, std::string_view bytes) {
    writeFile(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

inline std::string readFile(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[8192];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            bytes.append(buffer, got);
        }
        std::fclose(file);
    }
    return bytes;
}

inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

inline bool allDigits(std::string_view text) {
    for (unsigned char c : text) {
        if (!isDigit(c)) return false;
    }
    return true;
}

// Whether params has the form "<n>;<column>" (the cursor park on a list row
// is column 2, the start of a row, the bottom one, column 1).
inline bool isRowAt(std::string_view params, std::string_view column) {
    std::size_t semicolon = params.find(';');
    return semicolon != std::string_view::npos && semicolon > 0 &&
           allDigits(params.substr(0, semicolon)) && params.substr(semicolon + 1) == column;
}

// Checks bytes meant for the terminal: apart from '\n' and TAB (and the
// backspace where allowBackspace says the writer uses it), no byte
// 0x00..0x1F or 0x7F appears except the ESC of a sequence the program itself
// writes: SGR (ESC [ digits/';' m, at most 16 bytes), ESC [ K, ESC [ 2 J,
// ESC [ 1;1 H, ESC [ <n>;2 H, ESC [ <n>;1 H, ESC [ <n> D / C and ESC [ D / C. A sequence cut
// short by one of the program's byte cuts (ESC, or ESC [ and parameters, then
// the next ESC) is harmless: the terminal drops it when the next one begins.
inline void requireScreenSafe(std::string_view out, bool allowBackspace = false) {
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c == '\n' || c == '\t' || (c == '\b' && allowBackspace)) {
            continue;
        }
        auto context = [&] { return out.substr(i >= 8 ? i - 8 : 0, 40); };
        if (c == 0x1B) {
            if (i + 1 < n && out[i + 1] == 0x1B) {
                continue;  // cut off right after the ESC, abandoned by the next one
            }
            require(i + 1 < n && out[i + 1] == '[', "ESC that does not start a CSI sequence", context());
            std::size_t j = i + 2;
            while (j < n && (isDigit(static_cast<unsigned char>(out[j])) || out[j] == ';')) {
                ++j;
            }
            require(j < n, "control sequence cut off at the end of the output", context());
            std::string_view params = out.substr(i + 2, j - i - 2);
            char final = out[j];
            if (final == 0x1B) {
                i = j - 1;  // abandoned by the next sequence
                continue;
            }
            bool known = (final == 'm' && j - i + 1 <= 16) ||
                         (final == 'K' && params.empty()) ||
                         (final == 'J' && params == "2") ||
                         (final == 'H' && (isRowAt(params, "1") || isRowAt(params, "2"))) ||
                         ((final == 'D' || final == 'C') && allDigits(params));
            require(known, "control sequence the program does not write", context());
            i = j;
            continue;
        }
        require(c >= 0x20 && c != 0x7F, "control byte on the screen", context());
    }
}

}  // namespace novu::fuzz
