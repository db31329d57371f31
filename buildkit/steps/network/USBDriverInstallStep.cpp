/*
 * Installs a Poseidon USB host-controller driver from an archive the user supplies, either an ADF
 * floppy image or an LhA archive. The run method unpacks it into a scratch folder, walks the files
 * in path order and sorts them by extension into Devs/USBHardware, Classes/USB and Libs. Libraries
 * take a detour through a version comparison, so that a copy in the system gives way only to a
 * newer one. An archive that yields no .device fails the build. The planning method estimates the
 * space beforehand from the same setting.
 */
#include "buildkit/steps/network/USBDriverInstallStep.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "amigapkg/text/UnicodeText.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/AmigaVersionString.hpp"
#include "buildkit/inspect/Emu68Update.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/P96ArchiveHelpers.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// Splits a dotted version into numbers, so that 45.10 gives {45, 10} and can be ranked above 45.2,
// where plain text order would put it below. The result is all or nothing: one bad part makes the
// whole version unknown.
std::optional<std::vector<int64_t>> versionNumbers(const std::optional<std::string>& version) {
    if (!version || version->empty())
        return std::nullopt;
    std::vector<int64_t> numbers;
    size_t at = 0;
    // The <= lets the loop see the empty part after a closing dot: for "2." the second turn starts
    // at 2, the text's length, finds nothing and rejects the version.
    while (at <= version->size()) {
        const size_t dot = std::min(version->find('.', at), version->size());
        int64_t number = 0;
        const char* first = version->data() + at;
        const char* last = version->data() + dot;
        const auto [ptr, error] = std::from_chars(first, last, number);
        // Rejects an empty part, a number too large for int64_t, and a part with anything left
        // after its digits, such as "2b".
        if (first == last || error != std::errc() || ptr != last)
            return std::nullopt;
        numbers.push_back(number);
        at = dot + 1;
    }
    return numbers;
}

// The regular files below the folder in path order (links are never followed), so every host
// installs same-named files in the same order.
std::vector<fs::path> filesInPathOrder(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // An error while walking ends the loop and keeps the files gathered so far.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Kept apart from ec, so that an entry whose type cannot be read is skipped without ending
        // the walk.
        std::error_code statError;
        if (it->symlink_status(statError).type() == fs::file_type::regular)
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A file that cannot be read and one without a version string look the same to the caller: both
// give nothing.
std::optional<std::string> hostFileVersion(const fs::path& file) {
    const auto bytes = DiskKit::readHostFile(file);
    return bytes ? AmigaVersionString::version(*bytes) : std::nullopt;
}

// The system's copy of a library: absent, or present with its version (nothing when unknown).
struct InstalledLibrary {
    bool present = false;
    std::optional<std::string> version;
};

// Tells a missing library from one of unknown version, since installLibrary writes the first
// without question and keeps the second.
InstalledLibrary installedLibrary(FullBuildContext& context, const std::string& name) {
    const auto stored = StepFiles::storedPath(context, context.bootPart, "Libs/" + name);
    if (!stored)
        return {};
    try {
        const auto bytes = context.sessions.session(context.bootPart).readFile(*stored);
        return {true, AmigaVersionString::version(bytes)};
    } catch (const std::exception&) {
        // The library is there but could not be read. Reporting it as absent would let the
        // archive's copy overwrite it.
        return {true, std::nullopt};
    }
}

void installLibrary(FullBuildContext& context, const fs::path& file) {
    const std::string name = file.filename().string();
    const auto installed = installedLibrary(context, name);
    const auto candidate = hostFileVersion(file);
    // The comparison matters only when the system has the library. If it is absent, the archive's
    // copy is written even when its own version is unknown.
    if (installed.present && !USBDriverInstallStep::replacesLibrary(candidate, installed.version)) {
        const std::string unknown = localized("unknown version");
        // The system's own, newer copy serves the driver.
        context.warnInfo(localized("USB: kept the system's Libs/%@ (%@; the driver archive's is %@)",
                                   {name, installed.version.value_or(unknown), candidate.value_or(unknown)}));
        return;
    }
    StepFiles::writeBack(context, file, context.bootPart, "Libs/" + name);
}

} // namespace

USBDriverInstallStep::USBDriverInstallStep()
    : GatedBuildStep("usb-driver-install", StepGates::usbDriverInstall) {}

// True only if both versions can be read and the installed one, passed first, is the lesser. An
// unknown version on either side therefore keeps the system's copy.
bool USBDriverInstallStep::replacesLibrary(const std::optional<std::string>& candidate,
                                           const std::optional<std::string>& installed) {
    const auto newer = versionNumbers(candidate);
    const auto older = versionNumbers(installed);
    return newer && older && Emu68Update::versionLess(*older, *newer);
}

void USBDriverInstallStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    const std::string path = context.settings.usbDriverArchivePath.value_or("");
    std::error_code ec;
    // Planning passes over a path that is no regular file without a word; run reports the same
    // case as an error.
    if (path.empty() || !fs::is_regular_file(path, ec))
        return;
    WrittenFiles unpacked;
    if (looksLikeADF(path)) {
        // Each file of the floppy counts twice, once for the scratch folder and once for the
        // image, although run copies only three kinds of file from it.
        for (const auto& file : floppyFiles(path)) {
            unpacked.addFile(file.bytes);
            writes.image.addFile(file.bytes);
        }
    } else {
        unpacked.addArchive(path);
        // Has to come before the move below, which gives the contents of unpacked away.
        writes.image.add(unpacked);
    }
    writes.addScratch(std::move(unpacked));
    writes.image.folders += 3;
}

// No path at all means there is nothing to do, while a path without a regular file behind it fails
// the build. The same holds for an archive that cannot be read and for one without a driver.
void USBDriverInstallStep::run(FullBuildContext& context) {
    const std::string path = context.settings.usbDriverArchivePath.value_or("");
    if (path.empty())
        return;
    const fs::path archive(path);
    std::error_code ec;
    // Only a file is read: a folder is no archive, and a pipe would never end.
    if (!fs::is_regular_file(archive, ec))
        throw NativeBuildEngineError::buildFailed(localized("USB driver archive not found: %@", {path}));
    const std::string archiveName = archive.filename().string();
    // The random part of the name keeps files from another unpacking out of the walk below, which
    // installs whatever it finds with a matching extension.
    const ExtractionFolder work(context, "usb-" + Uuid::random().text());
    if (looksLikeADF(archive)) {
        try {
            auto disk = DiskKit::FFSFileSystem::openADF(archive, true);
            disk->extractToHost("", work.path());
        } catch (const std::exception&) {
            throw NativeBuildEngineError::buildFailed(
                localized("Could not read the USB driver .adf: %@", {archiveName}));
        }
        // Driver disks often carry their files packed; what does not unpack leaves the disk's own.
        if (const auto packed = findPicasso96Archive(work.path()))
            work.unpackLha(*packed, archiveName);
    } else if (!work.unpackLha(archive, archiveName)) {
        // Here the archive is the only source, so failing to unpack it is final, unlike a packed
        // file on a floppy, where the disk's loose files remain.
        throw NativeBuildEngineError::buildFailed(
            localized("Could not extract the USB driver archive: %@", {archiveName}));
    }

    // Counts only the .device files, since classes and libraries alone drive no controller.
    int64_t drivers = 0;
    for (const auto& file : filesInPathOrder(work.path())) {
        // Lower-cased for the comparison only. The name keeps its spelling and loses its folders:
        // Disk/Foo.DEVICE goes to Devs/USBHardware/Foo.DEVICE.
        const std::string extension = AmigaPkg::lowercased(file.extension().string());
        const std::string name = file.filename().string();
        if (extension == ".device") {
            StepFiles::writeBack(context, file, context.bootPart, "Devs/USBHardware/" + name);
            ++drivers;
        } else if (extension == ".class") {
            StepFiles::writeBack(context, file, context.bootPart, "Classes/USB/" + name);
        } else if (extension == ".library") {
            // Unlike devices and classes, which are written without a check, a library may already
            // serve other programs, so its version decides.
            installLibrary(context, file);
        }
    }
    // Known only after the walk, so classes and libraries may already have been written when the
    // build fails here.
    if (drivers == 0)
        throw NativeBuildEngineError::buildFailed(
            localized("The selected USB driver archive (%@) contains no .device. Expected a Poseidon USB "
                      "host-controller "
                      "driver. Choose the correct driver disk/archive, or change the USB Card selection.",
                      {archiveName}));
    context.log(localized("==> USB: installed %lld host-controller driver(s) from %@ → DEVS:USBHardware",
                          {static_cast<long long>(drivers), archiveName}));
}

FullBuildStepPtr FullBuildSteps::makeUSBDriverInstallStep() {
    return std::make_unique<USBDriverInstallStep>();
}

} // namespace BuildKit
