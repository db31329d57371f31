/*
 * Installs the ZZ9000 driver, settings and companion files on the boot partition from one of two
 * sources: the installer archive or files taken from the BigMig guest disk. The plan, the check
 * for missing inputs and the run each test isBigMigWithScreenMode(), and they must keep agreeing
 * on the source. The tables extraItems and bigMigFiles feed both planning and copying, so a new
 * entry takes part in both. Either source can end with a Picasso96 monitor named ZZ9000, but the
 * archive path adds it only once the card driver has been found.
 */
#include <optional>

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/BigMigGuestDisk.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/drivers/CardArchive.hpp"
#include "buildkit/steps/drivers/RTGCardMonitor.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// Shared by the download in run and the check in missingInputs, so both ask about the same
// endpoint.
const char* const installerKey = "zz9000-installer";

// One optional file of the archive: the lower-case name to search for, the folder hint handed to
// findFile, the path on the boot partition, and the message logged once it is copied. The message
// goes through localized, so its text also serves as the lookup key.
struct Item {
    const char* name;
    std::optional<std::string> hint;
    const char* destination;
    const char* line;
};

// Beside the card driver and settings: audio, MHI, network and the Roadshow template (found only
// in a folder of its kind, since the archive has files of these names elsewhere).
const Item extraItems[] = {
    {"zz9000ax.audio", std::nullopt, "Devs/AHI/ZZ9000AX.audio",
     "==> ZZ9000: installed Devs/AHI/ZZ9000AX.audio"},
    {"zz9000ax", "AudioModes", "Devs/AudioModes/ZZ9000AX", "==> ZZ9000: installed Devs/AudioModes/ZZ9000AX"},
    {"mhizz9000.library", std::nullopt, "Libs/MHI/mhizz9000.library",
     "==> ZZ9000: installed Libs/MHI/mhizz9000.library"},
    {"zz9000net.device", std::nullopt, "Devs/Networks/ZZ9000Net.device",
     "==> ZZ9000: installed Devs/Networks/ZZ9000Net.device"},
    {"zz9000net", "NetInterfaces", "Storage/NetInterfaces/ZZ9000Net",
     "==> ZZ9000: installed Storage/NetInterfaces/ZZ9000Net (Roadshow template)"},
};

// The BigMig core's RTG is a ZZ9000: its drivers as the guest disk holds them.
const std::pair<const char*, const char*> bigMigFiles[] = {
    {"Libs/Picasso96/ZZ9000.card", "Libs/Picasso96/ZZ9000.card"},
    {"Devs/Picasso96Settings", "Devs/Picasso96Settings"},
    {"Devs/AHI/bigmigAHI.audio", "Devs/AHI/bigmigAHI.audio"},
    {"Devs/AudioModes/bigmigAHI", "Devs/AudioModes/bigmigAHI"},
    {"Libs/mhi/mhibigmig.library", "Libs/MHI/mhibigmig.library"},
};

// "zz9000-rtg": the MNT ZZ9000's Amiga software from the maker's installer archive, or on a MiSTer
// with the BigMig core and a screen mode, the core's drivers from its guest disk; then a generic
// Picasso96 monitor under the card's name.
class ZZ9000Step : public GatedBuildStep {
public:
    ZZ9000Step() : GatedBuildStep("zz9000-rtg", StepGates::zz9000) {}

    // The card's files from the installer archive, or on BigMig from the guest disk, and the
    // monitor with its icon.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        if (context.settings.isBigMigWithScreenMode()) {
            std::vector<std::string> paths;
            // Collects only the guest paths, the same list that installBigMigFiles downloads; the
            // destination plays no part here.
            for (const auto& [guest, destination] : bigMigFiles)
                paths.push_back(guest);
            plannedGuestFiles(paths, writes);
        } else {
            // These four are looked up by their own code in installFromArchive and not through
            // extraItems, so a change there has to be repeated in this list.
            std::vector<std::string> names{"zz9000.card", "picasso96settings", "zztop", "zztop.info"};
            for (const Item& item : extraItems)
                names.push_back(item.name);
            plannedCachedArchive("ZZ9000Installer.lha", writes, filesNamed(names));
        }
        // Stands outside the branch because installP96Monitor is called for both sources: one file
        // for the monitor and one for its icon.
        writes.smallFiles(2);
    }

    void run(FullBuildContext& context) override {
        if (context.settings.isBigMigWithScreenMode()) {
            installBigMigFiles(context);
            return;
        }
        // The lambda does the installing and holds context by reference, so it has to be called
        // while run is still active.
        withCardArchive(context, "ZZ9000", installerKey, "ZZ9000Installer.lha", "zz9000-extract",
                        "Failed to extract ZZ9000 installer",
                        [&](const fs::path& unpacked) { installFromArchive(context, unpacked); });
    }

    // Reports at most one input, since a build draws on only one of the two sources. An empty list
    // means that source's check found nothing missing.
    std::vector<MissingInput> missingInputs(const FullBuildContext& context) const override {
        std::optional<MissingInput> missing;
        if (context.settings.isBigMigWithScreenMode())
            missing = missingCheckedEndpoint(context, BigMigGuestDisk::checkedEndpoint());
        else
            missing = missingEndpoint(context, installerKey, "ZZ9000Installer.lha");
        if (missing)
            return {*missing};
        return {};
    }

private:
    static void copy(FullBuildContext& context, const fs::path& host, const std::string& destination) {
        StepFiles::writeBack(context, host, context.bootPart, destination);
    }

    static void installFromArchive(FullBuildContext& context, const fs::path& unpacked) {
        const auto card = findFile(unpacked, "zz9000.card");
        // Without the card driver nothing is copied, not even the monitor or the audio and network
        // files.
        if (!card) {
            context.warnLeftOut("ZZ9000", localized("its installer archive holds no %@", {"ZZ9000.card"}),
                                localized("ZZ9000.card not found in installer archive"));
            return;
        }
        copy(context, *card, "Libs/Picasso96/ZZ9000.card");
        context.log(localized("==> ZZ9000: installed Libs/Picasso96/ZZ9000.card"));
        // Settings are optional here: if the archive has none, the step goes on without a warning,
        // unlike the missing card above.
        if (const auto settings = findFile(unpacked, "picasso96settings")) {
            copy(context, *settings, "Devs/Picasso96Settings");
            context.log(localized("==> ZZ9000: installed Devs/Picasso96Settings"));
        }
        installP96Monitor("ZZ9000", context);
        for (const Item& item : extraItems) {
            const auto found = findFile(unpacked, item.name, item.hint);
            // A missing extra is skipped without a message, and the remaining entries are still
            // tried.
            if (!found)
                continue;
            copy(context, *found, item.destination);
            context.log(localized(item.line));
        }
        if (const auto tool = findFile(unpacked, "zztop")) {
            copy(context, *tool, "Programs/ZZTop");
            context.log(localized("==> ZZ9000: installed Programs/ZZTop"));
            // Appends to the path of the tool that was found, so the icon must lie in the same
            // folder with the same spelling. The error code keeps a missing icon from throwing,
            // and a symbolic link does not count as a regular file.
            fs::path icon = *tool;
            icon += ".info";
            std::error_code ec;
            if (fs::symlink_status(icon, ec).type() == fs::file_type::regular)
                copy(context, icon, "Programs/ZZTop.info");
        }
    }

    static void installBigMigFiles(FullBuildContext& context) {
        std::vector<std::string> paths;
        for (const auto& [guest, destination] : bigMigFiles)
            paths.push_back(guest);
        // The result is keyed by guest path, so the lookup below must use the guest spelling and
        // not the destination. The two can differ: "Libs/mhi/mhibigmig.library" is found under
        // that key and copied to "Libs/MHI/mhibigmig.library".
        const auto copies = downloadGuestHDF(paths, context);
        for (const auto& [guest, destination] : bigMigFiles) {
            const auto found = copies.find(guest);
            // A file absent from the result is passed over, and the others are still installed.
            if (found == copies.end())
                continue;
            copy(context, found->second, destination);
            context.log(localized("==> ZZ9000 (BigMig): installed %@", {destination}));
        }
        installP96Monitor("ZZ9000", context);
    }
};

} // namespace

// ZZ9000Step sits in an unnamed namespace, so other source files can get one only through this
// factory.
FullBuildStepPtr FullBuildSteps::makeZZ9000Step() {
    return std::make_unique<ZZ9000Step>();
}

} // namespace BuildKit
