/*
 * Filters a file's bytes one character at a time and gathers what passes into pieces that end at a
 * line feed, the length limit or the text's end.
 */
#include "frame/text_file.h"

#include "frame/file_open.h"

namespace novu {

TextReader::TextReader(const std::string& path) : file_(openForReading(path)) {}

TextReader::~TextReader() { close(); }

void TextReader::close() { file_.reset(); }

int TextReader::nextChar() {
    if (ended_ || file_ == nullptr) {
        return EOF;
    }
    for (;;) {
        int c = std::getc(file_.get());
        if (c == '\r') {
            continue;
        }
        if (c == EOF || c == 0x1A) {
            // Latched, because bytes may follow a 0x1A in the file and later calls must not return
            // them.
            ended_ = true;
            return EOF;
        }
        return c;
    }
}

bool TextReader::readPiece(std::string& piece) {
    piece.clear();
    while (piece.size() < kPieceLength) {
        int c = nextChar();
        if (c == EOF) {
            return false;
        }
        piece += static_cast<char>(c);
        if (c == '\n') {
            return true;
        }
    }
    return true;
}

}  // namespace novu
