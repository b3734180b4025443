// The parts of the packet tool: building a grab file from a description,
// and printing packet files readably.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace novu {
struct GrabGenOptions;
}

namespace novu::grabtool {

// Builds the bytes of a grab file from a description. On a fault returns
// false and sets error to "LINE: what is wrong".
bool buildFromDescription(std::string_view text, std::vector<unsigned char>& out,
                          std::string& error);

// Shows bytes as description text: printable ASCII as it is, a backslash as
// "\\", every other byte as \xNN (or, with utf8, bytes 0x80..0xFE as their
// code-page glyph). With edges, a blank at the start or the end is escaped
// too. utf8Text: the text of a UTF-8 record, whose characters utf8 shows as
// they are (and bytes that are no part of one as \xNN).
std::string showBytes(std::string_view bytes, bool utf8, bool edges = false, bool utf8Text = false);

// Prints FILE by its extension (.hg, .idx, .zid, .rdx, .qwkmap); returns the
// exit status.
int dumpFile(const std::string& path, bool utf8, std::FILE* out);

// QWK packets: `import [--replace] PACKET [NAME]`, `export NAME [OUT.REP]`,
// and the generator's records written as a QWK packet. Each returns the
// exit status.
int importCommand(const std::string& packet, const std::string& name, bool replace);
int exportCommand(const std::string& name, const std::string& outPath);

// The outbox: `sent NAME [REPLY...]`, `unsend NAME FOLDER[/REPLY]...`,
// `bind NAME REPLY...`, `outbox NAME`. Each returns the exit status.
int sentCommand(const std::string& name, const std::vector<std::string>& replies);
int unsendCommand(const std::string& name, const std::vector<std::string>& items);
int bindCommand(const std::string& name, const std::vector<std::string>& replies);
int outboxCommand(const std::string& name);
int generateQwk(const GrabGenOptions& options, const std::string& outPath);

// The 128-byte blocks of a QWK packet's MESSAGES.DAT (kind ".qwk"), a REP
// packet's BBSID.MSG (".rep"), or such a file itself (".msg", ".dat"):
// every header's fields as they stand, and the text lines.
int dumpQwkMessages(const std::string& path, const std::string& kind, bool utf8, std::FILE* out);

}  // namespace novu::grabtool
