// Support for the fault tests through the real executable: scratch
// directories with snapshots of their files, a running novu with its keys on
// a pipe (or on a pseudo-terminal) that a test feeds, signals and waits for,
// and a small file system that can be filled up.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/packet_files.h"
#include "support/locales.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace novu::fault {

namespace fs = std::filesystem;

// Long enough for the sanitizer build on a loaded machine.
constexpr double kPatience = 60.0;
constexpr uid_t kNobody = 65534;

using test::makeGrab;
using test::readFile;
using test::writeConfig;
using test::writeFile;

// A scratch directory that user nobody may enter, with files written through
// it readable by all: the program may run as that user.
class Scratch : public test::ScratchDir {
public:
    Scratch() : ScratchDir("novu-fault") { ::chmod(path().c_str(), 0755); }

    void write(const std::string& name, const std::string& bytes) const { ScratchDir::write(name, bytes, 0644); }
};

// Every file of a directory, hidden ones included, with its bytes; the
// archive's left out.
inline std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (test::isArchiveFile(name)) continue;
        files[name] = entry.is_regular_file() ? readFile(entry.path().string()) : "<not a file>";
    }
    return files;
}

// Names in after that differ from before: added, removed or changed.
inline std::vector<std::string> changedFiles(const std::map<std::string, std::string>& before,
                                             const std::map<std::string, std::string>& after) {
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : before) {
        auto it = after.find(name);
        if (it == after.end()) changed.push_back("-" + name);
        else if (it->second != bytes) changed.push_back("~" + name);
    }
    for (const auto& [name, bytes] : after) {
        if (before.find(name) == before.end()) changed.push_back("+" + name);
    }
    return changed;
}

struct Ending {
    bool exited = false;
    int status = -1;  // exit status when exited
    int signal = 0;   // the ending signal otherwise
    std::string out;  // standard output and standard error
    double seconds = 0;
};

// The tests' environment in the given locale (LOCPATH, LC_ALL entries); by
// default the code page 437 one, in which screen bytes pass unchanged.
inline std::vector<std::string> childEnvironment(const std::vector<std::string>& locale = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (name == "LANG" || name == "LANGUAGE" || name == "LOCPATH" || name.rfind("LC_", 0) == 0) continue;
        env.push_back(entry);
    }
    for (const std::string& entry : locale.empty() ? test::codePageLocale() : locale) {
        env.push_back(entry);
    }
    return env;
}

// A program run in a directory, its keys on a pipe that stays open until
// closeInput() or finish(), or on a pseudo-terminal.
class Session {
public:
    struct Options {
        bool pty = false;       // standard input, output and error on a terminal
        bool asNobody = false;  // drop root privileges before starting
        std::vector<std::string> locale;  // the locale's environment entries; empty: code page 437
    };

    Session(const std::string& dir, const std::vector<std::string>& args, Options options,
            const std::string& program = NOVU_EXE)
        : options_(options), started_(std::chrono::steady_clock::now()) {
        std::vector<std::string> argStrings = {program};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<std::string> envStrings = childEnvironment(options.locale);
        std::vector<char*> argv, envp;
        for (std::string& a : argStrings) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);

        int childIn = -1, childOut = -1;
        if (options.pty) {
            struct winsize size {};
            size.ws_row = 25;
            size.ws_col = 80;
            if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
            ::fcntl(master_, F_SETFD, FD_CLOEXEC);
            ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
            ::tcgetattr(slave_, &userSettings_);
            in_ = master_;
            out_ = master_;
        } else {
            int inPipe[2], outPipe[2];
            if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
            childIn = inPipe[0];
            in_ = inPipe[1];
            out_ = outPipe[0];
            childOut = outPipe[1];
        }
        const int slave = slave_;
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            if (options.pty) {
                ::setsid();
                ::ioctl(slave, TIOCSCTTY, 0);
                childIn = slave;
                childOut = slave;
            }
            if (::dup2(childIn, 0) < 0 || ::dup2(childOut, 1) < 0 || ::dup2(childOut, 2) < 0) ::_exit(125);
            if (::chdir(dir.c_str()) != 0) ::_exit(125);
            if (options.asNobody && ::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
                ::_exit(125);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (!options.pty) {
            ::close(childIn);
            ::close(childOut);
        }
        ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
        ::signal(SIGPIPE, SIG_IGN);  // keys sent after the program ended must not end the test
    }

    ~Session() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (!options_.pty && in_ >= 0) ::close(in_);
        if (out_ >= 0) ::close(out_);
        if (slave_ >= 0) ::close(slave_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void send(const std::string& keys) {
        std::size_t done = 0;
        while (done < keys.size() && in_ >= 0) {
            ssize_t n = ::write(in_, keys.data() + done, keys.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                drain(10);
            } else {
                break;  // the program has gone
            }
        }
    }

    void closeInput() {
        if (!options_.pty && in_ >= 0) {
            ::close(in_);
            in_ = -1;
        }
    }

    // Waits until text has appeared in the output; false after the timeout
    // or when the program ended first.
    bool waitFor(const std::string& text, double seconds = kPatience) {
        return waitUntil([&] { return output_.find(text, searchFrom_) != std::string::npos; }, seconds);
    }

    bool waitForFile(const std::string& path, double seconds = kPatience) {
        return waitUntil([&] { return fs::exists(path); }, seconds);
    }

    // Output from now on is what later waitFor() calls look at.
    void markOutput() { searchFrom_ = output_.size(); }

    void signal(int signalNumber) { ::kill(pid_, signalNumber); }

    // Stops the program (SIGSTOP) and returns once it is stopped; a signal
    // sent meanwhile is taken where it stopped when resume() continues it.
    void stop() {
        ::kill(pid_, SIGSTOP);
        siginfo_t info {};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
    }
    void resume() { ::kill(pid_, SIGCONT); }

    // Closes the input and waits for the end; a program still running after
    // the timeout is killed and reported.
    Ending finish(double seconds = kPatience) {
        closeInput();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (!reaped_) {
            pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                reaped_ = true;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the program did not end within " << seconds << " s";
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                reaped_ = true;
                break;
            }
            drain(20);
        }
        Ending ending;
        ending.seconds = elapsed();
        drain(0);
        ending.exited = WIFEXITED(status);
        ending.status = ending.exited ? WEXITSTATUS(status) : -1;
        ending.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        ending.out = output_;
        return ending;
    }

    const std::string& output() const { return output_; }
    pid_t pid() const { return pid_; }

    // The pseudo-terminal's settings now, and as they were at the start.
    struct termios terminalSettings() const {
        struct termios now {};
        ::tcgetattr(slave_, &now);
        return now;
    }
    const struct termios& userSettings() const { return userSettings_; }

private:
    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }

    // Reads what is there, waiting up to ms for the first bytes.
    void drain(int ms) {
        pollfd request{out_, POLLIN, 0};
        if (::poll(&request, 1, ms) <= 0) return;
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n > 0) {
                output_.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
    }

    template <class Condition>
    bool waitUntil(Condition condition, double seconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            drain(0);
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            siginfo_t info {};
            if (!reaped_ && ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid_) {
                drain(0);
                return condition();  // the program has ended: nothing more will come
            }
            drain(20);
        }
    }

    Options options_;
    std::chrono::steady_clock::time_point started_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int in_ = -1;
    int out_ = -1;
    int master_ = -1;
    int slave_ = -1;
    struct termios userSettings_ {};
    std::string output_;
    std::size_t searchFrom_ = 0;
};

// Runs a program to its end with the given keys.
inline Ending runWithKeys(const std::string& dir, const std::vector<std::string>& args, const std::string& keys,
                          Session::Options options = {}, const std::string& program = NOVU_EXE) {
    Session session(dir, args, options, program);
    session.send(keys);
    return session.finish();
}

// A packet description for grabtool: count messages in one conference, the
// first to SYSOP with a body of firstLines lines, the others of two lines.
inline std::string packetDescription(int count = 10, int firstLines = 30) {
    std::string d;
    for (int k = 1; k <= count; ++k) {
        d += "Conference: Tech Talk\nConference-Number: 2\nNumber: " + std::to_string(100 + k) +
             "\nFrom: ANNA BERG\nTo: " + (k == 1 ? "SYSOP" : "ALL") + "\nSubject: Topic " + std::to_string(k) +
             "\nDate: 1996-05-0" + std::to_string(k % 9 + 1) + " 10:00\n\n";
        int lines = k == 1 ? firstLines : 2;
        for (int i = 0; i < lines; ++i) d += (i == 1 ? "> quoted " : "text ") + std::to_string(i) + "\n";
        d += "%%\n";
    }
    return d;
}

// An executable shell script; its path.
inline std::string writeScript(const std::string& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

// Whether this test can run the program as an unprivileged user: needed as
// root, whom permission bits do not stop.
inline bool canRunAsNobody(std::string& why) {
    if (::geteuid() != 0) return true;
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
        ::_exit(::access(NOVU_EXE, X_OK) == 0 ? 0 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    why = "running as root, and the executable cannot be run as user nobody (uid 65534), whom "
          "permission bits would stop";
    return false;
}

// A small tmpfs mounted for one test, which the test can fill up.
class TinyDisk {
public:
    TinyDisk(const std::string& dir, const std::string& size) : dir_(dir) {
        if (::geteuid() != 0) {
            why_ = "not running as root, so no small tmpfs can be mounted to fill up";
            return;
        }
        fs::create_directory(dir_);
        std::string options = "size=" + size + ",mode=0755";
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why_ = std::string("mounting a small tmpfs failed: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~TinyDisk() {
        if (mounted_ && ::umount(dir_.c_str()) != 0) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& dir() const { return dir_; }

    // Writes a filler file until no byte more fits; true when the disk is full.
    bool fill() {
        int fd = ::open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0) return false;
        static const std::string chunk(65536, 'f');
        for (std::size_t size : {chunk.size(), std::size_t{1}}) {
            while (::write(fd, chunk.data(), size) > 0) {
            }
        }
        bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }
    void unfill() { ::unlink((dir_ + "/filler").c_str()); }

private:
    std::string dir_;
    std::string why_;
    bool mounted_ = false;
};

}  // namespace novu::fault
