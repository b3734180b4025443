/*
 * Adds a grab file to the archive on a worker thread; the join orders its write of result_ before
 * finish() reads it.
 */
#include "app/archiving_beside.h"

#include <pthread.h>

#include <system_error>

#include "term/signal_policy.h"

namespace novu {

ArchivingBeside::ArchivingBeside(const std::string& grabName) : pending_(grabName) {
    // A thread inherits its creator's signal mask, so the hold must come before the start.
    SignalsHeld held;
    try {
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "archive");
            result_ = pending_.add();
        });
    } catch (const std::system_error&) {
        // No thread to be had: added when the reader has ended.
    }
}

ArchivingBeside::~ArchivingBeside() {
    if (thread_.joinable()) thread_.join();
}

std::string ArchivingBeside::finish() {
    if (thread_.joinable()) {
        thread_.join();
    } else {
        result_ = pending_.add();
    }
    return result_.ok() ? "" : result_.failure + "\n";
}

}  // namespace novu
