// Running grabtool on QWK packets in a scratch directory, and reading its
// dump of a grab file back into records.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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

// The lines of a text split at LF, a CR before it dropped.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
        pos = end + 1;
    }
    return lines;
}

inline std::vector<DumpRecord> parseDump(const std::string& text) {
    std::vector<DumpRecord> records;
    enum { Between, Fields, Body } state = Between;
    for (const std::string& line : linesOf(text)) {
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

struct LimitedRun {
    int status = -1;
    int signal = 0;
    long peakKib = 0;  // the largest resident size the run reached
    std::string out;   // output and errors
};

// Whether the programs under test carry the address sanitizer, which
// reserves far more address space than any limit would allow.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// grabtool with args in dir, its address space limited to mib MiB (under
// the sanitizer only its peak memory is measured) and its time to 60 s.
inline LimitedRun grabtoolWithin(const ScratchDir& dir, const std::vector<std::string>& args, long mib) {
    LimitedRun run;
    int out[2];
    if (::pipe(out) != 0) return run;
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    std::string path = GRABTOOL_EXE;
    argv.push_back(path.data());
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        if (!kSanitized) {
            rlimit limit{static_cast<rlim_t>(mib) << 20, static_cast<rlim_t>(mib) << 20};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::alarm(60);
        if (::chdir(dir.path().c_str()) == 0) ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int wstatus = 0;
    rusage usage{};
    ::wait4(pid, &wstatus, 0, &usage);
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
    run.peakKib = usage.ru_maxrss;
    return run;
}

// One reply of a REP's BBSID.MSG, read field by field at the header block's
// offsets; text lines split at 0xE3, the blank padding gone.
struct RepBlock {
    std::size_t offset = 0;  // of the header block in BBSID.MSG
    char status = 0;
    std::string number, date, to, from, subject, reference, blocks;
    unsigned binaryConference = 0;
    std::vector<std::string> lines;
};

inline std::string trimmedField(const std::string& block, std::size_t at, std::size_t size) {
    std::string field = block.substr(at, size);
    while (!field.empty() && field.back() == ' ') field.pop_back();
    return field;
}

// Block 0 and the replies of BBSID.MSG, walked by their block counts.
inline std::vector<RepBlock> repBlocks(const std::string& msg, std::string* block0 = nullptr) {
    std::vector<RepBlock> replies;
    if (block0 != nullptr) *block0 = msg.substr(0, 128);
    std::size_t at = 128;
    while (at + 128 <= msg.size()) {
        const std::string h = msg.substr(at, 128);
        RepBlock r;
        r.offset = at;
        r.status = h[0];
        r.number = trimmedField(h, 1, 7);
        r.date = h.substr(8, 13);
        r.to = trimmedField(h, 21, 25);
        r.from = trimmedField(h, 46, 25);
        r.subject = trimmedField(h, 71, 25);
        r.reference = trimmedField(h, 108, 8);
        r.blocks = trimmedField(h, 116, 6);
        r.binaryConference = static_cast<unsigned char>(h[123]) | (static_cast<unsigned char>(h[124]) << 8);
        std::size_t count = std::strtoul(r.blocks.c_str(), nullptr, 10);
        if (count < 1) break;
        std::string text = msg.substr(at + 128, (count - 1) * 128);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\xE3', start);
            if (end == std::string::npos) end = text.size();
            r.lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        replies.push_back(r);
        at += count * 128;
    }
    return replies;
}

// HEADERS.DAT: "[offset in hex]" sections of "Key: value" (or "Key = value")
// lines, by offset; keys as written.
using HeadersSections = std::map<std::size_t, std::map<std::string, std::string>>;
inline HeadersSections parseHeadersDat(const std::string& text) {
    HeadersSections sections;
    std::map<std::string, std::string>* open = nullptr;
    for (const std::string& line : linesOf(text)) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            open = &sections[std::strtoul(line.substr(1, line.size() - 2).c_str(), nullptr, 16)];
        } else if (open != nullptr && !line.empty()) {
            std::size_t sep = line.find_first_of(":=");
            std::string key = line.substr(0, sep), value = sep == std::string::npos ? "" : line.substr(sep + 1);
            while (!key.empty() && key.back() == ' ') key.pop_back();
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            (*open)[key] = value;
        }
    }
    return sections;
}

// A REP's members by name.
inline std::map<std::string, std::string> repMembers(const std::string& archive) {
    std::map<std::string, std::string> members;
    for (auto& [name, bytes] : readArchive(archive)) members[name] = bytes;
    return members;
}

}  // namespace novu::test
