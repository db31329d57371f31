/*
 * Each edit looks the partition's id up in the view model's current list and passes the resulting
 * position to the Import function that changes the configuration. An id that is not found ends the
 * call before any edit, so no follow-up work runs either.
 */
#include "Orvane/core/cardread/PartitionSourceEdits.hpp"

#include <algorithm>

#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/inspect/PartitionImageImport.hpp"

namespace Orvane::PartitionSourceEdits {

using BuildKit::AmigaPartition;
using BuildKit::BuildConfiguration;
namespace Import = BuildKit::PartitionImageImport;

namespace {

// The position holds only while the list keeps its order, so each edit looks it up afresh instead
// of storing it.
std::optional<int64_t> partitionPosition(const MainViewModel& vm, const BuildKit::Uuid& id) {
    const auto& partitions = vm.sectionPartitions().amigaPartitions;
    const auto found = std::find_if(partitions.begin(), partitions.end(),
                                    [&](const AmigaPartition& p) { return p.id == id; });
    if (found == partitions.end())
        return std::nullopt;
    return static_cast<int64_t>(found - partitions.begin());
}

} // namespace

void setPartitionSourceFolder(MainViewModel& vm, const BuildKit::Uuid& id,
                              const std::optional<std::string>& path) {
    const auto index = partitionPosition(vm, id);
    if (!index)
        return;
    vm.editConfiguration([&](BuildConfiguration& c) { Import::setPartitionSourceFolder(c, *index, path); });
    // Read again after the edit, because the flag must be the one the edit left behind; the bounds
    // check covers a list that has become shorter.
    const auto& partitions = vm.sectionPartitions().amigaPartitions;
    if (static_cast<size_t>(*index) < partitions.size() &&
        partitions[static_cast<size_t>(*index)].autoSizeFromSource)
        vm.scheduleAutoSize();
}

bool applyImportedPartitionSize(MainViewModel& vm, const BuildKit::Uuid& id) {
    const auto index = partitionPosition(vm, id);
    if (!index)
        return false;
    bool changed = false;
    vm.editConfiguration(
        [&](BuildConfiguration& c) { changed = Import::setPartitionSizeToSource(c, *index); });
    // An unchanged size skips the normalizing, the transfer target default and the mirror sync.
    // After a change the mirrors are synced last, in an edit of their own, so that they see what
    // the two calls before it did.
    if (!changed)
        return false;
    vm.normalizePartitionInputs();
    vm.applyTransferTargetDefault();
    vm.editConfiguration([](BuildConfiguration& c) { c.syncLegacyPartitionMirrors(); });
    return true;
}

void clearPartitionImageSource(MainViewModel& vm, const BuildKit::Uuid& id) {
    const auto index = partitionPosition(vm, id);
    if (!index)
        return;
    vm.editConfiguration([&](BuildConfiguration& c) { Import::clearPartitionImageSource(c, *index); });
}

} // namespace Orvane::PartitionSourceEdits
