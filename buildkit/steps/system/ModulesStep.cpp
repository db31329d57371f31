/*
 * Copies the operating system modules that a Modules floppy image holds onto the boot partition.
 * The run packs what it needs from the context into an Inputs value; the install then picks the
 * best fitting ADF, unpacks it into a folder of its own below the stage directory, copies each
 * file of a fixed table that it finds there and removes the folder. The write estimate goes
 * through the same choice of disk and the same table, so a change to either affects both. A
 * missing disk, one that cannot be opened or a failed copy leads to a warning, and the build goes
 * on.
 */
#include "buildkit/steps/system/ModulesStep.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/InstallDiskRecognition.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/nativecore/OSInstallStaging.hpp"
#include "buildkit/nativecore/PartitionSessionPool.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/volume/HostPathResolver.hpp"
#include "diskkit/volume/UaeSidecars.hpp"

namespace BuildKit {

namespace fs = std::filesystem;
using namespace DiskKit;
using OSInstallStaging::lowercased;

namespace {

// One file to install. hostPath is looked up from the root of the unpacked disk or, when
// searchFolder is set, inside the sub-folders of that folder; amigaPath is the target on the boot
// partition.
struct ModuleFile {
    std::string hostPath;
    std::string amigaPath;
    // Rows whose file sits in some model's sub-folder of LIBS or DEVS.
    std::string searchFolder;
    // Extra log line after a successful copy; empty for rows that are only counted.
    std::string installedLine;
};

std::vector<ModuleFile> moduleFiles() {
    std::vector<ModuleFile> rows;
    for (const char* path : {"L/System-startup", "L/System-Startup", "L/Shell-Seg", "L/Ram-Handler",
                             "L/Con-Handler", "L/FastFileSystem", "L/Syslog", "C/LoadModule"})
        rows.push_back({path, path, "", ""});
    for (const char* name : {"dos.library", "gadtools.library", "graphics.library", "intuition.library",
                             "icon.library", "layers.library", "utility.library", "version.library",
                             "workbench.library", "mathffp.library", "mathieeesingbas.library"})
        rows.push_back({std::string("LIBS/") + name, std::string("Libs/") + name, "", ""});
    for (const char* name : {"bootmenu", "syscheck"})
        rows.push_back({std::string("LIBS/Modules/") + name, std::string("Libs/Modules/") + name, "", ""});
    for (const char* name : {"FileSystem.resource", "battclock.resource", "card.resource", "disk.resource"})
        rows.push_back(
            {std::string("LIBS/Resources/") + name, std::string("Libs/Resources/") + name, "", ""});
    // Only the bare name is given, because the file lies one level down in a folder whose name
    // differs by model: LIBS/<model>/exec.library is installed as Libs/exec.library.
    rows.push_back({"exec.library", "Libs/exec.library", "LIBS",
                    "==> Classic: Installed exec.library from Modules ADF"});
    rows.push_back(
        {"scsi.device", "Devs/scsi.device", "DEVS", "==> Classic: Installed scsi.device from Modules ADF"});
    return rows;
}

} // namespace

ModulesStep::ModulesStep() : GatedBuildStep("classic-modules", StepGates::classicModules) {}

void ModulesStep::run(FullBuildContext& context) {
    Inputs inputs;
    inputs.adfDir = context.effectiveADFDir;
    // Built from iterators because the two version types differ. Left unset, it makes
    // chooseModulesADF() skip the version filter.
    if (context.resolvedADFVersion)
        inputs.resolvedADFVersion =
            ADFVersionOrder::Version(context.resolvedADFVersion->begin(), context.resolvedADFVersion->end());
    inputs.detectedWBVersion = context.detectedWBVersion;
    inputs.stageDir = context.stageDir;
    inputs.bootPart = context.bootPart;
    inputs.classicMachine = context.settings.classicMachine;
    install(inputs, context);
}

void ModulesStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    if (!context.effectiveADFDir)
        return;
    std::vector<fs::path> listing;
    std::error_code error;
    for (fs::directory_iterator it(*context.effectiveADFDir, error), end; !error && it != end;
         it.increment(error))
        listing.push_back(it->path());
    Inputs inputs;
    inputs.classicMachine = context.settings.classicMachine;
    // A listing that broke off counts as empty, as in install(), so no disk is chosen and nothing
    // is planned.
    const auto chosen = chooseModulesADF(error ? std::vector<fs::path>{} : listing, inputs);
    if (!chosen)
        return;
    // The disk unpacked whole for the while of the step, and the module files it holds copied.
    WrittenFiles unpacked;
    unpacked.addFloppy(*chosen);
    writes.addScratch(unpacked);
    // Only file names are compared, without folder or case, so "LIBS/Modules/bootmenu" is kept as
    // "bootmenu". The set merges the two spellings of System-startup. A disk with exec.library in
    // several model folders has each copy counted, which makes the estimate too high rather than
    // too low.
    std::set<std::string> names;
    for (const auto& row : moduleFiles())
        names.insert(lowercased(fs::path(row.hostPath).filename().string()));
    for (const auto& file : floppyFiles(*chosen))
        if (names.contains(lowercased(fs::path(file.path).filename().string())))
            writes.image.addFile(file.bytes);
    writes.image.folders += 2;
}

FullBuildStepPtr FullBuildSteps::makeModulesStep() {
    return std::make_unique<ModulesStep>();
}

// The machine name is compared in upper case and as a whole: "a4000t" gives "ModulesA4000T". An
// unset or unknown machine falls back to the A1200 disk.
std::string ModulesStep::modulesADFName(const std::optional<std::string>& classicMachine) {
    std::string key = classicMachine.value_or("");
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    for (const char* model : {"A500", "A600", "A1200", "A2000", "A3000", "A4000", "A4000T", "CD32"})
        if (key == model)
            return std::string("Modules") + model;
    return "ModulesA1200";
}

// Narrows the files to the resolved version if there is one, works out a version label, then tries
// five name tests from strict to loose. The first test that any ADF passes decides, so a looser
// match is never preferred to a stricter one.
std::optional<fs::path> ModulesStep::chooseModulesADF(const std::vector<fs::path>& listing,
                                                      const Inputs& inputs) {
    std::vector<fs::path> list = listing;
    if (inputs.resolvedADFVersion)
        list = ADFVersionOrder::matching(list, *inputs.resolvedADFVersion);
    // Only the starting value: an update disk in the list overrides it below, and with several the
    // last one listed wins.
    std::string label = inputs.detectedWBVersion.value_or("3.2");
    std::vector<fs::path> adfs;
    for (const auto& url : list) {
        const std::string name = url.filename().string();
        if (lowercased(url.extension().string()) != ".adf")
            continue;
        // Added before the update check, so every ADF remains a candidate whatever its role.
        adfs.push_back(url);
        if (InstallDiskRecognition::role(name) != InstallDiskRecognition::Role::update)
            continue;
        std::string rest = url.stem().string();
        const auto digit =
            std::find_if(rest.begin(), rest.end(), [](unsigned char c) { return std::isdigit(c); });
        // Cuts all that stands before the first digit: the stem "Update3.2.1" becomes "3.2.1", and
        // the first test then looks for "modulesa1200_3.2.1.adf". A stem without a digit becomes
        // empty and leaves the label as it was.
        rest.erase(rest.begin(), digit);
        if (!rest.empty())
            label = rest;
    }
    const std::string m = lowercased(modulesADFName(inputs.classicMachine));
    const std::string v = lowercased(label);
    // Both sides are in lower case. The underscore in the first three keeps "modulesa4000" from
    // taking "modulesa4000t_3.2.adf", which only the fourth test lets through. The last accepts a
    // Modules disk for any model.
    const std::vector<std::function<bool(const std::string&)>> tests = {
        [&](const std::string& n) { return n == m + "_" + v + ".adf"; },
        [&](const std::string& n) { return n.starts_with(m + "_" + v); },
        [&](const std::string& n) { return n.starts_with(m + "_"); },
        [&](const std::string& n) { return n.starts_with(m); },
        [&](const std::string& n) { return n.starts_with("modules"); }};
    for (const auto& test : tests) {
        std::vector<fs::path> passed;
        for (const auto& url : adfs)
            if (test(lowercased(url.filename().string())))
                passed.push_back(url);
        // Sorted by name because the order of a directory listing is not defined; the same folder
        // thus always gives the same disk.
        if (!passed.empty())
            return OSInstallStaging::sortedByFileName(passed).front();
    }
    return std::nullopt;
}

// Looks one level down, in order of folder name, and returns the first hit. With copies for
// several models the folder that sorts first wins, whatever the machine.
std::optional<fs::path> ModulesStep::findInSubfolders(const fs::path& folder, const std::string& name) {
    std::vector<fs::path> subfolders;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        // Links to folders are left out, so the search does not leave the unpacked disk through
        // one.
        if (it->is_directory(kindError) && !kindError && !it->is_symlink(kindError))
            subfolders.push_back(it->path());
    }
    // The loop also ends on an error, and a partial list could yield a different folder than the
    // full one, so nothing is returned then.
    if (error)
        return std::nullopt;
    for (const auto& subfolder : OSInstallStaging::sortedByFileName(subfolders))
        if (auto found = HostPathResolver::resolve(name, subfolder))
            return found;
    return std::nullopt;
}

// Used for clean-up only: a folder that cannot be removed must not fail the build.
void ModulesStep::removeItemIgnoringErrors(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void ModulesStep::install(const Inputs& inputs, FullBuildContext& context) {
    const BuildLog& log = context.log;
    if (!inputs.adfDir)
        return;
    std::vector<fs::path> listing;
    std::error_code error;
    for (fs::directory_iterator it(*inputs.adfDir, error), end; !error && it != end; it.increment(error))
        listing.push_back(it->path());
    // A partial listing is thrown away and ends in the warning for a missing disk, rather than in
    // a choice from half the files.
    if (error)
        listing.clear();
    const auto chosen = chooseModulesADF(listing, inputs);
    if (!chosen) {
        // Releases before 3.2 have no Modules disk; their ROM holds what the disk would bring.
        context.warnInfo(localized("Classic: no Modules ADF found for %@ — sub-V47 boot may fail",
                                   {modulesADFName(inputs.classicMachine)}));
        return;
    }
    log(localized("==> Classic: Extracting Modules ADF: %@", {chosen->filename().string()}));
    // The random part keeps this folder apart from one that an earlier run left behind, whose
    // files would otherwise be found and installed.
    const fs::path extraction = inputs.stageDir / ("modules-" + Uuid::random().text());
    fs::create_directories(extraction, error);
    std::shared_ptr<FFSFileSystem> volume;
    try {
        volume = FFSFileSystem::openADF(*chosen, true);
    } catch (const std::exception& error) {
        context.warnLeftOut(
            chosen->filename().string(),
            localized("it could not be opened, so none of its ROM modules is on the image: %@",
                      {std::string(error.what())}),
            localized("Classic: failed to open Modules ADF"));
        removeItemIgnoringErrors(extraction);
        return;
    }
    try {
        extractToHost(*volume, "", extraction, true);
    } catch (const std::exception&) {
        // Whatever arrived is still installed.
    }
    int64_t installed = 0;
    for (const auto& row : moduleFiles()) {
        const auto source = row.searchFolder.empty() ? HostPathResolver::resolve(row.hostPath, extraction)
                                                     : [&]() -> std::optional<fs::path> {
            auto folder = HostPathResolver::resolve(row.searchFolder, extraction);
            return folder ? findInSubfolders(*folder, row.hostPath) : std::nullopt;
        }();
        std::error_code kindError;
        // A row without a file is passed over silently, as a disk need not hold the whole table.
        // symlink_status does not follow links, so a link in the unpacked folder is not copied.
        if (!source || !fs::is_regular_file(fs::symlink_status(*source, kindError)))
            continue;
        try {
            // Fetched inside the try, so a partition that cannot be opened is reported against the
            // file at hand like a failed copy.
            auto& session = context.sessions.session(inputs.bootPart);
            try {
                session.makeDirectory(relativeParent(row.amigaPath));
            } catch (const std::exception&) {
                // The copy below reports what matters.
            }
            session.copyFromHost(*source, row.amigaPath, true);
            // Reached only after the copy succeeded, so the total in the last log line leaves out
            // failed rows.
            ++installed;
            if (!row.installedLine.empty())
                log(localized(row.installedLine));
        } catch (const std::exception& error) {
            // The warning concerns this row alone; the loop goes on with the next file.
            context.warnLeftOut(
                row.amigaPath,
                localized("it could not be copied from the Modules ADF: %@", {std::string(error.what())}),
                localized("module copy failed: %@", {row.amigaPath}), FullBuildContext::WarnLine::item);
        }
    }
    log(localized("==> Classic: Installed %@ from Modules ADF", {localizedCount(installed, "module file")}));
    // Comes after the loop because every source path points into this folder.
    removeItemIgnoringErrors(extraction);
}

} // namespace BuildKit
