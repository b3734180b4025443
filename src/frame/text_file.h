// Reading a text file as the program's text files are read: carriage returns
// dropped wherever they stand, a byte 0x1A ends the text, and lines taken in
// pieces of at most 126 characters.
#pragma once

#include <cstdio>
#include <string>

#include "frame/file_handle.h"

namespace novu {

class TextReader {
public:
    static constexpr std::size_t kPieceLength = 126;

    // Opens the file, when it is a regular one (followed through links):
    // a named pipe, a directory or a device is not opened, not even in a way
    // that could wait. isOpen() tells whether that worked.
    explicit TextReader(const std::string& path);
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    bool isOpen() const { return file_ != nullptr; }

    // Reads the characters up to and including the next line feed, at most
    // 126 of them. Returns false when the read met the end of the text before
    // it stopped by itself (piece then holds what came before the end).
    bool readPiece(std::string& piece);

    void close();

private:
    int nextChar();  // next character after CR removal, or EOF at the end

    FileHandle file_;
    bool ended_ = false;
};

}  // namespace novu
