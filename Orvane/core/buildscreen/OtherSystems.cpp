/*
 * Describes the systems imported into a configuration as rows, and takes one of them out again.
 * The imported partitions come grouped by image path; systemRows() copies that path into each row,
 * and takeSystemOff() uses such a path to say which system goes. The row functions only read the
 * configuration, while takeSystemOff() edits it through the view model and then runs the follow-up
 * steps in a fixed order.
 */
#include "Orvane/core/buildscreen/OtherSystems.hpp"

#include <algorithm>
#include <filesystem>

#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/inspect/PartitionImageImport.hpp"
#include "buildkit/model/CheckedMath.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/PartitionNaming.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace Orvane::OtherSystems {

using namespace BuildKit;

namespace {

std::string systemTitle(const AmigaPartition& partition) {
    return BootMenuPlan::buttonTitle(BuildConfiguration::menuTitle(partition));
}

// The partitions' total in bytes; none when a size is negative or the sum leaves 64 bits.
std::optional<int64_t> totalBytes(const std::vector<AmigaPartition>& partitions) {
    // An empty list adds up to 0 bytes, which is a valid total and not the "none" result.
    int64_t total = 0;
    for (const auto& partition : partitions) {
        if (partition.sizeMiB < 0)
            return std::nullopt;
        // MiB to bytes: 4096 MiB gives 4096 * 1048576 = 4294967296.
        const auto bytes = checkedMul(partition.sizeMiB, 1048576);
        // A product that does not fit leaves the sum empty as well, so the one test below covers
        // both steps.
        const auto sum = bytes ? checkedAdd(total, *bytes) : std::nullopt;
        if (!sum)
            return std::nullopt;
        total = *sum;
    }
    return total;
}

} // namespace

std::string systemSubtitle(const std::vector<AmigaPartition>& partitions, bool offeredOnMenu) {
    const auto bytes = totalBytes(partitions);
    // A total that cannot be computed still gives a row, with words in place of the size.
    const std::string size = bytes ? DiskKit::binaryByteCountText(*bytes) : localized("size out of range");
    std::string text = partitions.size() == 1
                           ? localized("1 partition, %@", {size})
                           : localized("%lld partitions, %@", {int64_t(partitions.size()), size});
    if (!offeredOnMenu)
        text += localized(", not in the boot menu");
    return text;
}

std::vector<SystemRow> systemRows(const BuildConfiguration& configuration) {
    const auto systems = PartitionImageImport::importedSystems(configuration);
    std::vector<SystemRow> rows;
    if (systems.empty())
        return rows;
    if (const auto built = configuration.builtSystemPartition()) {
        const bool offered = configuration.offersOnBootMenu(*built);
        rows.push_back({true,
                        systemTitle(*built),
                        offered ? localized("built now, first in the boot menu")
                                : localized("built now, not in the boot menu"),
                        {}});
    }
    for (const auto& [imagePath, partitions] : systems) {
        // The first partition offered in the boot menu names the system. When none is offered, the
        // image's file name without its extension does: "/images/Work.hdf" becomes "Work".
        const auto offered = std::find_if(partitions.begin(), partitions.end(), [&](const AmigaPartition& p) {
            return configuration.offersOnBootMenu(p);
        });
        const std::string title = offered != partitions.end()
                                      ? systemTitle(*offered)
                                      : std::filesystem::path(imagePath).stem().string();
        rows.push_back({false, title, systemSubtitle(partitions, offered != partitions.end()), imagePath});
    }
    return rows;
}

std::vector<std::string> kickstartWarningLines(const std::map<std::string, std::string>& warnings) {
    std::vector<std::string> lines;
    for (const auto& [name, warning] : warnings) // a std::map walks its names in ascending order
        lines.push_back(warning);
    return lines;
}

void takeSystemOff(MainViewModel& vm, const std::string& imagePath, const UserDefaults& defaults) {
    // Removal and renaming share one edit. The names come from the user's naming defaults, by
    // platform and index.
    vm.editConfiguration([&](BuildConfiguration& c) {
        PartitionImageImport::removeImportedSystem(
            c, imagePath, [&defaults](TargetPlatform platform, int64_t index) {
                return PartitionNamingDefaults::deviceName(platform, index, defaults);
            });
    });
    vm.normalizePartitionInputs();
    vm.applyTransferTargetDefault();
    // Kept last, so the mirrors are synced from the layout as the two calls above leave it.
    vm.editConfiguration([](BuildConfiguration& c) { c.syncLegacyPartitionMirrors(); });
}

} // namespace Orvane::OtherSystems
