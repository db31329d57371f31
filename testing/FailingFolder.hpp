#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace OrvaneTesting {

class LoopDevice;

// A folder on a disk that fails under it: listing it gives the names in its first block and then
// fails with EIO, as a failing card or stick does. The folder is on an ext2 filesystem whose image
// is a file on a second ext2 filesystem; the folder's second block is placed after all the others
// of the image, and the second filesystem's loop device is cut short under that block once both are
// mounted, so the kernel fails the read there and the inner device hands the failure on as an
// I/O error. Both are mounted read-only, so nothing is written when they go. Only root can make
// one (loop devices and mounts); the constructor throws std::runtime_error with the reason
// otherwise, and when a tool of e2fsprogs is missing.
class FailingFolder {
public:
    // `names`: the files the folder holds, each a few bytes; enough of them (40 names of 20
    // characters) that they fill more than the folder's first block of 1 KB.
    FailingFolder(const std::filesystem::path& scratch, const std::vector<std::string>& names);
    ~FailingFolder();
    FailingFolder(const FailingFolder&) = delete;
    FailingFolder& operator=(const FailingFolder&) = delete;

    // The folder whose listing fails.
    std::filesystem::path path() const { return inner_ / "adf"; }

private:
    std::filesystem::path inner_;
    std::unique_ptr<LoopDevice> outerDevice_;
    std::unique_ptr<LoopDevice> innerDevice_;
};

} // namespace OrvaneTesting
