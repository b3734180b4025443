// What the archive takes from a grab record besides its bytes: the texts
// its full-text index holds, and the digest that tells the message from any
// other. A record here is its bytes as stored: the 142-byte header, then the
// body lines, each a length byte and its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace novu::archive {

// The four columns of the index, in UTF-8: code-page text (and the text of
// a record flagged UTF-8, its invalid bytes left out) with colour sequences
// and control bytes as blanks; body lines joined by line feeds. The same
// record always gives the same texts: the index forgets a message by them.
struct SearchText {
    std::string sender;
    std::string recipient;
    std::string subject;
    std::string text;
};
void searchTextOf(std::string_view record, SearchText& out);

// A hash of the message's fields and text. What a later copy of the same
// message may change is left out: the read flag and the two links to
// further replies.
uint64_t messageDigest(std::string_view record);

// The body lines of a record, each as stored (NUL bytes included): calls
// take(line) for each line the record holds whole.
template <class Take>
void forEachBodyLine(std::string_view record, Take take) {
    std::size_t at = 142;
    while (at < record.size()) {
        std::size_t length = static_cast<unsigned char>(record[at]);
        if (at + 1 + length > record.size()) return;
        take(record.substr(at + 1, length));
        at += 1 + length;
    }
}

}  // namespace novu::archive
