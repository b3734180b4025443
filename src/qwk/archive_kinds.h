// The archive and compression formats a packet may come in, told by their
// first bytes: ZIP, which NOVU reads, and the others, which it names when
// it refuses them.
#pragma once

#include <string>
#include <string_view>

namespace novu::qwk {

// The first bytes that tell the formats apart (tar's mark stands at 257).
constexpr std::size_t kKindHeadSize = 512;

// Whether the first bytes are those of a ZIP archive (an empty one too).
bool looksLikeZip(std::string_view head);

// What the first bytes say a file other than a ZIP archive is ("a tar
// archive", "gzip-compressed data"), or "" when they say nothing.
std::string otherArchiveKind(std::string_view head);

}  // namespace novu::qwk
