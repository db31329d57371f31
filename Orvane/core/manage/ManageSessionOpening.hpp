#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Orvane/core/manage/ManageSession.hpp"
#include "Orvane/core/manage/ManageTypes.hpp"

namespace DiskKit {
struct PreviewInfo;
}

namespace Orvane::ManageSessionOpening {

// The partitions of an inspected image, in its order (a card image's FAT32 partition as "BOOT"
// without a volume name), and the one packages go to: the first bootable, else the first Amiga
// partition.
struct ImageLayout {
    std::string bootPart;
    std::vector<ManagePartition> partitions;
};
ImageLayout imageLayout(const DiskKit::PreviewInfo& info);

// A session on the image file: its boot volume open now (writable, 512-byte blocks), any other
// partition on a device of its own when a package path first names it. Throws the disk kit's error.
ManageSessionPtr openImage(const std::filesystem::path& url, const std::string& bootPart,
                           const std::vector<ManagePartition>& partitions, const std::string& scriptVersion,
                           const ManageSession::Log& log);

// A session on the card's device: the boot partition (bootable, highest priority) and the other
// partitions of its Rigid Disk Block, all through the one device in the box. Throws when the card
// has no bootable partition or its volume cannot be opened.
ManageSessionPtr openCard(const DeviceBoxPtr& box, const std::string& scriptVersion,
                          const ManageSession::Log& log);

} // namespace Orvane::ManageSessionOpening
