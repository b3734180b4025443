#include "frame/removal_list.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace novu {

namespace {

// A slot is free, being filled (not yet to be removed), or listed. Filling
// and freeing happen outside handlers; a handler only reads.
enum : int { kFree = 0, kFilling = 1, kListed = 2 };

static_assert(std::atomic<int>::is_always_lock_free, "a handler reads the slots' states");

std::atomic<int> gStates[kListedFilesMax];
char gNames[kListedFilesMax][kListedNameMax + 1];

}  // namespace

RemovedOnSignal& RemovedOnSignal::operator=(RemovedOnSignal&& other) noexcept {
    if (this != &other) {
        reset();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

void RemovedOnSignal::reset(const std::string& path) {
    int taken = -1;
    if (!path.empty() && path.size() <= kListedNameMax && path.find('\0') == std::string::npos) {
        for (std::size_t i = 0; i < kListedFilesMax && taken < 0; ++i) {
            int expected = kFree;
            if (gStates[i].compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
                std::memcpy(gNames[i], path.c_str(), path.size() + 1);
                gStates[i].store(kListed, std::memory_order_release);
                taken = static_cast<int>(i);
            }
        }
    }
    // The new name is listed before the old one goes: no moment without either.
    if (slot_ >= 0) gStates[slot_].store(kFree, std::memory_order_release);
    slot_ = taken;
}

void removeListedFiles() noexcept {
    for (std::size_t i = 0; i < kListedFilesMax; ++i) {
        if (gStates[i].load(std::memory_order_acquire) == kListed) {
            ::unlink(gNames[i]);
        }
    }
}

}  // namespace novu
