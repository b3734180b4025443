// CONTROL.DAT: the board's name and ID, the user the packet is for, the
// packet's date, and the list of conferences (number and name pairs).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qwk/qwk_fields.h"

namespace novu::qwk {

struct ControlConference {
    uint16_t number = 0;
    std::string name;      // code page 437
    std::string utf8Name;  // in UTF-8: as CONTROL.DAT has it, or made from the code page
};

struct ControlInfo {
    std::string bbsName;
    std::string bbsId;      // upper case, letters, digits, '_' and '-' only, at most 8
    std::string userName;
    std::optional<QwkDate> packetDate;
    std::vector<ControlConference> conferences;  // each number once, the first name
    bool countDisagrees = false;  // line 11 does not match the pairs present
    bool badBbsId = false;        // line 5 held no usable ID
    unsigned badConferences = 0;  // pairs with a number past 65535
};

// Lines may end in CR LF, LF or CR; missing lines read as empty. Pairs are
// read from line 12 on while the line is a decimal number; a number listed
// again keeps its first name, so that what is kept is at most one name for
// each of the 65,536 numbers, however long the list. Names that are valid
// UTF-8 with non-ASCII characters are turned into code page 437 (and kept
// as they are in utf8Name).
ControlInfo parseControl(std::string_view text);

// Calls line(text, next) for each line of a text, split at CR LF, LF or CR,
// trailing blanks and tabs removed; next is where the following line
// starts. A call that returns false ends the walk.
void forEachLine(std::string_view text, const std::function<bool(std::string_view line, std::size_t next)>& line);

// The characters of an ID that may stand in a file name, upper-cased, at
// most 8 of them.
std::string cleanBbsId(std::string_view text);

}  // namespace novu::qwk
