// Runs a program in a directory with given bytes on its standard input (a
// pipe, closed after the last byte) and collects its standard output (and
// its standard error with mergeErrors). No shell, no PATH search unless
// asked: the one way the tests start a program. The program gets the test's
// environment with the entries of env ("NAME=value") in place of those of
// the same names, or exactly environment where that is given.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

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
    std::vector<std::string> environment;   // the whole environment; empty: the tests' own
    std::vector<std::string> env;           // entries in place of the tests' own of those names
};

inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& dir, const std::string& input, const RunOptions& options) {
    ProgramRun run;
    std::vector<std::string> envStrings = options.environment;
    if (envStrings.empty()) {
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            bool replaced = false;
            for (const std::string& x : options.env) {
                replaced = replaced || x.substr(0, x.find('=')) == entry.substr(0, entry.find('='));
            }
            if (!replaced) envStrings.push_back(entry);
        }
        envStrings.insert(envStrings.end(), options.env.begin(), options.env.end());
    }
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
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
        if (options.searchPath) {
            ::execvpe(argv[0], argv.data(), envp.data());
        } else {
            ::execve(argv[0], argv.data(), envp.data());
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
                             std::chrono::seconds limit = std::chrono::seconds(30),
                             const std::vector<std::string>& env = {}) {
    RunOptions options;
    options.limit = limit;
    options.env = env;
    return runProgram(program, args, dir, input, options);
}

}  // namespace novu::test
