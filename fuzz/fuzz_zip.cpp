// The ZIP layer on arbitrary bytes. Whatever the input, opening it as a
// packet either lists members or refuses it with a QwkError; reading a
// member never gives more than it declares, stays within the limits, and
// what is read whole comes back the same through the project's own ZIP
// writer. Read as a packet, the import's members come out as the import
// would see them.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "qwk/packet_files.h"
#include "qwk/qwk_error.h"
#include "qwk/zip_archive.h"

namespace {

using novu::fuzz::require;

constexpr uint64_t kMemberLimit = 4u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::pair<std::string, std::string>> whole;
    try {
        novu::qwk::ZipReader zip(bytes, "FUZZ.ZIP");
        for (std::size_t i = 0; i < zip.members().size(); ++i) {
            const novu::qwk::ZipMember& m = zip.members()[i];
            if (m.size > kMemberLimit) continue;
            std::string got;
            novu::qwk::ZipRead read;
            try {
                read = zip.read(i, [&got](const char* piece, std::size_t n) { got.append(piece, n); });
            } catch (const novu::qwk::QwkError&) {
                continue;  // a method NOVU does not read, or encrypted: refused with a message
            }
            require(got.size() <= m.size, "a member gave more bytes than it declares", m.path);
            if (read.whole) {
                require(got.size() == m.size, "a member read whole is not of its size", m.path);
                // The writer takes C names: one with a NUL does not go back.
                if (m.path.find('\0') == std::string::npos) whole.emplace_back(m.path, got);
            }
        }
    } catch (const novu::qwk::QwkError&) {
        return 0;
    }
    if (!whole.empty()) {
        std::string again = novu::qwk::zipArchive(whole, 0);
        novu::qwk::ZipReader back(again, "AGAIN.ZIP");
        require(back.members().size() == whole.size(), "the writer's archive lists other members");
        for (std::size_t i = 0; i < whole.size(); ++i) {
            std::string got;
            novu::qwk::ZipRead read =
                back.read(i, [&got](const char* piece, std::size_t n) { got.append(piece, n); });
            require(read.whole && got == whole[i].second && back.members()[i].path == whole[i].first,
                    "a member does not come back through the writer", whole[i].first);
        }
    }
    novu::qwk::PacketLimits limits;
    limits.maxMemberBytes = kMemberLimit;
    limits.maxTotalBytes = 2 * kMemberLimit;
    try {
        novu::qwk::PacketFiles files = novu::qwk::readPacketBytes(bytes, novu::qwk::isImportMember, "FUZZ.QWK", limits);
        uint64_t total = 0;
        for (const auto& [name, member] : files.members) {
            require(novu::qwk::isImportMember(name), "a member was read that the import does not use", name);
            total += member.size();
        }
        require(total <= limits.maxTotalBytes, "the members read exceed the limit");
    } catch (const novu::qwk::QwkError&) {
    }
    return 0;
}
