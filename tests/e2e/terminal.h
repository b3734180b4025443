// NOVU in a real terminal: each test runs the program inside a private tmux
// server (80x25, UTF-8 locale), types keys with send-keys and reads the screen
// with capture-pane. Screens are awaited by polling with a bounded timeout,
// never by fixed sleeps alone, so the tests hold on a loaded machine.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/packet_files.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace novu::e2e {

using test::makeGrab;
using test::writeConfig;

// Generous: the sanitizer build on a busy two-core machine is slow to start.
constexpr double kWaitSeconds = 20.0;

constexpr int kRows = 25;
constexpr int kColumns = 80;

struct RunResult {
    int status = -1;     // exit status, or 128 + signal
    std::string output;  // standard output and standard error together
};

// The environment for programs started by the tests: a UTF-8 locale, and no
// trace of a tmux the tests themselves may run inside.
inline std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (name == "TMUX" || name == "TMUX_PANE" || name == "LANG" || name == "LANGUAGE" ||
            name.rfind("LC_", 0) == 0) {
            continue;
        }
        bool replaced = false;
        for (const std::string& x : extra) {
            if (x.substr(0, x.find('=')) == name) replaced = true;
        }
        if (!replaced) env.push_back(entry);
    }
    env.push_back("LANG=C.UTF-8");
    env.push_back("LC_ALL=C.UTF-8");
    for (const std::string& x : extra) env.push_back(x);
    return env;
}

// Runs a program (looked up along PATH) in the tests' environment and
// collects its output.
inline RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
    test::RunOptions options;
    options.mergeErrors = true;
    options.searchPath = true;
    options.limit = std::chrono::seconds(120);
    options.environment = childEnvironment(extraEnv);
    test::ProgramRun ran = test::runProgram(args[0], std::vector<std::string>(args.begin() + 1, args.end()), ".",
                                            "", options);
    RunResult result;
    result.status = ran.signal != 0 ? 128 + ran.signal : ran.status;
    result.output = ran.out;
    return result;
}

inline bool haveTmux() { return run({"tmux", "-V"}).status == 0; }

#define REQUIRE_TMUX()                                                                          \
    do {                                                                                        \
        if (!::novu::e2e::haveTmux()) {                                                         \
            GTEST_SKIP() << "tmux is not installed; the terminal tests need it (.ci/run installs it)"; \
        }                                                                                       \
    } while (false)

// A scratch directory with a short path: the tmux socket lives in here and
// socket paths are short.
class Scratch : public test::ScratchDir {
public:
    Scratch() : ScratchDir("novu-e2e", shortTempDir()) {}

private:
    static std::filesystem::path shortTempDir() {
        std::filesystem::path base = std::filesystem::temp_directory_path();
        return base.string().size() > 40 ? std::filesystem::path("/tmp") : base;
    }
};

// Single-quoted for sh.
inline std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

// One character cell of a captured screen with its colours: -1 is the
// terminal's default colour, 0..7 the ANSI colours.
struct Cell {
    std::string glyph = " ";
    int fg = -1;
    int bg = -1;
    bool bold = false;
};

using StyledRow = std::vector<Cell>;

// Reads `capture-pane -p -e -N` output: text with SGR sequences that carry
// over from cell to cell and from line to line.
inline std::vector<StyledRow> parseStyled(const std::string& capture) {
    std::vector<StyledRow> rows(1);
    Cell pen;
    std::size_t i = 0;
    while (i < capture.size()) {
        unsigned char c = static_cast<unsigned char>(capture[i]);
        if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7E)) ++end;
            if (end < capture.size() && capture[end] == 'm') {
                std::vector<int> params;
                int value = 0;
                bool any = false;
                for (std::size_t k = i + 2; k <= end; ++k) {
                    char p = capture[k];
                    if (p >= '0' && p <= '9') {
                        value = value * 10 + (p - '0');
                        any = true;
                    } else {
                        params.push_back(any ? value : 0);
                        value = 0;
                        any = false;
                    }
                }
                for (std::size_t k = 0; k < params.size(); ++k) {
                    int p = params[k];
                    if (p == 0) {
                        pen = Cell{};
                    } else if (p == 1) {
                        pen.bold = true;
                    } else if (p == 22) {
                        pen.bold = false;
                    } else if (p >= 30 && p <= 37) {
                        pen.fg = p - 30;
                    } else if (p == 39) {
                        pen.fg = -1;
                    } else if (p >= 40 && p <= 47) {
                        pen.bg = p - 40;
                    } else if (p == 49) {
                        pen.bg = -1;
                    } else if (p >= 90 && p <= 97) {
                        pen.fg = p - 90;
                        pen.bold = true;
                    } else if ((p == 38 || p == 48) && k + 1 < params.size()) {
                        int colour = -1;
                        if (params[k + 1] == 5 && k + 2 < params.size()) {
                            colour = params[k + 2] < 8 ? params[k + 2] : -2;
                            k += 2;
                        } else if (params[k + 1] == 2) {
                            colour = -2;
                            k += 4;
                        }
                        (p == 38 ? pen.fg : pen.bg) = colour;
                    }
                }
            }
            i = end + 1;
            continue;
        }
        if (c == 0x1B) {  // another sequence (a hyperlink, say): skipped to its end
            std::size_t end = i + 1;
            while (end < capture.size() && capture[end] != '\x07' &&
                   !(capture[end] == '\\' && capture[end - 1] == '\x1b' && end > i + 1)) {
                ++end;
            }
            i = end + 1;
            continue;
        }
        if (c == '\n') {
            rows.emplace_back();
            ++i;
            continue;
        }
        std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        Cell cell = pen;
        cell.glyph = capture.substr(i, length);
        rows.back().push_back(cell);
        i += length;
    }
    if (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

inline std::string rowText(const StyledRow& row, std::size_t from = 0, std::size_t count = std::string::npos) {
    std::string text;
    for (std::size_t i = from; i < row.size() && i - from < count; ++i) text += row[i].glyph;
    return text;
}

// The status bar's time of day, which the tests cannot know, as "hh:mm": the
// last five characters of a trimmed status bar row.
inline std::string maskTime(std::string line) {
    if (line.size() >= 78) {
        std::size_t at = line.size() - 5;
        std::string t = line.substr(at);
        bool isTime = t[2] == ':';
        for (int k : {0, 1, 3, 4}) isTime = isTime && t[k] >= '0' && t[k] <= '9';
        if (isTime) line.replace(at, 5, "hh:mm");
    }
    return line;
}

struct Cursor {
    int x = -1;  // column, 0-based
    int y = -1;  // row, 0-based
};

// A private tmux server with one 80x25 window whose pane runs a shell script.
// The destructor kills the server whatever happened in the test.
class Terminal {
public:
    Terminal(const Scratch& dir, const std::string& scriptName, int columns = kColumns, int rows = kRows)
        : socketDir_(dir.path()), columns_(columns), rows_(rows) {
        static std::atomic<unsigned> counter{0};
        name_ = "novu-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        RunResult started = tmux({"-f", "/dev/null", "new-session", "-d", "-s", "e2e", "-x",
                                  std::to_string(columns), "-y", std::to_string(rows),
                                  "sh " + shellQuote(dir.file(scriptName)), ";", "set-option", "-sg",
                                  "escape-time", "0", ";", "set-option", "-g", "remain-on-exit", "on"});
        if (started.status != 0) {
            throw std::runtime_error("tmux did not start: " + started.output);
        }
        started_ = true;
    }
    ~Terminal() {
        if (!started_) return;
        tmux({"kill-server"});
        // The server removes its socket as it ends; wait for that, so that
        // nothing of it is left running when the scratch directory goes.
        std::string socket = socketDir_ + "/tmux-" + std::to_string(getuid()) + "/" + name_;
        for (int attempt = 0; attempt < 250 && std::filesystem::exists(socket); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    RunResult tmux(std::vector<std::string> args) const {
        args.insert(args.begin(), {"tmux", "-L", name_});
        return run(args, {"TMUX_TMPDIR=" + socketDir_});
    }

    // Named keys (Up, Down, PgUp, BSpace, DC, Escape, Enter, Space, M-u) or
    // single letters.
    void keys(const std::vector<std::string>& names) const {
        std::vector<std::string> args = {"send-keys", "-t", "e2e"};
        args.insert(args.end(), names.begin(), names.end());
        tmux(args);
    }
    void key(const std::string& name) const { keys({name}); }
    // Text typed as it is (UTF-8).
    void type(const std::string& text) const { tmux({"send-keys", "-t", "e2e", "-l", text}); }

    // Gives the window another size, as a user resizing it would.
    void resize(int columns, int rows) {
        tmux({"resize-window", "-t", "e2e", "-x", std::to_string(columns), "-y", std::to_string(rows)});
        columns_ = columns;
        rows_ = rows;
    }
    int rows() const { return rows_; }
    int columns() const { return columns_; }

    // The visible screen as its rows, trailing blanks removed.
    std::vector<std::string> lines() const {
        std::string text = tmux({"capture-pane", "-p", "-t", "e2e"}).output;
        std::vector<std::string> result;
        std::size_t start = 0;
        while (start < text.size() && result.size() < static_cast<std::size_t>(rows_)) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            result.push_back(line);
            start = end + 1;
        }
        result.resize(static_cast<std::size_t>(rows_));
        return result;
    }
    std::vector<StyledRow> styled() const {
        return parseStyled(tmux({"capture-pane", "-p", "-e", "-N", "-t", "e2e"}).output);
    }
    std::string format(const std::string& text) const {
        std::string out = tmux({"display-message", "-p", "-t", "e2e", text}).output;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    Cursor cursor() const {
        std::string out = format("#{cursor_x} #{cursor_y}");
        Cursor c;
        if (std::sscanf(out.c_str(), "%d %d", &c.x, &c.y) != 2) c = Cursor{};
        return c;
    }

    // Polls the screen until the condition holds or the time is up; the last
    // screen seen stays in lastScreen() for the failure message.
    bool waitFor(const std::function<bool(const std::vector<std::string>&)>& condition,
                 double seconds = kWaitSeconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        for (;;) {
            last_ = lines();
            if (condition(last_)) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }
    bool waitForLine(int row, const std::string& text, double seconds = kWaitSeconds) {
        return waitFor([&](const std::vector<std::string>& s) { return maskTime(s[row]) == text; }, seconds);
    }
    bool waitForText(const std::string& text, double seconds = kWaitSeconds) {
        return waitFor(
            [&](const std::vector<std::string>& s) {
                for (const std::string& line : s) {
                    if (line.find(text) != std::string::npos) return true;
                }
                return false;
            },
            seconds);
    }
    bool waitForCursor(int x, int y, double seconds = kWaitSeconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        for (;;) {
            Cursor c = cursor();
            if (c.x == x && c.y == y) return true;
            if (std::chrono::steady_clock::now() > deadline) {
                last_ = lines();
                last_.push_back("(cursor at column " + std::to_string(c.x) + ", row " + std::to_string(c.y) + ")");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }

    std::string lastScreen() const {
        std::string text = "\n----- screen -----\n";
        for (const std::string& line : last_) text += line + "\n";
        return text + "------------------";
    }

private:
    std::string socketDir_;
    int columns_;
    int rows_;
    std::string name_;
    bool started_ = false;
    std::vector<std::string> last_;
};

// The shell script a pane runs: it notes the terminal mode, runs NOVU on the
// arguments (noting NOVU's process id) in the given locale, then notes the
// exit status and the terminal mode again, prints the status and stays open.
inline void writeSessionScript(const Scratch& dir, const std::vector<std::string>& args,
                               const std::string& locale = "C.UTF-8") {
    std::string quoted;
    for (const std::string& a : args) quoted += " " + shellQuote(a);
    dir.write("session.sh",
              "LANG=C.UTF-8; LC_ALL=" + locale + "; export LANG LC_ALL\n"
              "cd " + shellQuote(dir.path()) + " || exit 1\n"
              "stty -g > stty.before\n"
              "sh -c 'echo $$ > novu.pid; exec \"$0\" \"$@\"' " + shellQuote(NOVU_EXE) + quoted + "\n"
              "status=$?\n"
              "stty -g > stty.after\n"
              "echo \"$status\" > status.txt\n"
              "echo \"status=$status\"\n"
              "exec sleep 100000\n");
}

// The same for reading one grab name.
inline void writeSessionScript(const Scratch& dir, const std::string& grabName,
                               const std::string& locale = "C.UTF-8") {
    writeSessionScript(dir, std::vector<std::string>{grabName}, locale);
}

}  // namespace novu::e2e
