#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace OrvaneDiskHelper {

// Who may use the helper: root, and the members of one group.
struct AllowedPeers {
    std::optional<gid_t> group; // none when the group does not exist: root only
    std::string groupName;      // for messages
};

struct Peer {
    uid_t uid = 0;
    gid_t gid = 0; // primary group
    pid_t pid = 0;
};

// The connected peer's credentials, as the kernel recorded them when it connected.
std::optional<Peer> peerOf(int connection);

// None when the peer may use the helper; otherwise the text it is refused with. A member counts
// by its primary group or any supplementary group (SO_PEERGROUPS).
std::optional<std::string> peerRefusal(int connection, const AllowedPeers& allowed);

} // namespace OrvaneDiskHelper
