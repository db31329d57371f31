// The disk helper's judgement of a block device from the folders the kernel keeps for it in
// /sys/devices, over a stand-in tree. The input is text: the first line is the disk's folder
// below devices/ ("pci0000:00/.../block/sdb"); each further line "PATH=TEXT" writes an attribute
// file below devices/, a line "PATH" makes a folder (a sibling such as "mmcblk0boot0"), and
// "PATH->TARGET" a symbolic link (made after everything else, so nothing is written through one).
// Whatever the tree holds, the judgement gives an answer and
// throws nothing.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "diskhelper/kit/WholeDiskPolicy.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskHelperKit;
namespace fs = std::filesystem;

namespace {

// A relative path of plain components, or empty when the line names anything else.
fs::path plainPath(const std::string& text) {
    fs::path path;
    std::stringstream parts(text);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == "." || part == ".." || part.size() > 200)
            return {};
        path /= part;
    }
    return path;
}

// Whether every folder from `root` down to root/relative is a folder and none a link.
bool isRealFolder(const fs::path& root, const fs::path& relative) {
    std::error_code ignored;
    fs::path at = root;
    for (const auto& part : relative) {
        at /= part;
        if (!fs::is_directory(fs::symlink_status(at, ignored)))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path devices = OrvaneFuzz::scratchTree("sys") / "devices";
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    if (!std::getline(lines, line))
        return 0;
    const fs::path disk = plainPath(line);
    if (disk.empty())
        return 0;
    std::error_code ignored;
    fs::create_directories(devices / disk, ignored);
    std::vector<std::pair<fs::path, std::string>> links;
    for (int count = 0; count < 64 && std::getline(lines, line); ++count) {
        const size_t equals = line.find('=');
        const size_t arrow = line.find("->");
        if (arrow != std::string::npos && (equals == std::string::npos || arrow < equals)) {
            const fs::path link = plainPath(line.substr(0, arrow));
            if (!link.empty())
                links.emplace_back(link, line.substr(arrow + 2));
        } else if (equals != std::string::npos) {
            const fs::path file = plainPath(line.substr(0, equals));
            if (!file.empty()) {
                fs::create_directories(devices / file.parent_path(), ignored);
                std::ofstream(devices / file) << line.substr(equals + 1) << "\n";
            }
        } else if (const fs::path folder = plainPath(line); !folder.empty()) {
            fs::create_directories(devices / folder, ignored);
        }
    }
    for (const auto& [link, target] : links)
        if (isRealFolder(devices, link.parent_path()))
            fs::create_symlink(target, devices / link, ignored);
    (void)kindOfName(disk.filename().string());
    (void)attachmentOf(devices / disk).isExternalOrRemovable();
    (void)notACardRefusal(devices / disk, PolicyOptions{false, false});
    (void)notACardRefusal(devices / disk, PolicyOptions{true, true});
    return 0;
}
