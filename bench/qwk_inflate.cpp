// qwk_inflate PACKET: unpacks the packet's MESSAGES.DAT as the import does
// and throws the bytes away; the floor the import's time is set against.
#include <cstdio>

#include "qwk/packet_files.h"
#include "qwk/qwk_error.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qwk_inflate PACKET\n");
        return 2;
    }
    try {
        novu::qwk::Packet packet(argv[1]);
        unsigned long long bytes = 0;
        packet.stream("MESSAGES.DAT", [&bytes](const char*, std::size_t size) { bytes += size; });
        std::printf("%llu\n", bytes);
    } catch (const novu::qwk::QwkError& e) {
        std::fprintf(stderr, "qwk_inflate: %s\n", e.what());
        return 1;
    }
    return 0;
}
