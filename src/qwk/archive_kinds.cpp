/*
 * Names a file's format by comparing its first bytes with known marks. looksLikeZip answers for
 * ZIP alone, while otherArchiveKind goes through a table of fixed marks and then three formats
 * whose marks vary in a byte. Both work only on the bytes passed in, so a short head just fails to
 * match.
 */
#include "qwk/archive_kinds.h"

#include <array>

namespace novu::qwk {

namespace {

bool at(std::string_view head, std::size_t offset, std::string_view mark) {
    // The size test must come first, since substr throws when the offset lies past the end. The
    // tar mark at 257 needs at least 262 bytes.
    return head.size() >= offset + mark.size() && head.substr(offset, mark.size()) == mark;
}

}  // namespace

bool looksLikeZip(std::string_view head) {
    // The second mark is the ZIP end record, with which an archive without entries begins.
    return at(head, 0, std::string_view("PK\x03\x04", 4)) || at(head, 0, std::string_view("PK\x05\x06", 4));
}

std::string otherArchiveKind(std::string_view head) {
    struct Kind {
        std::size_t offset;
        std::string_view mark;
        const char* name;
    };
    // The first match wins. Marks that hold a NUL need their explicit length: without it the LZMA
    // mark would shrink to a single "]" and match ordinary text.
    static const std::array<Kind, 22> kinds = {{
        {0, std::string_view("\x1F\x8B", 2), "gzip-compressed data"},
        {0, std::string_view("\x1F\x9D", 2), "compress'ed (.Z) data"},
        {0, std::string_view("\xFD" "7zXZ\0", 6), "xz-compressed data"},
        {0, std::string_view("\x28\xB5\x2F\xFD", 4), "zstd-compressed data"},
        {0, "LRZI", "lrzip-compressed data"},
        {0, "LZIP", "lzip-compressed data"},
        {0, std::string_view("\x04\x22\x4D\x18", 4), "lz4-compressed data"},
        {0, std::string_view("\x89LZO\0\r\n\x1A\n", 9), "lzop-compressed data"},
        {0, std::string_view("\x5D\0\0", 3), "LZMA-compressed data"},
        {0, std::string_view("Rar!\x1A\x07", 6), "a RAR archive"},
        {0, std::string_view("7z\xBC\xAF\x27\x1C", 6), "a 7z archive"},
        {0, std::string_view("\x60\xEA", 2), "an ARJ archive"},
        {7, "**ACE**", "an ACE archive"},
        {0, "ZOO ", "a ZOO archive"},
        {0, "MSCF", "a cabinet (CAB) archive"},
        {0, "!<arch>\n", "an ar archive"},
        {0, "070707", "a cpio archive"},
        {0, "070701", "a cpio archive"},
        {0, "070702", "a cpio archive"},
        {0, std::string_view("\xC7\x71", 2), "a cpio archive"},
        {0, std::string_view("\x71\xC7", 2), "a cpio archive"},
        {257, "ustar", "a tar archive"},
    }};
    for (const Kind& kind : kinds) {
        if (at(head, kind.offset, kind.mark)) return kind.name;
    }
    // The digit is required because "BZh" alone could begin a text.
    if (at(head, 0, "BZh") && head.size() > 3 && head[3] >= '1' && head[3] <= '9') return "bzip2-compressed data";
    // LHA: "-lh5-" and its kin after the header's size and checksum.
    if (head.size() >= 7 && head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') && head[6] == '-') {
        return "an LHA archive";
    }
    // Two bytes are weak evidence, so this test comes last.
    if (head.size() >= 2 && head[0] == '\x1A' && head[1] >= 1 && head[1] <= 0x1F) return "an ARC archive";
    return "";
}

}  // namespace novu::qwk
