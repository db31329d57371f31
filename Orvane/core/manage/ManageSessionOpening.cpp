#include "Orvane/core/manage/ManageSessionOpening.hpp"

#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "Orvane/core/model/HeldHostFiles.hpp"
#include "buildkit/emu68/Emu68Inspect.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/preview/PreviewContainerLister.hpp"

namespace Orvane::ManageSessionOpening {

namespace fs = std::filesystem;
using DiskKit::BlockDevice;
using DiskKit::openAmigaVolume;

ImageLayout imageLayout(const DiskKit::PreviewInfo& info) {
    ImageLayout layout;
    std::optional<std::string> bootable, firstAmiga;
    for (const auto& partition : info.partitions) {
        layout.partitions.push_back({partition.name, partition.volumeName});
        // A card image's FAT32 partition holds the Raspberry Pi's files: never the Amiga system.
        if (partition.fsKind == "FAT32")
            continue;
        if (!firstAmiga)
            firstAmiga = partition.name;
        if (!bootable && partition.bootable)
            bootable = partition.name;
    }
    if (bootable)
        layout.bootPart = *bootable;
    else if (firstAmiga)
        layout.bootPart = *firstAmiga;
    else if (!layout.partitions.empty())
        layout.bootPart = layout.partitions.front().name;
    return layout;
}

ManageSessionPtr openImage(const fs::path& url, const std::string& bootPart,
                           const std::vector<ManagePartition>& partitions, const std::string& scriptVersion,
                           const ManageSession::Log& log) {
    // Every volume on the one file opened now: one opened later by its name could be another file.
    const auto device = BlockDevice::open(url, 512, false);
    auto volume = openAmigaVolume(device, bootPart, std::nullopt, false);
    return std::make_shared<ManageSession>(
        std::move(volume), bootPart, partitions,
        [device](const std::string& name) { return openAmigaVolume(device, name, std::nullopt, false); },
        scriptVersion, log,
        // A build that writes the image again moves a new file to its name: whatever were written
        // to this one would be lost with it.
        // The image is held as long as the session lives: the file manager refuses to delete, move
        // or replace it meanwhile.
        [url, identity = device->backingFileID(),
         held = HeldHostFiles::hold(url, HeldHostFiles::Holder::softwareManager)] {
            if (DiskKit::HostFileIdentity::ofPath(url) != identity)
                throw BrowserError::imageReplaced(url.filename().string());
        });
}

ManageSessionPtr openCard(const DeviceBoxPtr& box, const std::string& scriptVersion,
                          const ManageSession::Log& log) {
    const std::string bootPart = BuildKit::Emu68Update::bootPartition(*box->device());
    std::vector<ManagePartition> partitions;
    for (const auto& name : BuildKit::Emu68Update::rdbPartitionNames(*box->device()))
        partitions.push_back({name, std::nullopt});
    auto volume = openAmigaVolume(box->device(), bootPart, std::nullopt, false);
    return std::make_shared<ManageSession>(
        std::move(volume), bootPart, std::move(partitions),
        [box](const std::string& name) { return openAmigaVolume(box->device(), name, std::nullopt, false); },
        scriptVersion, log);
}

} // namespace Orvane::ManageSessionOpening
