#include "term/posix_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>

#include "term/charset.h"
#include "term/key_decoder.h"
#include "term/signal_policy.h"

namespace novu {

namespace {

// What the signal handlers need lies in plain statics: a handler may only
// read them and make async-signal-safe calls.
struct termios gUserSettings;               // the terminal as the user had it
struct termios gRawSettings;                // raw mode as the terminal took it
volatile sig_atomic_t gTerminalIsRaw = 0;   // gUserSettings must be put back
volatile sig_atomic_t gTerminalIsRawAtSignal = 0;

// Stop and continue: the handlers note them and wake the key read through
// a pipe; the read does the work outside the handler.
volatile sig_atomic_t gStopAsked = 0;
volatile sig_atomic_t gContinued = 0;
int gWakeRead = -1;
int gWakeWrite = -1;

void wakeKeyRead() {
    if (gWakeWrite >= 0) {
        int saved = errno;
        ssize_t ignored = write(gWakeWrite, "", 1);
        (void)ignored;
        errno = saved;
    }
}

extern "C" void onStopSignal(int) {
    gStopAsked = 1;
    wakeKeyRead();
}

extern "C" void onContinueSignal(int) {
    gContinued = 1;
    wakeKeyRead();
}

void drainWakePipe() {
    char bytes[64];
    while (gWakeRead >= 0 && read(gWakeRead, bytes, sizeof bytes) > 0) {
    }
}

// The window changed its size: the screen is drawn again in the new one.
volatile sig_atomic_t gResized = 0;

extern "C" void onWindowChange(int) {
    gResized = 1;
    wakeKeyRead();
}

void putUserSettingsBack() {
    gTerminalIsRawAtSignal = gTerminalIsRaw;
    if (gTerminalIsRaw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &gUserSettings);
        gTerminalIsRaw = 0;
    }
}

// The colours last set stay with the terminal after the program; the shell
// gets the terminal's own back.
constexpr char kResetColours[] = "\x1b[0m";

void resetColours() {
    if (isatty(STDOUT_FILENO)) {
        ssize_t ignored = write(STDOUT_FILENO, kResetColours, sizeof kResetColours - 1);
        (void)ignored;
    }
}

// What a signal that ends the program does first (signal_policy): the user's
// terminal back, in its own colours.
extern "C" void giveTerminalBack() {
    putUserSettingsBack();
    if (gTerminalIsRawAtSignal) {
        resetColours();
    }
}

extern "C" void onExit() { putUserSettingsBack(); }

std::terminate_handler gPreviousTerminate = nullptr;

void onTerminate() {
    // Give the terminal back before the message about the exception appears.
    putUserSettingsBack();
    if (gPreviousTerminate != nullptr) {
        gPreviousTerminate();
    }
    std::abort();
}

bool setAttributes(int when, const struct termios& settings) {
    for (;;) {
        if (tcsetattr(STDIN_FILENO, when, &settings) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void enterRawMode() {
    struct termios raw = gUserSettings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_oflag |= OPOST | ONLCR;  // "\n" reaches the screen as CR LF
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    gTerminalIsRaw = 1;
    setAttributes(TCSADRAIN, raw);
    // What the terminal made of it, to tell a later change by someone else.
    if (tcgetattr(STDIN_FILENO, &gRawSettings) != 0) gRawSettings = raw;
}

void leaveRawMode() {
    if (gTerminalIsRaw) {
        setAttributes(TCSADRAIN, gUserSettings);
        gTerminalIsRaw = 0;
    }
}

// Raw mode again when another program changed the terminal's mode behind
// the console's back (a child the editor left running, say, that ran
// "stty sane"): without it no key would arrive until a line was ended.
void keepRawMode() {
    struct termios now {};
    if (!gTerminalIsRaw || tcgetattr(STDIN_FILENO, &now) != 0) return;
    if (now.c_iflag != gRawSettings.c_iflag || now.c_oflag != gRawSettings.c_oflag ||
        now.c_lflag != gRawSettings.c_lflag || now.c_cflag != gRawSettings.c_cflag ||
        now.c_cc[VMIN] != gRawSettings.c_cc[VMIN] || now.c_cc[VTIME] != gRawSettings.c_cc[VTIME]) {
        enterRawMode();
    }
}

// How often a key wait on a terminal looks whether raw mode is still set.
constexpr int kModeCheckMs = 250;

// Reads standard input one byte per read, so that nothing typed for a program
// started later (the editor) is taken away from it. The wait also wakes for
// a stop or continue signal, which signalled() deals with, and for a new
// window size; either way the screen must then be drawn again (kRedraw). The
// terminal's suspend byte (Ctrl-Z) is dealt with as a stop.
class StdinSource : public ByteSource {
public:
    // Under a terminal of another set than UTF-8 or the code page, typed bytes
    // become code-page bytes here, and those the code page lacks are dropped.
    const ScreenCharset* charset = nullptr;
    std::function<void()> signalled;
    int suspendByte = -1;
    // Standard input is a regular file: a read never waits, so neither does
    // this source (no poll before it, for a key timeout or for the wake pipe).
    bool neverWaits = false;

    int nextByte(int timeoutMs) override {
        struct timespec start {};
        clock_gettime(CLOCK_MONOTONIC, &start);
        // On a terminal an endless wait wakes now and then to keep raw mode.
        const bool watchMode = timeoutMs < 0 && gTerminalIsRaw;
        bool mustPoll = !neverWaits && (timeoutMs >= 0 || gWakeRead >= 0 || watchMode);
        for (;;) {
            keepRawMode();
            // A stop, a continue or a new window size: the screen must be
            // drawn again, once the stop (if any) is over.
            if (gStopAsked || gContinued || gResized) {
                drainWakePipe();
                gResized = 0;
                if ((gStopAsked || gContinued) && signalled) signalled();
                return kRedraw;
            }
            if (mustPoll) {
                int wait = watchMode ? kModeCheckMs : timeoutMs < 0 ? -1 : remaining(start, timeoutMs);
                struct pollfd request[2] = {{STDIN_FILENO, POLLIN, 0}, {gWakeRead, POLLIN, 0}};
                int ready = poll(request, gWakeRead >= 0 ? 2 : 1, wait);
                if (ready < 0) {
                    if (errno == EINTR || errno == EAGAIN) continue;
                    return kEnd;
                }
                if (ready == 0) {
                    if (watchMode) continue;
                    return kTimeout;
                }
                if ((request[0].revents & POLLNVAL) != 0) {
                    return kEnd;
                }
                if (request[0].revents == 0) {
                    continue;  // only woken: the signal is dealt with above
                }
            }
            unsigned char byte = 0;
            ssize_t got = read(STDIN_FILENO, &byte, 1);
            if (got == 1 && byte == suspendByte) {
                gStopAsked = 1;  // as SIGTSTP would, were the terminal to send it
                continue;
            }
            if (got == 1) {
                int code = charset != nullptr ? charset->typedByte(byte) : byte;
                if (code < 0) {
                    continue;  // within what is left of the wait
                }
                return code;
            }
            if (got == 0) {
                return kEnd;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                mustPoll = true;  // standard input was left non-blocking: wait in poll
                continue;
            }
            return kEnd;
        }
    }

private:
    static int remaining(const struct timespec& start, int timeoutMs) {
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long elapsed = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000LL;
        return elapsed >= timeoutMs ? 0 : static_cast<int>(timeoutMs - elapsed);
    }
};

// Erase byte of the terminal, -1 when it has none.
int eraseByteOf(const struct termios& settings) {
    cc_t erase = settings.c_cc[VERASE];
    if (erase == _POSIX_VDISABLE || erase == 0x1B) {
        return -1;
    }
    return erase;
}

}  // namespace

struct PosixConsole::State {
    bool terminal = false;  // standard input is a terminal whose mode we own
    ScreenCharset charset{localeCodeset()};
    bool suspended = false;
    std::string output;
    StdinSource source;
    std::optional<KeyDecoder> decoder;
    // Made with the state, before raw mode is taken, so that no moment of it
    // goes unguarded; put back with the state, after raw mode is left.
    SignalGuard guard;
    SignalActions actions;  // the console's own: SIGPIPE, stop, continue, window size
    bool installedStop = false;
};

PosixConsole::PosixConsole() : state_(std::make_unique<State>()) {
    State& s = *state_;
    setEndingHook(giveTerminalBack);

    // Write errors are ignored, and a closed output pipe is one of them.
    s.actions.set(SIGPIPE, SIG_IGN);
    // Stop and continue are dealt with by the key read: the handlers only
    // note them, and cut a wait short.
    if (gWakeRead < 0) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            gWakeRead = ends[0];
            gWakeWrite = ends[1];
        }
    }
    if (gWakeRead >= 0) {
        if (!foundIgnored(SIGTSTP)) {
            s.installedStop = s.actions.set(SIGTSTP, onStopSignal);
        }
        s.actions.set(SIGCONT, onContinueSignal);
    }
    s.source.signalled = [this] { afterStopOrContinue(); };
    struct stat input {};
    s.source.neverWaits = fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode);

    static bool exitHookSet = false;
    if (!exitHookSet) {
        exitHookSet = true;
        std::atexit(onExit);
        gPreviousTerminate = std::set_terminate(onTerminate);
    }

    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &gUserSettings) == 0) {
        s.terminal = true;
        enterRawMode();
        // With ISIG off the terminal sends its suspend character as a byte.
        cc_t suspend = gUserSettings.c_cc[VSUSP];
        if ((gUserSettings.c_lflag & ISIG) != 0 && suspend != _POSIX_VDISABLE && suspend != 0) {
            s.source.suspendByte = suspend;
        }
    }
    if (s.terminal && gWakeRead >= 0) {
        // A window that changes its size is drawn again in its new layout.
        s.actions.set(SIGWINCH, onWindowChange, SA_RESTART);
    }
    s.source.charset = &s.charset;
    // On a terminal a 0 byte is Ctrl-@; keys from a pipe or file are
    // written in the PC form, where 0 is the prefix of a scan code.
    s.decoder.emplace(s.source, s.terminal ? eraseByteOf(gUserSettings) : -1,
                      s.charset.kind() == TerminalCharset::kUtf8, !s.terminal, s.terminal);
}

PosixConsole::~PosixConsole() {
    State& s = *state_;
    if (s.terminal) {
        write(kResetColours);
    }
    flush();
    leaveRawMode();
    setEndingHook(nullptr);
    // The handlers go back with the state: the console's own, then the guard.
}

void PosixConsole::write(std::string_view bytes) {
    state_->charset.appendForScreen(state_->output, bytes);
    if (state_->output.size() >= (1u << 20)) {
        flush();  // a runaway pass; keep memory bounded
    }
}

void PosixConsole::writeUtf8(std::string_view utf8Text) {
    state_->charset.appendUtf8ForScreen(state_->output, utf8Text);
    if (state_->output.size() >= (1u << 20)) {
        flush();
    }
}

void PosixConsole::flush() {
    std::string& out = state_->output;
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t wrote = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd request = {STDOUT_FILENO, POLLOUT, 0};
            if (poll(&request, 1, 1000) > 0) continue;
        }
        break;  // write errors are ignored: the rest is dropped
    }
    out.clear();
}

uint8_t PosixConsole::readRawKey() {
    flush();
    return state_->decoder->next();
}

std::optional<ScreenSize> PosixConsole::screenSize() {
    struct winsize size {};
    if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 ||
        size.ws_col == 0) {
        return std::nullopt;
    }
    return ScreenSize{size.ws_row, size.ws_col};
}
const ScreenCharset& PosixConsole::screenCharset() const { return state_->charset; }

TimeOfDay PosixConsole::timeOfDay() {
    time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) == nullptr) {
        return {};
    }
    return {static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min)};
}

void PosixConsole::suspend() {
    flush();
    if (state_->terminal && !state_->suspended) {
        leaveRawMode();
        state_->suspended = true;
    }
    // While another program has the terminal, a stop stops this one with it.
    if (state_->installedStop) {
        state_->actions.set(SIGTSTP, SIG_DFL);
    }
}

void PosixConsole::resume() {
    if (state_->terminal && state_->suspended) {
        enterRawMode();
        state_->suspended = false;
    }
    if (state_->installedStop) {
        state_->actions.set(SIGTSTP, onStopSignal);
    }
    // What happened meanwhile is over: the caller draws the screen anew.
    gStopAsked = 0;
    gContinued = 0;
    drainWakePipe();
}

void PosixConsole::afterStopOrContinue() {
    State& s = *state_;
    const bool stop = gStopAsked != 0;
    gStopAsked = 0;
    gContinued = 0;
    if (stop) {
        stopHere();
    }
    if (s.terminal) {
        enterRawMode();
    }
    flush();  // the caller draws the screen again (kRedraw)
}

void PosixConsole::stopHere() {
    State& s = *state_;
    if (s.terminal) {
        // The shell gets its terminal back, colours reset, cursor on the bottom row.
        write("\x1b[0m\x1b[999;1H");
    }
    flush();
    leaveRawMode();
    // Stops here until continued; goes on at once where the kernel discards
    // the stop (no job control: an orphaned process group).
    stopAsByDefault();
    drainWakePipe();
    gStopAsked = 0;
    gContinued = 0;
}

}  // namespace novu
