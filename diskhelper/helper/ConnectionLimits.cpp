/*
 * Counts open connections per user and in total, with both counts guarded by one mutex. Each
 * admission of a user other than root needs exactly one release with the same uid; root is left
 * out of both counts.
 */
#include "diskhelper/helper/ConnectionLimits.hpp"

namespace OrvaneDiskHelper {

std::optional<std::string> ConnectionLimits::admit(uid_t uid) {
    if (uid == 0)
        return std::nullopt;
    const std::lock_guard hold(lock_);
    int& mine = open_[uid];
    if (mine >= perUser)
        return "Refused: user " + std::to_string(uid) + " already has " + std::to_string(perUser) +
               " connections open; close one and try again";
    if (total_ >= allUsers)
        return "Refused: the disk helper is serving " + std::to_string(allUsers) +
               " connections at once; try again";
    // Both counts rise only once both checks have passed, so a refused caller must not call
    // release.
    ++mine;
    ++total_;
    return std::nullopt;
}

void ConnectionLimits::release(uid_t uid) {
    if (uid == 0)
        return;
    const std::lock_guard hold(lock_);
    if (--open_[uid] <= 0)
        open_.erase(uid);
    --total_;
}

} // namespace OrvaneDiskHelper
