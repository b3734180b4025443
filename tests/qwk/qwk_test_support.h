// Running grabtool on QWK packets in a scratch directory, and reading its
// dump of a grab file back into records.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/qwk_packet.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace novu::test {

struct DumpRecord {
    std::map<std::string, std::string> fields;  // as `grabtool dump` shows them
    std::vector<std::string> body;
    std::string joinedBody() const {
        std::string text;
        for (std::size_t i = 0; i < body.size(); ++i) text += (i > 0 ? "|" : "") + body[i];
        return text;
    }
};

inline std::vector<DumpRecord> parseDump(const std::string& text) {
    std::vector<DumpRecord> records;
    enum { Between, Fields, Body } state = Between;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (state == Between) {
            if (line.rfind("# record ", 0) == 0) {
                records.emplace_back();
                state = Fields;
            }
        } else if (state == Fields) {
            if (line.empty()) {
                state = Body;
            } else if (line == "%%") {
                state = Between;
            } else {
                std::size_t colon = line.find(": ");
                records.back().fields[line.substr(0, colon)] = colon == std::string::npos ? "" : line.substr(colon + 2);
            }
        } else if (line == "%%") {
            state = Between;
        } else {
            records.back().body.push_back(line);
        }
    }
    return records;
}

inline ProgramRun grabtool(const ScratchDir& dir, const std::vector<std::string>& args) {
    return runProgram(GRABTOOL_EXE, args, dir.path(), "");
}

inline std::vector<DumpRecord> dumpGrab(const ScratchDir& dir, const std::string& name) {
    return parseDump(grabtool(dir, {"dump", name + ".hg"}).out);
}

}  // namespace novu::test
