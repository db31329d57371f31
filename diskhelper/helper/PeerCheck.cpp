/*
 * Decides from the credentials the kernel holds for a Unix socket whether its peer is served. The
 * tests run from cheap to costly: root, a missing group, the primary group, then the supplementary
 * list, which needs a further kernel query. An empty optional means admitted, a text means
 * refused.
 */
#include "diskhelper/helper/PeerCheck.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace OrvaneDiskHelper {

namespace {

// The peer's supplementary groups; none when the kernel cannot say (then only the primary
// group counts).
std::vector<gid_t> peerGroups(int connection) {
    std::vector<gid_t> groups(32);
    for (int attempt = 0; attempt < 4; ++attempt) {
        socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(connection, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
            groups.resize(length / sizeof(gid_t));
            return groups;
        }
        if (errno != ERANGE)
            return {};
        // On ERANGE the kernel may report the length it needs: 100 groups then give 100 entries at
        // once. Otherwise the room doubles, from 32 to 64, and four tries bound the loop.
        groups.resize(std::max<size_t>(length / sizeof(gid_t), groups.size() * 2));
    }
    return {};
}

} // namespace

std::optional<Peer> peerOf(int connection) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials))
        return std::nullopt;
    return Peer{credentials.uid, credentials.gid, credentials.pid};
}

std::optional<std::string> peerRefusal(int connection, const AllowedPeers& allowed) {
    const auto peer = peerOf(connection);
    if (!peer)
        return "Refused: the caller's identity cannot be read (" + std::string(std::strerror(errno)) + ")";
    // Comes before the group test, so that root is served even when the group does not exist.
    if (peer->uid == 0)
        return std::nullopt;
    if (!allowed.group)
        return "Refused: only root may use the disk helper, because the group " + allowed.groupName +
               " does not exist";
    if (peer->gid == *allowed.group)
        return std::nullopt;
    const auto groups = peerGroups(connection);
    if (std::find(groups.begin(), groups.end(), *allowed.group) != groups.end())
        return std::nullopt;
    return "Refused: user " + std::to_string(peer->uid) + " is not in the group " + allowed.groupName;
}

} // namespace OrvaneDiskHelper
