#include "reader/user_files.h"

#include <sys/stat.h>

#include <cstdio>

#include "frame/atomic_file.h"
#include "frame/codepage_utf8.h"
#include "frame/file_handle.h"

namespace novu {

namespace {

bool userSetIsUtf8(const Console& console) { return console.charset() == TerminalCharset::kUtf8; }

// The whole file, or false when it cannot be read.
bool readWhole(const std::string& path, std::string& bytes) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return false;
    }
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        bytes.append(buffer, got);
    }
    return std::ferror(file.get()) == 0;
}

}  // namespace

std::string textForUser(const Console& console, std::string_view codePageText) {
    return userSetIsUtf8(console) ? codePageToUtf8(codePageText) : std::string(codePageText);
}

std::string userTextOf(const Console& console, const MessageHeader& record, std::string_view text) {
    if ((record.flags & kFlagUtf8) == 0) {
        return textForUser(console, text);
    }
    return console.screenCharset().utf8ForFile(text);
}

std::string fileNameForUser(const Console& console, const std::string& typedName) {
    return userSetIsUtf8(console) ? codePageToUtf8(typedName) : typedName;
}

bool replyTextToCodePage(const Console& console, const std::string& textName) {
    if (!userSetIsUtf8(console)) {
        return true;
    }
    // Only an ordinary file holds a text (opening a named pipe would wait);
    // what is not there is left to the count.
    struct stat info {};
    if (::stat(textName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return true;
    }
    std::string text;
    if (!readWhole(textName, text)) {
        return false;
    }
    std::string converted = utf8ToCodePage(text);
    if (converted == text) {
        return true;
    }
    if (!writeFileAtomically(textName, converted.data(), converted.size())) {
        return false;
    }
    ::chmod(textName.c_str(), info.st_mode & 07777);  // the editor's file keeps its permissions
    return true;
}

}  // namespace novu
