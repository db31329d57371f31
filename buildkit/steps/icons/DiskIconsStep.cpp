#include "buildkit/steps/icons/DiskIconsStep.hpp"

#include <charconv>
#include <limits>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/ADFVersionOrder.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/icons/DiskIconSources.hpp"
#include "buildkit/steps/system/ExtractionPlanBuilder.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace BuildKit {

namespace fs = std::filesystem;
using DiskIcons::IconRole;

namespace {

// A table's number: an optional sign and decimal digits, within 64 bits.
std::optional<int64_t> decimal(const std::string& text) {
    std::string_view digits = text;
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        if (digits.starts_with('-'))
            return std::nullopt;
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// The next icon's place below one at `y`; a table's extreme value cannot wrap round.
int64_t below(int64_t y) {
    constexpr int64_t step = 70;
    return y > std::numeric_limits<int64_t>::max() - step ? std::numeric_limits<int64_t>::max() : y + step;
}

void logVolume(FullBuildContext& context, const std::string& name, const std::string& label,
               const fs::path& icon, const DiskIcons::Geometry& geometry) {
    context.log("  -> " + name + " (" + label + "): " + icon.filename().string() + " @ " + geometry.iconX +
                "," + geometry.iconY);
}

struct IconSource {
    fs::path folder;
    std::string label;
};

// The icon ADFs the build's install media select (the version and class filters and the icon-set
// choice of the OS staging): from the plan the staging made of the same folder when it has made
// one, as reading every disk of the folder again would find the same.
std::vector<fs::path> selectedIconADFs(const FullBuildContext& context) {
    if (!context.effectiveADFDir)
        return {};
    if (context.installPlan)
        return context.installPlan->selectedIconSet;
    return ExtractionPlanBuilder::build(*context.effectiveADFDir, context.settings, context.hasFatRoot)
        .selectedIconSet;
}

// The icon ADFs, extracted one over the other into "iconset-icons".
std::optional<IconSource> iconADFSource(FullBuildContext& context) {
    const auto chosen = selectedIconADFs(context);
    if (chosen.empty())
        return std::nullopt;
    const fs::path folder = context.stageDir / "iconset-icons";
    EngineFS::removeHostItem(folder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& adf : ADFVersionOrder::sorted(chosen)) {
        context.log(localized("==> Disk icons: extracting selected icon ADF: %@", {adf.filename().string()}));
        try {
            DiskKit::FFSFileSystem::openADF(adf, true)->extractToHost("", folder);
        } catch (const std::exception& error) {
            // A disk that failed or is full, reading the ADF or writing the icons out, ends the
            // build. A disk image the kit cannot read was named by the OS staging, which unpacked
            // it too; here only the source of the volume icons is poorer.
            if (DiskKit::isDiskFault(error))
                throw;
            context.warnInfo(localized("Disk icons: cannot unpack icon ADF %@: %@",
                                       {adf.filename().string(), std::string(error.what())}));
        }
    }
    return IconSource{folder, localized("icon ADF")};
}

std::optional<IconSource> defaultDrawerSource(FullBuildContext& context) {
    const fs::path drawerIcon = context.stageDir / "def_drawer_disk.info";
    if (!context.fs().extractFile(context.bootPart, "Prefs/Env-Archive/Sys/def_drawer.info", drawerIcon))
        return std::nullopt;
    const fs::path folder = context.stageDir / "fallback-icons";
    for (const char* sub : {"Emu68BootDisk", "WorkDisk"}) {
        std::error_code ec;
        fs::create_directories(folder / sub, ec);
        // An icon already there stays; a copy the disk fails is thrown, not a volume without its icon.
        DiskKit::copyHostFile(drawerIcon, folder / sub / "disk.info", fs::copy_options::skip_existing);
    }
    return IconSource{folder, localized("def_drawer fallback")};
}

} // namespace

DiskIconsStep::DiskIconsStep() : GatedBuildStep("disk-icons", StepGates::always) {}

void DiskIconsStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    int64_t icon = BuildWrites::smallFileBytes;
    for (const char* name : {"disk.info", "def_harddisk.info", "def_drawer.info", "system.info", "tools.info",
                             "hdtoolbox.info", "hdtools.info"})
        icon = std::max(icon, writes.systemFileBytes(name));
    const auto largestIcon = [&icon](const std::vector<ListedFile>& files) {
        for (const auto& file : files)
            if (lowercasedText(file.path).ends_with(".info"))
                icon = std::max(icon, file.bytes);
    };
    for (const auto& adf : selectedIconADFs(context)) {
        writes.staged.addFloppy(adf);
        largestIcon(floppyFiles(adf));
    }
    WrittenFiles assetIcons;
    assetIcons.addTree(context.assetsRoot / "AmigaFiles" / "IconFiles");
    for (const int64_t bytes : assetIcons.fileBytes)
        icon = std::max(icon, bytes);
    // A volume icon for each own partition (and on a card its FAT boot partition's), the drawer
    // icons of Programs (and on a card PiStorm and Emu68), HDToolBox's colour and device icons
    // (and on a card the Pi 3 and Pi 4 ones).
    for (size_t i = 0; i < context.ownPartitions.size(); ++i)
        writes.image.addFile(icon);
    const int64_t icons = context.hasFatRoot ? 7 : 3;
    for (int64_t i = 0; i < icons; ++i)
        writes.image.addFile(icon);
    if (context.hasFatRoot) {
        writes.fat.addFile(icon);
        writes.image.addFile(writes.systemFileBytes("cli"));
        plannedCachedArchive("CLICon.lha", writes, filesNamed({"clicon"}));
    }
    writes.image.addFile(writes.systemFileBytes("hdtools"));
    plannedCachedArchive("mecho.lha", writes, filesNamed({"mecho"}));
    plannedCachedArchive("ScreenNotify10.lha", writes, filesNamed({"screennotify.library"}));
    const int64_t ahi = std::max(writes.systemFileBytes("ahi_mui"), writes.systemFileBytes("ahi_bgui"));
    writes.image.addFile(ahi);
    writes.image.addFile(ahi);
    writes.image.addFile(writes.systemFileBytes("bgui.library"));
}

void DiskIconsStep::run(FullBuildContext& context) {
    installDiskIcons(context);
    installDrawerIcon("Programs", context);
    if (context.hasFatRoot) {
        installDrawerIcon("PiStorm", context);
        installDrawerIcon("Emu68", context);
        ensureHDToolBox(context);
        installHDToolBoxPiVariants(context);
    } else {
        ensureHDToolBox(context);
    }
    const auto& settings = context.settings;
    if (settings.targetPlatform == TargetPlatform::emulator &&
        (settings.emulatorProfile == EmulatorProfile::uae ||
         settings.emulatorProfile == EmulatorProfile::amiberry))
        patchHDToolBoxDevice(context, "uaehf.device");
    // The build adds these of itself, and the system still works without them: CLI stands in for
    // CLICon, S:ProgressBar and WBDock2 go without mecho and screennotify.library.
    if (context.hasFatRoot) {
        context.outcome.addedByBuild("CLICon");
        installCLICon(context);
        copyCLIAsCLIcon(context);
    }
    context.outcome.addedByBuild("mecho");
    installMecho(context);
    context.outcome.addedByBuild("screennotify.library");
    installScreenNotifyLibrary(context);
    selectAHIPrefs(context);
}

void DiskIconsStep::installDiskIcons(FullBuildContext& context) {
    auto source = iconADFSource(context);
    if (!source) {
        const fs::path assetIcons = context.assetsRoot / "AmigaFiles" / "IconFiles";
        std::error_code ec;
        if (fs::is_directory(assetIcons, ec)) {
            // The disks get icons all the same, the product's own.
            context.warnInfo(localized("Disk icons falling back to Assets/AmigaFiles/IconFiles (icon "
                                       "ADF source unavailable)"));
            source = IconSource{assetIcons, localized("assets fallback")};
        }
    }
    if (!source)
        source = defaultDrawerSource(context);
    if (!source) {
        context.log(localized("==> Disk icons: no icon source available (skipping)"));
        return;
    }
    context.log(localized("==> Installing disk icon files (source: %@)", {source->label}));

    DiskIcons::DiskDefaults table;
    if (auto loaded = DiskIcons::loadDiskDefaults(context.settings.csvDirPath, context.assetsRoot)) {
        table = std::move(loaded->table);
        context.log(localized(
            "==> DiskDefaults: loaded %@ from %@",
            {localizedCount(int64_t(table.size()), "entry", "entries"), loaded->file.filename().string()}));
    }
    context.log(
        localized("==> Icon positioning: applying disk icon geometry via diskwright (DiskDefaults.csv)"));

    const auto& own = context.ownPartitions;
    const auto system = DiskIcons::geometryFor(table, "SDH0");
    if (const auto icon = DiskIcons::pickIcon(IconRole::system, source->folder)) {
        DiskIcons::installVolumeIcon(context, *icon, system, {context.bootPart});
        logVolume(context, own.empty() ? "DH0" : own[0].name, own.empty() ? "System" : own[0].label, *icon,
                  system);
    }

    // One icon serves every later Amiga volume; looked up after the system volume's icon was
    // written, so a fallback to the boot partition's Disk.info finds the new one.
    auto workIcon = DiskIcons::systemHarddiskIcon(context, "dh1");
    if (!workIcon)
        workIcon = DiskIcons::pickIcon(IconRole::work, source->folder);

    std::optional<int64_t> secondY;
    if (own.size() >= 2 && own[1].resolvedBytes > 0 && workIcon) {
        const auto geometry = DiskIcons::geometryFor(table, "SDH1");
        DiskIcons::installVolumeIcon(context, *workIcon, geometry, {own[1].name});
        logVolume(context, own[1].name, own[1].label, *workIcon, geometry);
        secondY = decimal(geometry.iconY);
    }
    int64_t runningY = below(secondY.value_or(150));
    if (context.settings.isVampireTarget() && context.settings.vampireSDAutoMount)
        runningY = below(runningY);

    if (context.hasFatRoot) {
        const auto geometry = DiskIcons::geometryFor(table, "SD0");
        if (const auto icon = DiskIcons::pickIcon(IconRole::emu68Boot, source->folder)) {
            DiskIcons::installVolumeIcon(context, *icon, geometry, {std::nullopt});
            context.log("  -> SD0 (EMU68BOOT): " + icon->filename().string() + " @ " + geometry.iconX + "," +
                        geometry.iconY);
        }
        runningY = below(decimal(geometry.iconY).value_or(60));
    }

    if (!workIcon)
        return;
    for (size_t i = 2; i < own.size(); ++i) {
        if (own[i].resolvedBytes <= 0)
            continue;
        const auto geometry = DiskIcons::geometryFor(table, "SDH" + std::to_string(i), runningY);
        DiskIcons::installVolumeIcon(context, *workIcon, geometry, {own[i].name});
        logVolume(context, own[i].name, own[i].label, *workIcon, geometry);
        runningY = below(decimal(geometry.iconY).value_or(runningY));
    }
}

FullBuildStepPtr FullBuildSteps::makeDiskIconsStep() {
    return std::make_unique<DiskIconsStep>();
}

} // namespace BuildKit
