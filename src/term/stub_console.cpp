// TEMPORARY stub until the POSIX console lands.
#include "term/posix_console.h"
namespace novu {
struct PosixConsole::State {};
// No State is ever allocated, so the destructor has nothing to free.
PosixConsole::PosixConsole() : state_(nullptr) {}
PosixConsole::~PosixConsole() {}
void PosixConsole::write(std::string_view) {}
void PosixConsole::flush() {}
// Ends input at the first key; askOnTerminal() catches this and answers no.
uint8_t PosixConsole::readRawKey() { throw EndOfInput(); }
TimeOfDay PosixConsole::timeOfDay() { return {}; }
void PosixConsole::suspend() {}
void PosixConsole::resume() {}
void setSignalCleanupFile(const std::string&) {}
}  // namespace novu
