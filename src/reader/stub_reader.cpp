// TEMPORARY stub until the reader lands.
#include "reader/reader.h"
namespace novu {
int runReader(Console&, const Config&, const std::string&, uint16_t) { return 1; }
}  // namespace novu
