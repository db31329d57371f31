// The passes of the disk icons step that touch icons of the boot partition other than the volume
// icons: drawer icons, and HDToolBox with its colour icon, Raspberry Pi variants and device.

#include <algorithm>
#include <string_view>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/icons/CSVIconPassesStep.hpp"
#include "buildkit/steps/icons/DiskIconsStep.hpp"
#include "buildkit/steps/icons/IconGeometry.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconPatcher.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

// Removes its working files however the pass ends.
struct Scratch {
    // A path goes in before its file is created, so a pass that ends early still clears whatever
    // was made by then.
    std::vector<fs::path> items;
    ~Scratch() {
        for (const auto& item : items)
            EngineFS::removeHostItem(item);
    }
};

// The colour image of a Workbench icon lives in a "FACE" chunk.
bool isColourIcon(const fs::path& icon) {
    // Searches the raw bytes for the chunk's name and does not walk the icon's structure. An
    // unreadable file counts as having no colour image.
    const auto bytes = DiskKit::readHostFile(icon);
    if (!bytes)
        return false;
    // The length is passed explicitly because icon data holds zero bytes, at which a plain C
    // string would end.
    const std::string_view data(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return data.find("FACE") != std::string_view::npos;
}

} // namespace

// Gives a drawer an icon only when the drawer exists and has none, so an icon brought by an
// installer is never replaced.
void DiskIconsStep::installDrawerIcon(const std::string& drawer, FullBuildContext& context) {
    auto& fsys = context.fs();
    const std::string& boot = context.bootPart;
    if (!fsys.exists(boot, drawer) || fsys.exists(boot, drawer + ".info"))
        return;
    // Tried from first to last: the default drawer icon under two spellings, and only without it
    // the icon of another drawer.
    static const char* const donors[] = {"Prefs/Env-Archive/Sys/def_drawer.info",
                                         "Prefs/Env-Archive/Sys/Def_Drawer.info", "System.info",
                                         "Tools.info"};
    const auto donor = std::find_if(std::begin(donors), std::end(donors),
                                    [&](const char* path) { return fsys.exists(boot, path); });
    if (donor == std::end(donors))
        return;
    Scratch scratch{{StepFiles::workingFile(context, "drawer-icon-", ".info")}};
    if (!fsys.extractFile(boot, *donor, scratch.items[0]))
        return;
    StepFiles::writeBack(context, scratch.items[0], boot, drawer + ".info");
}

// Works in two parts: first the program, cloned from HDTools when it is missing, then its icon,
// replaced by a donor when it has no colour image. Without either program it returns early, so no
// icon is installed for a tool that is not there.
void DiskIconsStep::ensureHDToolBox(FullBuildContext& context) {
    auto& fsys = context.fs();
    const std::string& boot = context.bootPart;
    context.log(localized("==> Verifying HDToolBox availability"));
    const fs::path probe = context.stageDir / ".hdtoolbox-probe";
    const fs::path icon = context.stageDir / ".hdtoolbox-icon.info";
    Scratch scratch{{probe, icon}};
    // These names are fixed rather than unique, so a leftover from before is cleared and cannot be
    // taken for a freshly extracted file.
    EngineFS::removeHostItem(probe);
    EngineFS::removeHostItem(icon);

    const bool hasTool = fsys.extractFile(boot, "Tools/HDToolBox", probe);
    // Only the success of the extraction matters for the program. The same path serves again below
    // for the donor icons.
    EngineFS::removeHostItem(probe);
    const bool hasIcon = fsys.extractFile(boot, "Tools/HDToolBox.info", icon);
    const bool colour = hasIcon && isColourIcon(icon);
    context.log(localized("==> HDToolBox probe: binary=%lld icon=%lld coloricon=%lld",
                          {int64_t(hasTool), int64_t(hasIcon), int64_t(colour)}));

    if (!hasTool) {
        const auto clone = StepFiles::workingFile(context, ".hdtools-");
        scratch.items.push_back(clone);
        if (!fsys.extractFile(boot, "Tools/HDTools", clone)) {
            context.warnInfo(localized("SYS:Tools/HDToolBox missing and SYS:Tools/HDTools not found"));
            return;
        }
        context.log(localized("==> HDToolBox missing; cloning SYS:Tools/HDTools -> SYS:Tools/HDToolBox"));
        StepFiles::writeBack(context, clone, boot, "Tools/HDToolBox");
        EngineFS::removeHostItem(clone);
    }

    // True for a missing icon as well as for one without a colour image; hasIcon tells the two
    // apart.
    if (!colour) {
        const std::string state = hasIcon ? localized("old-style (no Color Icon)") : localized("missing");
        context.log(localized("==> HDToolBox.info %@; looking for donor icon with Color Icon data", {state}));
        // The donor replaces the icon as a whole, tool types included, so those of the present
        // icon are set aside first and put back into the donor's copy.
        const fs::path savedToolTypes = context.stageDir / ".hdtoolbox-tt.txt";
        scratch.items.push_back(savedToolTypes);
        bool saved = false;
        if (hasIcon) {
            try {
                DiskKit::IconPatcher::exportToolTypes(icon.string(), savedToolTypes.string());
                saved = true;
            } catch (const DiskKit::ToolingError& error) {
                // If the export fails for a reason other than the disk, saved stays false and the
                // new icon keeps the tool types of its donor.
                StepFiles::rethrowDiskFault(error);
            }
        }
        static const char* const donors[] = {"Tools/DiskDoctor.info", "Tools/GraphicDump.info",
                                             "Tools/PrepCard.info", "Tools/ShowConfig.info"};
        bool found = false;
        for (const char* donor : donors) {
            // Clears the previous candidate, so the colour test always looks at the donor just
            // extracted.
            EngineFS::removeHostItem(probe);
            if (!fsys.extractFile(boot, donor, probe) || !isColourIcon(probe))
                continue;
            context.log(localized("==> Using %@ as Color Icon donor for HDToolBox.info", {donor}));
            EngineFS::removeHostItem(icon);
            DiskKit::copyHostFile(probe, icon);
            if (saved) {
                try {
                    DiskKit::IconPatcher::importToolTypes(icon.string(), savedToolTypes.string());
                } catch (const DiskKit::ToolingError& error) {
                    StepFiles::rethrowDiskFault(error);
                }
            }
            // Comes after the import, so the partition receives the finished icon in a single
            // write.
            StepFiles::writeBack(context, icon, boot, "Tools/HDToolBox.info");
            found = true;
            break;
        }
        if (!found)
            context.warnInfo(localized("No Color Icon donor found for HDToolBox.info"));
    }
    context.log(localized("==> HDToolBox found in SYS:Tools (icon: %@)",
                          {hasIcon ? localized("yes") : localized("MISSING")}));
}

// Derives one icon per Raspberry Pi model from HDToolBox.info as it stands on the partition at
// this moment. Changes made to that icon earlier are inherited by the variants; later ones are
// not.
void DiskIconsStep::installHDToolBoxPiVariants(FullBuildContext& context) {
    const fs::path base = context.stageDir / "hdtoolbox-base.info";
    Scratch scratch{{base}};
    if (!context.fs().extractFile(context.bootPart, "Tools/HDToolBox.info", base)) {
        context.log(localized("==> HDToolBox Pi variants: no base icon found (skipping)"));
        return;
    }
    struct Variant {
        const char* tag;
        const char* toolTypes;
        const char* icon;
    };
    for (const Variant& variant : {Variant{"Pi3", "HDToolBoxPi3.info.txt", "HDToolboxPi3.info"},
                                   Variant{"Pi4", "HDToolBoxPi4.info.txt", "HDToolboxPi4.info"}}) {
        // Each variant starts from a fresh copy of the base, so the tool types applied for Pi3 do
        // not carry over into Pi4. For "Pi3" the working file is "hdtoolbox-Pi3.info" and the
        // result goes to "Tools/HDToolboxPi3.info".
        const fs::path copy = context.stageDir / ("hdtoolbox-" + std::string(variant.tag) + ".info");
        scratch.items.push_back(copy);
        EngineFS::removeHostItem(copy);
        DiskKit::copyHostFile(base, copy);
        const fs::path toolTypes = context.assetsRoot / "AmigaFiles" / "System" / "Tools" / variant.toolTypes;
        std::error_code ec;
        // Without the table file the variant is still made and keeps the tool types of the base
        // icon.
        if (fs::is_regular_file(toolTypes, ec))
            CSVIconPassesStep::applyToolTypes(copy, "modify", toolTypes, context.stageDir);
        // The empty geometry leaves position and window alone; only the type code is set.
        applyIconGeometry(copy, "3", {});
        StepFiles::writeBack(context, copy, context.bootPart, "Tools/" + std::string(variant.icon));
        context.log(localized("==> Created SYS:Tools/%@", {variant.icon}));
    }
}

// Edits HDToolBox.info alone. Variants already derived from it keep their own device name.
void DiskIconsStep::patchHDToolBoxDevice(FullBuildContext& context, const std::string& deviceName) {
    const fs::path icon = context.stageDir / "hdtoolbox-dev.info";
    const fs::path table = context.stageDir / "hdtoolbox-dev.txt";
    Scratch scratch{{icon, table}};
    if (!context.fs().extractFile(context.bootPart, "Tools/HDToolBox.info", icon)) {
        context.log(localized("==> HDToolBox device patch: no base icon found (skipping)"));
        return;
    }
    // A header line and one row pairing the old tool type with the new. With "example.device" the
    // row reads "SCSI_DEVICE_NAME=scsi.device;SCSI_DEVICE_NAME=example.device".
    const std::string text =
        "OldValue;NewValue\nSCSI_DEVICE_NAME=scsi.device;SCSI_DEVICE_NAME=" + deviceName + "\n";
    const std::string bytes = EngineFS::amigaTextBytes(text);
    DiskKit::writeHostFileAtomically(
        table, DiskKit::ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    // On failure only the working copy is affected: the return comes before the write-back, so the
    // partition's icon stays as it was.
    if (!CSVIconPassesStep::applyToolTypes(icon, "modify", table, context.stageDir)) {
        context.warnInfo(localized("HDToolBox SCSI_DEVICE_NAME patch failed — icon keeps scsi.device"));
        return;
    }
    StepFiles::writeBack(context, icon, context.bootPart, "Tools/HDToolBox.info");
    context.log(
        localized("==> HDToolBox: SCSI_DEVICE_NAME → %@ (matches this target's RDB driver)", {deviceName}));
}

} // namespace BuildKit
