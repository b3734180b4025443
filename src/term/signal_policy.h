// The signals the program handles and what it does with each. Every change
// of a signal's disposition and of the signal mask goes through here (but for
// the index scan's brief SIGBUS guard, which puts back what it found), so
// that a child program can be given what the program found when it started.
#pragma once

#include <signal.h>

#include <vector>

namespace novu {

enum class SignalUse {
    // Ends the program cleanly: the terminal given back, the files on the
    // removal list removed, then ended by that very signal.
    kEnds,
    // The same after a crash, unless someone else (a debugging runtime) has
    // a handler for it.
    kCrash,
    // Ignored, so that a write past the file-size limit fails like any other.
    kFailsWrite,
    // The console's: a closed output pipe (ignored: a failed write), stop and
    // continue, a new window size.
    kConsole,
};

struct HandledSignal {
    int number;
    SignalUse use;
};

inline constexpr HandledSignal kHandledSignals[] = {
    {SIGTERM, SignalUse::kEnds},     {SIGHUP, SignalUse::kEnds},        {SIGQUIT, SignalUse::kEnds},
    {SIGINT, SignalUse::kEnds},      {SIGUSR1, SignalUse::kEnds},       {SIGUSR2, SignalUse::kEnds},
    {SIGALRM, SignalUse::kEnds},     {SIGVTALRM, SignalUse::kEnds},     {SIGPROF, SignalUse::kEnds},
    {SIGPWR, SignalUse::kEnds},      {SIGSEGV, SignalUse::kCrash},      {SIGBUS, SignalUse::kCrash},
    {SIGFPE, SignalUse::kCrash},     {SIGILL, SignalUse::kCrash},       {SIGABRT, SignalUse::kCrash},
    {SIGXFSZ, SignalUse::kFailsWrite}, {SIGPIPE, SignalUse::kConsole},  {SIGTSTP, SignalUse::kConsole},
    {SIGCONT, SignalUse::kConsole},  {SIGWINCH, SignalUse::kConsole},
};

// Owner of changed dispositions: set() gives a signal a handler (or SIG_IGN,
// SIG_DFL) and, the first time for that signal, keeps the action it
// replaces; the destructor puts those back, the last first.
class SignalActions {
public:
    SignalActions() = default;
    ~SignalActions();
    SignalActions(const SignalActions&) = delete;
    SignalActions& operator=(const SignalActions&) = delete;

    // No SA_RESTART unless flags ask for it, so that a wait is cut short.
    bool set(int signalNumber, void (*handler)(int), int flags = 0);

private:
    struct Saved {
        int number;
        struct sigaction previous;
    };
    std::vector<Saved> saved_;
};

// While it lives, the ending signals and the crash signals end the program
// cleanly and SIGXFSZ is ignored. An ending signal the program found ignored
// (nohup) stays ignored.
class SignalGuard {
public:
    SignalGuard();

private:
    SignalActions actions_;
};

// What an ending signal's handler does first (the console gives the
// terminal back); async-signal-safe. nullptr: nothing.
void setEndingHook(void (*hook)());

// Whether the program found the signal ignored.
bool foundIgnored(int signalNumber);

// Stops the process as SIGTSTP's default action would, unless SIGTSTP is
// ignored; returns once it is continued (or at once where the kernel
// discards the stop, without job control).
void stopAsByDefault();

// Around starting a child program: every handled signal but the crash
// signals is blocked while this lives, so that none of the program's
// handlers runs in the child before it has reset them. A thread started
// meanwhile keeps them blocked for good: they are taken by the main thread.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// In the child, between fork and exec: every handled signal's disposition
// and the signal mask as the program found them. Async-signal-safe.
void resetSignalsForExec();

}  // namespace novu
