#include "buildkit/steps/software/TransferDrawerStep.hpp"

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

class TransferDrawerBuildStep : public GatedBuildStep {
public:
    TransferDrawerBuildStep() : GatedBuildStep("transfer-drawer", StepGates::transferDrawer) {}

    // The folder's files and folders, read where they are, in a drawer of its own with an icon.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        if (!context.settings.transferDirPath)
            return;
        writes.image.addTree(*context.settings.transferDirPath, &context.buildsOwnFiles());
        writes.image.folders += 1;
        plannedDrawerIcon(writes);
    }

    void run(FullBuildContext& context) override {
        const auto& folder = context.settings.transferDirPath;
        if (!folder)
            return;
        const std::string partition = TransferDrawerStep::targetPartition(context);
        const std::string what = localized("Transfer folder");
        // A transfer folder may hold the image being built, the files beside it or the build's
        // staging folder: copying any would copy the build into itself.
        const FolderCopy copy =
            context.fs().copyDirectory(*folder, partition, "Transfer", &context.buildsOwnFiles(), what);
        context.log(localized("==> Copied transfer folder → %@:Transfer/", {partition}));
        tellFolderCopy(copy, what, partition + ":Transfer/", context.log, &context.outcome);
        installDrawerIcon(context, partition, "Transfer", "transfer-icon-");
    }
};

} // namespace

std::string TransferDrawerStep::targetPartition(FullBuildContext& context) {
    const auto& wanted = context.settings.transferPartitionName;
    if (!wanted || wanted->empty())
        return context.bootPart;
    for (const auto& partition : context.ownPartitions)
        if (partition.name == *wanted)
            return partition.name;
    // The files all go, to the partition the summary names.
    context.warnInfo(localized("transfer partition '%@' not found; using %@", {*wanted, context.bootPart}));
    return context.bootPart;
}

void installDrawerIcon(FullBuildContext& context, const std::string& partition, const std::string& drawerName,
                       const std::string& workingPrefix) {
    const auto icon = StepFiles::workingFile(context, workingPrefix, ".info");
    struct Remove {
        fs::path path;
        ~Remove() { EngineFS::removeHostItem(path); }
    } remove{icon};
    bool copied = false;
    for (const char* path : {"Prefs/Env-Archive/Sys/def_drawer.info", "Prefs/Env-Archive/Sys/Def_Drawer.info",
                             "Tools.info", "System.info", "Prefs.info"})
        if (context.fs().extractFile(context.bootPart, path, icon)) {
            copied = true;
            break;
        }
    if (!copied)
        return;
    if (const auto bytes = DiskKit::readHostFile(icon)) {
        // A staging file the disk failed to write fails the build: the icon would go on unplaced.
        DiskKit::writeHostFileAtomically(icon, positionDrawerIcon(*bytes, drawerName));
    }
    StepFiles::writeBack(context, icon, partition, drawerName + ".info");
    context.log(localized("==> Installed %@.info drawer icon on %@", {drawerName, partition}));
}

void plannedDrawerIcon(BuildWrites& writes) {
    int64_t largest = BuildWrites::smallFileBytes;
    for (const char* name : {"def_drawer.info", "Tools.info", "System.info", "Prefs.info"})
        largest = std::max(largest, writes.systemFileBytes(name));
    writes.image.addFile(largest);
}

int64_t drawerIconSlot(const std::string& drawerName) {
    if (drawerName == "Transfer")
        return 0;
    if (drawerName == "WHDGames")
        return 1;
    if (drawerName.empty())
        return 3;
    uint32_t hash = 2166136261u;
    for (unsigned char byte : drawerName) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return int64_t(hash % 12) + 2;
}

DiskKit::Bytes positionDrawerIcon(DiskKit::Bytes info, const std::string& drawerName) {
    if (info.size() < 66 || info[0] != 0xE3 || info[1] != 0x10)
        return info;
    DiskKit::writeBE32(info, 22, 58);
    DiskKit::writeBE32(info, uint32_t(drawerIconSlot(drawerName) * 64 + 20), 62);
    return info;
}

FullBuildStepPtr FullBuildSteps::makeTransferDrawerStep() {
    return std::make_unique<TransferDrawerBuildStep>();
}

} // namespace BuildKit
