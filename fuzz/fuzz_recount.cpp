// Recount mode on an arbitrary reply header file and text file. The result is
// compared with a line count made here by the 126-character rule: a header of
// at least 132 bytes with its text file holds its first 132 bytes with only
// bytes 128..129 changed; any other header is left exactly as it was; no file
// appears or disappears.
//
// Input: a flags byte (bit 0: the text file exists), two bytes giving the
// header's share of the rest, then the header bytes and the text bytes.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "packet/reply_packet.h"

namespace {

using novu::fuzz::require;

// Text lines: CR dropped, 0x1A ends the text, pieces of at most 126
// characters; a piece that runs into the end is not counted.
uint16_t referenceCount(const std::string& file) {
    std::string text;
    for (char c : file) {
        if (c == '\x1a') break;
        if (c != '\r') text += c;
    }
    uint16_t count = 0;
    std::size_t at = 0;
    for (;;) {
        std::size_t length = 0;
        bool stopped = false;
        while (at < text.size() && length < 126) {
            ++length;
            if (text[at++] == '\n') {
                stopped = true;
                break;
            }
        }
        if (!stopped && length < 126) return count;
        ++count;
    }
}

std::set<std::string> namesHere() {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(".")) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        ::closedir(dir);
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    // Recount mode works in the current directory; libFuzzer's own paths may
    // be relative, so the old one is entered again before returning.
    static const int home = ::open(".", O_RDONLY | O_DIRECTORY);
    require(home >= 0 && ::chdir(novu::fuzz::scratchDir().c_str()) == 0, "cannot enter the scratch directory");
    struct GoHome {
        ~GoHome() {
            if (::fchdir(home) != 0) std::abort();
        }
    } goHome;
    const bool withText = (data[0] & 1) != 0;
    const std::size_t rest = size - 3;
    const std::size_t headerSize = std::min<std::size_t>(static_cast<std::size_t>(data[1] | (data[2] << 8)), rest);
    const std::string header(reinterpret_cast<const char*>(data + 3), headerSize);
    const std::string text(reinterpret_cast<const char*>(data + 3 + headerSize), rest - headerSize);

    for (const std::string& name : namesHere()) {
        std::remove(name.c_str());
    }
    novu::fuzz::writeFile("FUZ1.zid", header);
    if (withText) {
        novu::fuzz::writeFile("FUZ1.zms", text);
    }
    const std::set<std::string> before = namesHere();

    novu::recountReplies("FUZ");

    require(namesHere() == before, "recount mode created or removed a file");
    std::string after = novu::fuzz::readFile("FUZ1.zid");
    if (withText && header.size() >= novu::kReplyHeaderSize) {
        std::string expected = header.substr(0, novu::kReplyHeaderSize);
        uint16_t lines = referenceCount(text);
        expected[128] = static_cast<char>(lines & 0xFF);
        expected[129] = static_cast<char>(lines >> 8);
        require(after == expected, "the recounted header is not the old one with the new line count");
    } else {
        require(after == header, "recount mode changed a header it cannot recount");
    }
    return 0;
}
