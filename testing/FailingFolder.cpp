#include "testing/FailingFolder.hpp"

#include <fstream>
#include <regex>
#include <stdexcept>

#include "testing/LoopDevice.hpp"
#include "testing/PeerTool.hpp"

namespace OrvaneTesting {

namespace fs = std::filesystem;

namespace {

constexpr int64_t blockBytes = 1024;
// The inner filesystem's blocks, and the one its folder's second block is moved to: above all it
// uses, so that it is the last block of the image that holds data, and away from the device's end,
// which the system reads when the device appears.
constexpr int64_t innerBlocks = 2048;
constexpr int64_t movedBlock = innerBlocks * 3 / 4;

std::string debugfs(const fs::path& image, const std::vector<std::string>& requests) {
    const fs::path commands = image.string() + ".requests";
    {
        std::ofstream out(commands);
        for (const auto& request : requests)
            out << request << "\n";
    }
    const auto result = runTool({"debugfs", "-w", "-f", commands.string(), image.string()}, "e2fsprogs", 60);
    fs::remove(commands);
    if (result.exitCode != 0)
        throw std::runtime_error("debugfs failed on " + image.string() + ": " + result.err);
    return result.out;
}

fs::path ext2Image(const fs::path& image, int64_t blocks) {
    std::ofstream(image, std::ios::binary | std::ios::trunc).close();
    fs::resize_file(image, static_cast<std::uintmax_t>(blocks * blockBytes));
    const auto result =
        runTool({"mkfs.ext2", "-q", "-F", "-b", std::to_string(blockBytes), image.string()}, "e2fsprogs", 60);
    if (result.exitCode != 0)
        throw std::runtime_error("mkfs.ext2 failed on " + image.string() + ": " + result.err);
    return image;
}

// The physical block debugfs's "stat" gives for logical block `logical` of a file.
int64_t physicalBlock(const std::string& stat, int64_t logical) {
    const std::regex entry("\\(" + std::to_string(logical) + "\\):([0-9]+)");
    std::smatch found;
    if (!std::regex_search(stat, found, entry))
        throw std::runtime_error("debugfs does not place block " + std::to_string(logical) + ": " + stat);
    return std::stoll(found[1]);
}

void copyBlock(const fs::path& image, int64_t from, int64_t to) {
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    std::string block(blockBytes, '\0');
    file.seekg(from * blockBytes);
    file.read(block.data(), blockBytes);
    file.seekp(to * blockBytes);
    file.write(block.data(), blockBytes);
    if (!file)
        throw std::runtime_error("cannot copy a block of " + image.string());
}

} // namespace

FailingFolder::FailingFolder(const fs::path& scratch, const std::vector<std::string>& names)
    : inner_(scratch / "inner") {
    if (const auto whyNot = LoopDevice::unavailableReason())
        throw std::runtime_error(*whyNot);
    fs::create_directories(scratch);
    const fs::path content = scratch / "content";
    std::ofstream(content) << "a few bytes\n";

    // The folder, and its second block moved to the end of its filesystem.
    const fs::path innerImage = ext2Image(scratch / "inner.img", innerBlocks);
    std::vector<std::string> requests{"mkdir adf"};
    for (const auto& name : names)
        requests.push_back("write " + content.string() + " adf/" + name);
    debugfs(innerImage, requests);
    const int64_t second = physicalBlock(debugfs(innerImage, {"stat adf"}), 1);
    copyBlock(innerImage, second, movedBlock);
    debugfs(innerImage, {"set_inode_field adf block[1] " + std::to_string(movedBlock)});

    // That filesystem's image as a file of another, where the moved block is the last one written.
    const fs::path outerImage = ext2Image(scratch / "outer.img", 2 * innerBlocks);
    debugfs(outerImage, {"write " + innerImage.string() + " inner.img"});
    const int64_t last = physicalBlock(debugfs(outerImage, {"stat inner.img"}), movedBlock);
    fs::remove(innerImage);

    LoopDevice::Options readOnly;
    readOnly.readOnly = true;
    outerDevice_ = std::make_unique<LoopDevice>(outerImage, readOnly);
    outerDevice_->mount(scratch / "outer", true);
    innerDevice_ = std::make_unique<LoopDevice>(scratch / "outer" / "inner.img", readOnly);
    innerDevice_->mount(inner_, true);
    // Cut short under the block: reads there now fail.
    fs::resize_file(outerImage, static_cast<std::uintmax_t>(last * blockBytes));
    const auto resized = runTool({"losetup", "--set-capacity", outerDevice_->node().string()}, "mount", 60);
    if (resized.exitCode != 0)
        throw std::runtime_error("losetup could not cut " + outerDevice_->node().string() +
                                 " short: " + resized.err);
}

FailingFolder::~FailingFolder() {
    innerDevice_.reset();
    outerDevice_.reset();
}

} // namespace OrvaneTesting
