#pragma once

#include <string>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

class FullBuildContext;

// "disk-icons": every volume of the image gets its disk icon, placed and with its window set from
// "DiskDefaults.CSV"; then the Programs drawer (and on PiStorm cards the PiStorm and Emu68 drawers)
// gets a drawer icon when it lacks one, HDToolBox is made usable with a colour icon, three small
// Aminet tools the system's scripts call are added when missing, and the AHI preferences program
// that suits the image is put in place. Runs in every full build.
class DiskIconsStep : public GatedBuildStep {
public:
    DiskIconsStep();
    void run(FullBuildContext& context) override;
    // The volume and drawer icons and HDToolBox's, each as large as the largest icon of the
    // sources; the icon set unpacked (kept in the staging folder); HDToolBox and CLIcon made
    // from the system's; the small Aminet tools; the AHI preferences program twice.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // The volume icons, from the chosen icon ADF set, the assets' "AmigaFiles/IconFiles", or the
    // system's default drawer icon. Throws when a volume cannot be written.
    static void installDiskIcons(FullBuildContext& context);

    // A drawer in the boot partition's root without an icon gets a copy of the default drawer
    // icon (or another drawer's); nothing is logged.
    static void installDrawerIcon(const std::string& drawer, FullBuildContext& context);
    // Tools/HDToolBox present (cloned from Tools/HDTools when missing) with a colour icon (taken
    // from a colour donor in Tools, keeping the old icon's tool types when it had one).
    static void ensureHDToolBox(FullBuildContext& context);
    // "Tools/HDToolboxPi3.info" and "Tools/HDToolboxPi4.info": the HDToolBox icon with the tool
    // types of the assets' Raspberry Pi variants merged in.
    static void installHDToolBoxPiVariants(FullBuildContext& context);
    // Points HDToolBox's SCSI_DEVICE_NAME tool type at `deviceName`.
    static void patchHDToolBoxDevice(FullBuildContext& context, const std::string& deviceName);

    // The Aminet tools, each fetched through the download cache only when not on the image yet;
    // a failed download or unpacking is a warning. Throws only when writing onto the image fails.
    static void installCLICon(FullBuildContext& context);
    static void copyCLIAsCLIcon(FullBuildContext& context);
    static void installMecho(FullBuildContext& context);
    static void installScreenNotifyLibrary(FullBuildContext& context);

    // Prefs/AHI and Prefs/AHI.MWB from the MUI build of the AHI preferences when MUI is installed,
    // else from the BGUI build (with bgui.library added to LIBS: when it is missing).
    static void selectAHIPrefs(FullBuildContext& context);
};

} // namespace BuildKit
