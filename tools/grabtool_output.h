// grabtool's one way out: everything it prints, on standard output and
// standard error, goes through print(), so that no byte of a packet reaches
// a terminal as a control.
#pragma once

#include <cstdio>
#include <string_view>

namespace novu::grabtool {

// Writes text to stream (stdout or stderr). To a terminal it goes as novu's
// start-up messages go, in the locale's character set: control bytes but the
// line feed, C1 controls and bytes that are no character of the set become
// '?', and rows longer than the terminal is wide are folded, at a blank
// where one stands, so that none wraps. To a file or a pipe the bytes above
// 0x7F stay as they are and no line is folded (they are data there: a dump
// is a description that `make` reads back), and only control bytes but the
// line feed and TAB become '?'.
void print(std::FILE* stream, std::string_view text);

// "grabtool: TEXT\n" on standard error.
void complain(std::string_view text);

}  // namespace novu::grabtool
