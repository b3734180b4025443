// printf-style formatting into a std::string, for the program's fixed formats.
#pragma once

#include <string>

namespace novu {

std::string strFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace novu
