// An open stdio file owned by one object: closed when the owner goes.
#pragma once

#include <cstdio>
#include <memory>

namespace novu {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace novu
