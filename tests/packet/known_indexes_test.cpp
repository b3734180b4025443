// Index files of known packets, byte for byte, the bytes behind each list
// line's terminator included: a digest of each index (with messageCount
// and the grab file as it is afterwards) as the builder writes them. The
// packets: the generator's varied records, the same cut at every kind of
// place, the largest packets, records that only the plain composer takes,
// and noise (in the code page, and as it is, with UTF-8 records among it).
// A change to how the index is built must leave them all as they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "grab_fixtures.h"
#include "packet/index_builder.h"

namespace novu {
namespace {

using grabtest::config;
using grabtest::generated;
using grabtest::noise;
using test::recordBytes;
using test::ScratchDir;

uint64_t fnv1a(uint64_t hash, const std::string& bytes) {
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 0x100000001B3ull;
    }
    return hash;
}

// Records the fixed-size composer leaves to the plain one, and lines at
// the cuts: control bytes, a NUL and 0xFF in the texts, length bytes past
// their fields, the recipient's highlight cut at every place, a thread of
// twelve, unlisted records between.
std::string unusualRecords() {
    std::string grab;
    auto add = [&grab](MessageHeader h, const std::vector<std::string>& body = {"a line"}) {
        grab += recordBytes(h, body);
    };
    MessageHeader h = grabtest::header(1, 10);
    h.from = "A\x07" "B\tC";
    h.subject = "\x1b[1;31mred\x1b[0m\x7f";
    add(h);
    h = grabtest::header(1, 11, 0, "DEMO USER");
    h.subject = std::string("nul\0inside", 10);
    add(h);
    h = grabtest::header(1, 12);
    h.to = "\xff\xfe high bytes \x80";
    add(h);
    // Threads: the indent grows with each record, and at 30 blanks the cut
    // falls inside the closing colour, at its first bytes or its last; in
    // the last thread, the deepest subject holds a NUL.
    for (int thread = 0; thread < 3; ++thread) {
        for (uint16_t k = 0; k <= 10; ++k) {
            h = grabtest::header(2, static_cast<uint16_t>(120 + k), static_cast<uint16_t>(119 + k), "DEMO USER");
            h.from = std::string(thread == 0 ? 20 + k : 28, 'f');
            h.subject = thread == 2 && k == 10 ? std::string("cut\0here", 8) : std::string(40, 's');
            add(h);
        }
    }
    h = grabtest::header(0xFFFE, 7);
    add(h);
    h = grabtest::header(2, 131, 130, "DEMO USER");
    h.to = std::string(30, 'U');
    add(h);
    h = grabtest::header(0xFFFF, 0xFFFF, 0xFFFF);
    add(h, {});
    // Length bytes beyond their fields.
    std::string wide = recordBytes(grabtest::header(3, 1), {"x"});
    wide[25] = static_cast<char>(0xFF);
    wide[56] = static_cast<char>(31);
    wide[87] = static_cast<char>(200);
    return grab + wide;
}

// The grab file with flag bit 0x80 (a UTF-8 record) cleared in every
// record the scan finds: the same records, all of them in the code page.
std::string allCodePage(std::string grab) {
    std::size_t at = 0;
    while (at + kHeaderSize <= grab.size()) {
        grab[at + header_field::kFlagsAt] = static_cast<char>(grab[at + header_field::kFlagsAt] & ~kFlagUtf8);
        std::size_t lines = static_cast<unsigned char>(grab[at + kLineCountAt]) |
                            static_cast<unsigned char>(grab[at + kLineCountAt + 1]) << 8;
        at += kHeaderSize;
        for (; lines > 0 && at < grab.size(); --lines) {
            at += 1 + static_cast<unsigned char>(grab[at]);
        }
    }
    return grab;
}

struct Known {
    const char* packet;  // generate's arguments, or a name below
    uint16_t listRows;
    const char* userName;
    uint64_t digest;
};

TEST(KnownIndexes, AreWrittenByteForByteAsBefore) {
    const Known known[] = {
        {"3000 --seed 11 --unlisted 100", 8, "DEMO USER", 0x843fe65eb333adb9},
        {"3000 --seed 11 --unlisted 100", 20, "NOBODY", 0x7f6e579642f1bd01},
        {"12 --seed 4", 20, "DEMO USER", 0xd69c5792c327e0a0},
        {"400 --seed 3 --lines 0-3 --unlisted 300", 8, "DEMO USER", 0x7777e5fe01690bfb},
        {"3 --long-record 65535", 8, "DEMO USER", 0x50987d8c507ae2a1},
        {"65535 --lines 0-3 --unlisted 0 --seed 7", 8, "DEMO USER", 0x87777ce1c75a56a0},
        {"65537 --lines 0-0", 8, "DEMO USER", 0x706c72f4ddb739ca},
        {"cut 0", 8, "DEMO USER", 0xa6a4639088c6f3c},
        {"cut 1", 8, "DEMO USER", 0xa6a4639088c6f3c},
        {"cut 141", 8, "DEMO USER", 0xa6a4639088c6f3c},
        {"cut 142", 8, "DEMO USER", 0xd7e65125e650798a},
        {"cut 143", 8, "DEMO USER", 0x2cd573665abe8fb0},
        {"cut 5000", 8, "DEMO USER", 0xf2ccb59ece4f22aa},
        {"cut 131071", 8, "DEMO USER", 0xe72a7def82fc19be},
        {"cut 131072", 8, "DEMO USER", 0xc94dbbfb925fbdda},
        {"cut 131213", 8, "DEMO USER", 0x2a2f3708e7f60574},
        {"cut 262221", 8, "DEMO USER", 0x7bc6f234ef939883},
        {"cut 1048576", 8, "DEMO USER", 0x3a3b347abe3b5ea6},
        {"unusual", 8, "DEMO USER", 0xc32db68e20c151ab},
        // Noise with no UTF-8 record: the indexes of this noise before UTF-8
        // records were known.
        {"noise 1", 8, "DEMO USER", 0x0291b59cb4fa4f09},
        {"noise 2", 20, "DEMO USER", 0xecf63a547a026db9},
        // UTF-8 records: their entries hold the indent, the number and the
        // mark, the line being composed when shown.
        {"noise utf8 1", 8, "DEMO USER", 0x93cfbc87c4a6523c},
        {"3000 --seed 11 --unlisted 100 --utf8", 8, "DEMO USER", 0xa7591db28c55bc80},
    };
    ScratchDir dir;
    const std::string varied = generated(dir, "3000 --seed 11 --unlisted 100");
    for (const Known& k : known) {
        SCOPED_TRACE(k.packet);
        const std::string packet = k.packet;
        std::string grab;
        if (packet.rfind("cut ", 0) == 0) {
            grab = varied.substr(0, std::stoul(packet.substr(4)));
        } else if (packet == "unusual") {
            grab = unusualRecords();
        } else if (packet.rfind("noise utf8 ", 0) == 0) {
            grab = noise(std::stoul(packet.substr(11)), 3 << 20);
        } else if (packet.rfind("noise ", 0) == 0) {
            grab = allCodePage(noise(std::stoul(packet.substr(6)), 3 << 20));
        } else {
            grab = generated(dir, packet);
        }
        dir.write("KNOWN.hg", grab);
        uint16_t count = buildIndex(dir.file("KNOWN"), config(k.listRows, k.userName));
        uint64_t digest = fnv1a(0xCBF29CE484222325ull, dir.read("KNOWN.idx"));
        digest = fnv1a(digest, std::to_string(count));
        digest = fnv1a(digest, dir.read("KNOWN.hg"));
        EXPECT_EQ(digest, k.digest) << "0x" << std::hex << digest;
    }
}

}  // namespace
}  // namespace novu
