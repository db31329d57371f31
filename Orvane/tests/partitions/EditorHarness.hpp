#pragma once

// A partition editor over a real main view model of an isolated user; the preset host records the
// preset the way the main window does, and only a choice from the menu applies one.

#include "Orvane/core/partitions/PartitionEditor.hpp"
#include "Orvane/core/settings/SizePresets.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"

namespace Orvane::PartitionTesting {

using namespace BuildKit;

struct EditorHarness {
    AppCoreTestSupport::IsolatedUser user;
    MainViewModel vm;
    SizePreset preset = SizePreset::recommended32;
    int presetWrites = 0;
    PartitionEditor editor{vm,
                           {[this] { return preset; },
                            [this](SizePreset p) {
                                ++presetWrites;
                                preset = p;
                            }}};

    // A headless model builds as the command line does: no window asks anything.
    explicit EditorHarness(bool headless = false) : vm(headless, *user.defaults, user.secrets) {
        applySizePreset(vm, preset, *user.defaults);
    }

    // Replaces the partitions with `partitions` (names DH0, DH1... by position).
    std::vector<Uuid> layout(std::vector<AmigaPartition> partitions) {
        std::vector<Uuid> ids;
        for (size_t i = 0; i < partitions.size(); ++i) {
            partitions[i].name = "DH" + std::to_string(i);
            ids.push_back(partitions[i].id);
        }
        editor.storePartitions(partitions);
        return ids;
    }
    static AmigaPartition fixed(int64_t mib, AmigaFileSystem fs = AmigaFileSystem::pfs3) {
        return AmigaPartition::make("", "Work", mib, fs, false, 0, false);
    }
    static AmigaPartition remaining() {
        return AmigaPartition::make("", "Work", 1024, AmigaFileSystem::pfs3, false, 0, true);
    }
    AmigaPartition at(const Uuid& id) { return editor.partition(id).value(); }
    // Chooses a preset as the picker does: written, then applied.
    void choosePreset(SizePreset p) {
        preset = p;
        applySizePreset(vm, p, *user.defaults);
    }
    void edit(const std::function<void(BuildConfiguration&)>& change) {
        vm.editConfiguration(change);
        vm.normalizePartitionInputs();
    }
};

} // namespace Orvane::PartitionTesting
