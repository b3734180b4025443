// Runs a program in a directory with given bytes on its standard input (a
// pipe, closed after the last byte) and collects its standard output (and
// its standard error with mergeErrors). No shell, no PATH search: the one
// way the tests start a program.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace novu::test {

struct ProgramRun {
    int status = -1;     // exit status, -1 when it did not exit normally
    int signal = 0;      // the signal that ended it, if any
    bool timedOut = false;
    std::string out;
};

struct RunOptions {
    std::chrono::seconds limit = std::chrono::seconds(30);
    bool mergeErrors = false;               // standard error goes with the output
    bool searchPath = false;                // a bare program name is looked up along PATH
    std::vector<std::string> environment;   // NAME=VALUE entries; empty: the tests' own
};

inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& dir, const std::string& input, const RunOptions& options) {
    ProgramRun run;
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) {
        return run;
    }
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    std::string path = program;
    argv.push_back(path.data());
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        if (options.mergeErrors) ::dup2(out[1], 2);
        ::close(in[0]); ::close(in[1]); ::close(out[0]); ::close(out[1]);
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        if (!options.environment.empty()) {
            std::vector<char*> envp;
            for (const std::string& e : options.environment) envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            if (options.searchPath) ::execvpe(argv[0], argv.data(), envp.data());
            else ::execve(argv[0], argv.data(), envp.data());
        } else if (options.searchPath) {
            ::execvp(argv[0], argv.data());
        } else {
            ::execv(argv[0], argv.data());
        }
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::signal(SIGPIPE, SIG_IGN);
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    std::size_t sent = 0;
    if (input.empty()) { ::close(in[1]); in[1] = -1; }
    auto deadline = std::chrono::steady_clock::now() + options.limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[2] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        int count = in[1] >= 0 ? 2 : 1;
        if (::poll(fds, count, static_cast<int>(left.count())) <= 0) continue;
        if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(in[1], input.data() + sent, input.size() - sent);
            if (n > 0) sent += static_cast<std::size_t>(n);
            if (n < 0 || sent == input.size()) { ::close(in[1]); in[1] = -1; }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[65536];
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            run.out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    if (in[1] >= 0) ::close(in[1]);
    ::close(out[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
    return run;
}

inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& dir, const std::string& input,
                             std::chrono::seconds limit = std::chrono::seconds(30), bool mergeErrors = false) {
    RunOptions options;
    options.limit = limit;
    options.mergeErrors = mergeErrors;
    return runProgram(program, args, dir, input, options);
}

}  // namespace novu::test
