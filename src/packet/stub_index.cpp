// TEMPORARY stub until the index builder lands.
#include "packet/index_builder.h"
namespace novu {
uint16_t buildIndex(const std::string&, const Config& config) { return config.listRows; }
}  // namespace novu
