#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace OrvaneDiskHelper {

// How many connections the helper serves at once: each user but root a few, all of them together
// a bound on the helper's threads. Root is never turned away, so no other user can lock root out;
// and one user holding idle connections only uses up its own few until they time out.
class ConnectionLimits {
public:
    static constexpr int perUser = 4;
    static constexpr int allUsers = 64;

    // Counts the connection in and returns none, or returns why it is turned away.
    std::optional<std::string> admit(uid_t uid);
    // Counts an admitted connection out.
    void release(uid_t uid);

private:
    std::mutex lock_;
    std::map<uid_t, int> open_;
    int total_ = 0;
};

} // namespace OrvaneDiskHelper
