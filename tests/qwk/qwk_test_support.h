// Running grabtool on QWK packets in a scratch directory, and reading its
// dump of a grab file back into records.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace novu::test
