#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "disktool/commands/Commands.hpp"

namespace diskwright {

namespace {
std::string firstLine(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

// mountinfo escapes space, tab, newline and backslash as three octal digits.
std::string unescapeMountField(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            int v = 0;
            bool ok = true;
            for (int k = 1; k <= 3; ++k) {
                char c = s[i + size_t(k)];
                if (c < '0' || c > '7') {
                    ok = false;
                    break;
                }
                v = v * 8 + (c - '0');
            }
            if (ok) {
                out.push_back(char(v));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Mount point of a loop device or one of its partitions, from this process's mount table.
std::string mountPointOf(const std::string& loopName) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        auto sep = line.find(" - ");
        if (sep == std::string::npos)
            continue;
        std::istringstream head(line.substr(0, sep)), tail(line.substr(sep + 3));
        std::string id, parent, devno, root, mountPoint, fstype, source;
        head >> id >> parent >> devno >> root >> mountPoint;
        tail >> fstype >> source;
        source = unescapeMountField(source);
        std::string dev = "/dev/" + loopName;
        bool matches = source == dev || (source.rfind(dev + "p", 0) == 0 && source.size() > dev.size() + 1);
        if (matches && !mountPoint.empty())
            return unescapeMountField(mountPoint);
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
    for (auto& loop : loops) {
        std::string mp = mountPointOf(loop);
        if (!mp.empty()) {
            out << mp << "\n";
            return;
        }
    }
}

} // namespace diskwright
