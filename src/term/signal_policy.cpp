/*
 * Changes what signals do to the program while remembering what was there before. foundAction()
 * and noteFoundMask() copy the process's own actions and mask into statics ahead of a change, and
 * resetSignalsForExec() reads those copies in a child. Apart from that, each SignalActions keeps
 * the actions its own set() calls replaced and restores them when destroyed; SignalGuard fills
 * one, choosing by the found action. An ending signal then runs the hook, removes the listed files
 * and raises itself again.
 */
#include "term/signal_policy.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "frame/removal_list.h"

namespace novu {

namespace {

constexpr std::size_t kHandledCount = sizeof kHandledSignals / sizeof kHandledSignals[0];

// What the program found, noted before it first changes anything: plain
// statics, which the child reads between fork and exec.
struct sigaction gFound[kHandledCount];
// gFound[i] belongs to kHandledSignals[i] and holds something only once this flag is true. A slot
// is filled once, so a handler installed later never passes for the found one.
bool gFoundKnown[kHandledCount] = {};
sigset_t gFoundMask;
bool gFoundMaskKnown = false;

std::atomic<void (*)()> gEndingHook{nullptr};
// A lock inside the atomic could deadlock if the signal interrupted the thread holding it.
static_assert(std::atomic<void (*)()>::is_always_lock_free, "a handler reads the hook");

int indexOf(int signalNumber) {
    for (std::size_t i = 0; i < kHandledCount; ++i) {
        if (kHandledSignals[i].number == signalNumber) return static_cast<int>(i);
    }
    return -1;
}

void noteFoundMask() {
    // With a null set sigprocmask() changes nothing and only reports the mask.
    if (!gFoundMaskKnown && sigprocmask(SIG_BLOCK, nullptr, &gFoundMask) == 0) gFoundMaskKnown = true;
}

// The action the program found for a handled signal, noted now if nothing
// has changed it yet.
const struct sigaction* foundAction(int signalNumber) {
    noteFoundMask();
    int i = indexOf(signalNumber);
    if (i < 0) return nullptr;
    if (!gFoundKnown[i] && sigaction(signalNumber, nullptr, &gFound[i]) == 0) gFoundKnown[i] = true;
    return gFoundKnown[i] ? &gFound[i] : nullptr;
}

bool isIgnored(const struct sigaction& action) {
    // With SA_SIGINFO the handler is in sa_sigaction, so sa_handler says nothing then.
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

bool isDefault(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

// Installed with SA_RESETHAND and SA_NODEFER: the default action is back in
// place and the signal not blocked, so raise() ends the process by that very
// signal, as if no handler had been there.
extern "C" void onEndingSignal(int signalNumber) {
    int saved = errno;
    if (void (*hook)() = gEndingHook.load()) hook();
    removeListedFiles();
    raise(signalNumber);
    errno = saved;
}

}  // namespace

SignalActions::~SignalActions() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) sigaction(it->number, &it->previous, nullptr);
}

bool SignalActions::set(int signalNumber, void (*handler)(int), int flags) {
    // Has to come before the change, or the query would report the new handler as the found one.
    foundAction(signalNumber);
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    struct sigaction previous {};
    if (sigaction(signalNumber, &action, &previous) != 0) return false;
    bool kept = false;
    for (const Saved& s : saved_) kept = kept || s.number == signalNumber;
    // Setting SIGINT to one handler and then to another saves only the action from before the
    // first call, which is what the destructor restores.
    if (!kept) saved_.push_back({signalNumber, previous});
    return true;
}

SignalGuard::SignalGuard() {
    for (const HandledSignal& s : kHandledSignals) {
        const struct sigaction* found = foundAction(s.number);
        if (found == nullptr) continue;
        switch (s.use) {
            case SignalUse::kEnds:
                // A handler found here is replaced and only an ignored signal is left alone; a
                // crash signal below is taken over only from the default action.
                if (!isIgnored(*found)) actions_.set(s.number, onEndingSignal, SA_RESETHAND | SA_NODEFER);
                break;
            case SignalUse::kCrash:
                if (isDefault(*found)) actions_.set(s.number, onEndingSignal, SA_RESETHAND | SA_NODEFER);
                break;
            case SignalUse::kFailsWrite:
                actions_.set(s.number, SIG_IGN);
                break;
            case SignalUse::kConsole:
                break;
        }
    }
}

void setEndingHook(void (*hook)()) { gEndingHook.store(hook); }

bool foundIgnored(int signalNumber) {
    const struct sigaction* found = foundAction(signalNumber);
    return found != nullptr && isIgnored(*found);
}

void stopAsByDefault() {
    foundAction(SIGTSTP);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &byDefault, &ours);
    if (!isIgnored(ours)) {
        sigset_t stopOnly;
        sigset_t previous;
        sigemptyset(&stopOnly);
        sigaddset(&stopOnly, SIGTSTP);
        // While blocked, as inside its own handler, SIGTSTP would stay pending and raise() would
        // return without stopping.
        sigprocmask(SIG_UNBLOCK, &stopOnly, &previous);
        raise(SIGTSTP);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
    }
    sigaction(SIGTSTP, &ours, nullptr);
}

SignalsHeld::SignalsHeld() {
    noteFoundMask();
    sigset_t held;
    sigemptyset(&held);
    for (const HandledSignal& s : kHandledSignals) {
        // POSIX leaves the outcome undefined when a fault raises a blocked SIGSEGV, SIGBUS, SIGFPE
        // or SIGILL.
        if (s.use != SignalUse::kCrash) sigaddset(&held, s.number);
    }
    sigprocmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void resetSignalsForExec() {
    for (std::size_t i = 0; i < kHandledCount; ++i) {
        // The actions go back before the mask: a signal held pending is delivered on unblocking
        // and must meet the found action, not the program's handler.
        if (gFoundKnown[i]) sigaction(kHandledSignals[i].number, &gFound[i], nullptr);
    }
    if (gFoundMaskKnown) sigprocmask(SIG_SETMASK, &gFoundMask, nullptr);
}

}  // namespace novu
