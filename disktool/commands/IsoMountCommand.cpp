#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "diskkit/device/MountTable.hpp"
#include "disktool/commands/Commands.hpp"

namespace diskwright {

namespace {
std::string firstLine(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

// Mount point of a loop device or one of its partitions.
std::string mountPointOf(const std::vector<DiskKit::MountEntry>& mounts, const std::string& loopName) {
    const std::string device = "/dev/" + loopName;
    for (const auto& mount : mounts) {
        const bool partition =
            mount.source.starts_with(device + "p") && mount.source.size() > device.size() + 1;
        if ((mount.source == device || partition) && !mount.mountPoint.empty())
            return mount.mountPoint;
    }
    return {};
}
} // namespace

// Where is this ISO mounted? Loop devices backed by exactly this path (no normalisation), then
// their mount points. Finding nothing is not an error: the caller mounts it itself.
void findIsoMount(const Args& a, std::ostream& out, std::ostream&) {
    std::error_code ec;
    std::vector<std::string> loops;
    for (auto& entry : std::filesystem::directory_iterator("/sys/block", ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("loop", 0) != 0)
            continue;
        if (firstLine(entry.path() / "loop" / "backing_file") == a[0])
            loops.push_back(name);
    }
    std::sort(loops.begin(), loops.end());
    if (loops.empty())
        return;
    std::vector<DiskKit::MountEntry> mounts;
    try {
        mounts = DiskKit::readMountTable();
    } catch (const std::runtime_error&) {
        return; // no table to read: as good as not mounted, which the caller handles
    }
    for (auto& loop : loops) {
        std::string mp = mountPointOf(mounts, loop);
        if (!mp.empty()) {
            out << mp << "\n";
            return;
        }
    }
}

} // namespace diskwright
