/*
 * Finds the FastFileSystem handler that a build registers for its partitions.
 * fastFileSystemRegistration decides from the partitions' DOS types whether one is needed,
 * locateFastFileSystem unpacks the ADFs of a folder one after another until one yields a usable
 * handler, and checkFastFileSystemServes refuses a handler too old for DOS\7. The rest are small
 * helpers for parsing numbers, comparing host paths and writing log lines.
 */
#include <algorithm>
#include <fstream>
#include <limits>

#include "buildkit/inspect/ADFVersionOrder.hpp"
#include "buildkit/inspect/InstallDiskRecognition.hpp"
#include "buildkit/model/HexDigit.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/nativecore/OSInstallStaging.hpp"
#include "buildkit/nativecore/StageFolder.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/partitions/FileSystemRegistrar.hpp"

namespace BuildKit::NativeBuildCore {

using namespace DiskKit;
namespace fs = std::filesystem;

namespace {

// Handlers are tens of kilobytes; anything far larger is not one and is not read into memory.
constexpr int64_t maxHandlerBytes = 8 * 1024 * 1024;

std::string trimmedSpacesAndTabs(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Accepts one leading plus sign and then digits of the base only; an empty text, a minus sign or
// any other character gives nothing instead of a partial number.
std::optional<uint32_t> readUnsigned(const std::string& digits, int base) {
    std::string text = digits;
    if (!text.empty() && text[0] == '+')
        text.erase(0, 1);
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * uint64_t(base) + uint64_t(digit);
        // Tested after every digit, so the 64-bit value cannot wrap however long the text is:
        // 4294967295 passes and 4294967296 gives nothing.
        if (value > std::numeric_limits<uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

using InstallDiskRecognition::Role;

Role roleOf(const fs::path& adf) {
    return InstallDiskRecognition::role(adf.filename().string());
}

std::string loweredName(const fs::path& path) {
    std::string name = path.filename().string();
    for (auto& c : name)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return name;
}

bool hasAdfExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return extension == ".adf";
}

// Depth first, each folder's entries in name order, so the search finds the same file on every
// host whatever order the folder listing gives.
std::optional<fs::path> findHandlerFile(const fs::path& folder) {
    std::vector<fs::path> children;
    std::error_code ec;
    // A listing error ends the loop without throwing, and the search goes on with the entries
    // gathered so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(it->path());
    std::sort(children.begin(), children.end());
    for (const auto& child : children) {
        // The status is that of the entry itself, so a symbolic link counts neither as a file nor
        // as a folder: the search cannot leave the extracted tree or run in a circle.
        const auto status = fs::symlink_status(child, ec);
        if (loweredName(child) == "fastfilesystem" && fs::is_regular_file(status)) {
            // An oversized or empty file of the right name does not end the search; a later entry
            // may still hold the real handler.
            if (fs::file_size(child) > uint64_t(maxHandlerBytes))
                continue;
            std::optional<Bytes> bytes;
            try {
                bytes = DiskKit::readHostFile(child);
            } catch (const std::system_error& e) {
                // A handler that is there but cannot be read stops the search with an error, since
                // passing over it would look like a disk without one.
                throw fs::filesystem_error("cannot read the FastFileSystem handler", child, e.code());
            }
            if (bytes && !bytes->empty())
                return child;
            continue;
        }
        if (fs::is_directory(status)) {
            if (auto found = findHandlerFile(child))
                return found;
        }
    }
    return std::nullopt;
}

} // namespace

// Both failures reach the caller as a filesystem_error naming the path: a failed read keeps its
// own error code, and an empty result from DiskKit is reported as a missing file.
Bytes readHostFile(const fs::path& path) {
    std::optional<Bytes> bytes;
    try {
        bytes = DiskKit::readHostFile(path);
    } catch (const std::system_error& e) {
        throw fs::filesystem_error("cannot read", path, e.code());
    }
    if (!bytes)
        throw fs::filesystem_error("cannot open", path,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    return std::move(*bytes);
}

namespace {

// The major version sits in the upper 16 bits and the minor in the lower: 0x002E0005 gives "46.5".
std::string versionText(uint32_t version) {
    return std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
}

} // namespace

// A FastFileSystem before 46 cannot serve DOS\7: the partition would never mount while the
// build reports success. Checked before the image is written.
void checkFastFileSystemServes(const FastFileSystemRegistration& registration, const FoundHandler& handler,
                               const BuildLog& log) {
    // The version matters only for DOS\7; a DOS\3 registration takes any handler.
    if (registration.dosType != dosType7)
        return;
    // An unknown version is only warned about, as the handler may still be new enough; a known
    // version that is too low fails the build.
    const auto version = FileSystemRegistrar::versionFromBinary(handler.bytes);
    if (!version)
        log(localized("WARN: the FastFileSystem from %@ carries no version; DOS\\7 partitions need version "
                      "46 or later",
                      {handler.source}));
    else if (*version < longNameFastFileSystemVersion)
        throw NativeBuildEngineError::toolMissing(
            localized("FastFileSystem 46 or later for DOS\\7 (%@ has version %@)",
                      {handler.source, versionText(*version)}));
}

// Compares the resolved paths first, which also works for a path that does not exist yet, then the
// file identities, which catch one file reached under two names. When an identity cannot be had,
// the files count as different.
bool isSameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const fs::path ca = fs::weakly_canonical(a, ec);
    // A second error code is needed because the next call would clear a failure recorded by the
    // first.
    std::error_code ec2;
    const fs::path cb = fs::weakly_canonical(b, ec2);
    if (!ec && !ec2 && ca == cb)
        return true;
    const auto ia = HostFileIdentity::ofPath(a);
    const auto ib = HostFileIdentity::ofPath(b);
    return ia && ib && *ia == *ib;
}

// Surrounding spaces and tabs are ignored, and only a 0x prefix selects hexadecimal: "0x1F" gives
// 31, while "010" is decimal 10. A bare "0x" gives nothing.
std::optional<uint32_t> parseUInt32(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    const std::string trimmed = trimmedSpacesAndTabs(*text);
    if (trimmed.empty())
        return std::nullopt;
    if (trimmed.size() >= 2 && trimmed[0] == '0' && (trimmed[1] == 'x' || trimmed[1] == 'X'))
        return readUnsigned(trimmed.substr(2), 16);
    return readUnsigned(trimmed, 10);
}

// At most one registration comes back, and DOS\7 goes before DOS\3 when the partitions use both.
// DOS\3 is registered only on a card, so an image with DOS\3 partitions alone gives nothing.
std::optional<FastFileSystemRegistration> fastFileSystemRegistration(const std::vector<Partition>& partitions,
                                                                     bool isCard) {
    const auto any = [&](uint32_t dosType) {
        return std::any_of(partitions.begin(), partitions.end(),
                           [&](const Partition& p) { return p.dosType() == dosType; });
    };
    if (any(dosType7))
        return FastFileSystemRegistration{dosType7, "DOS7 (FFS-Long)"};
    if (isCard && any(dosType3))
        return FastFileSystemRegistration{dosType3, "DOS3 (FFS)"};
    return std::nullopt;
}

std::string partitionLogLine(const Partition& partition) {
    return "    " + partition.name + ": " + std::to_string(partition.resolvedBytes) + "B (" +
           partition.label + ", " + partition.dosTypeLabel() + ", boot=" + (partition.bootable ? "1" : "0") +
           ")";
}

// The first candidate with a usable handler wins, so the order of the list decides the result.
// Top-level Workbench disks come first, then top-level install disks, the other top-level ADFs,
// and last the Workbench and install disks of subfolders; disks of the build's release are then
// moved ahead of the others.
FoundHandler locateFastFileSystem(const fs::path& adfDirectory, const BuildLog& log,
                                  const HandlerWanted& wanted) {
    log(localized("==> Locating FastFileSystem handler..."));
    std::vector<fs::path> top;
    std::error_code ec;
    for (fs::directory_iterator it(adfDirectory, ec), end; !ec && it != end; it.increment(ec))
        if (!isHidden(it->path()) && hasAdfExtension(it->path()))
            top.push_back(it->path());
    std::sort(top.begin(), top.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });

    std::vector<fs::path> deep;
    ec.clear();
    for (fs::recursive_directory_iterator it(adfDirectory, ec), end; !ec && it != end; it.increment(ec)) {
        if (isHidden(it->path())) {
            // Skipping a hidden folder must also stop the descent into it, or its contents would
            // still be listed.
            if (it->is_directory(ec))
                it.disable_recursion_pending();
            continue;
        }
        if (hasAdfExtension(it->path()) &&
            (roleOf(it->path()) == Role::workbench || roleOf(it->path()) == Role::install))
            deep.push_back(it->path());
    }
    std::sort(deep.begin(), deep.end());

    std::vector<fs::path> candidates;
    // The recursive listing meets the top-level disks again and the third pass below takes all of
    // them, so a path already listed is dropped and keeps its earlier, better place.
    auto add = [&](const fs::path& path) {
        const fs::path standard = path.lexically_normal();
        if (std::find(candidates.begin(), candidates.end(), standard) == candidates.end())
            candidates.push_back(standard);
    };
    for (const auto& path : top)
        if (roleOf(path) == Role::workbench)
            add(path);
    for (const auto& path : top)
        if (roleOf(path) == Role::install)
            add(path);
    for (const auto& path : top)
        add(path);
    for (const auto& path : deep)
        add(path);
    if (candidates.empty())
        throw NativeBuildEngineError::layoutError(localized(
            "no ADF files found in %@; cannot locate FastFileSystem for DOS7", {adfDirectory.string()}));
    // Users keep several releases in one folder; the handler must be the release's own, as every
    // other file of the system is.
    const auto release = ADFVersionOrder::buildRelease(top, wanted.chosenRelease);
    // Without a known release every disk qualifies, and the partition below leaves the order as it
    // is.
    const auto ofRelease = [&](const fs::path& adf) {
        return !release || !ADFVersionOrder::matching({adf}, *release).empty();
    };
    // Stable, so the ranking by role survives within both halves. With release 3.1, a 3.1 install
    // disk moves ahead of a 3.2 Workbench disk, which stays in the list as a fallback.
    std::stable_partition(candidates.begin(), candidates.end(), ofRelease);

    const StageFolder work("ffs-scan-");
    std::vector<std::string> tooOld;
    for (const auto& adf : candidates) {
        const fs::path extractTo = work.path() / (adf.filename().string() + ".extract");
        fs::create_directories(extractTo, ec);
        // An ADF that cannot be opened or fully extracted is passed over, so one bad or foreign
        // disk in the folder does not fail the build.
        try {
            auto volume = FFSFileSystem::openADF(adf, true);
            volume->extractToHost("", extractTo);
        } catch (const std::exception&) {
            continue;
        }
        const auto found = findHandlerFile(extractTo);
        if (!found)
            continue;
        Bytes bytes = readHostFile(*found);
        const std::string name = adf.filename().string();
        // Old handlers are refused only when long names are wanted. One without a version is
        // accepted here, in line with checkFastFileSystemServes, which merely warns about it.
        if (wanted.forLongNames) {
            const auto version = FileSystemRegistrar::versionFromBinary(bytes);
            if (version && *version < longNameFastFileSystemVersion) {
                log(localized("==> Skipping the FastFileSystem of %@ (version %@): DOS\\7 partitions need "
                              "version 46 or later",
                              {name, versionText(*version)}));
                // Kept for the final error, which can then tell the user which disks were tried
                // and why they did not do.
                tooOld.push_back(localized("%@ has version %@", {name, versionText(*version)}));
                continue;
            }
        }
        log(localized("==> Found FastFileSystem in %@", {name}));
        // Every file of the system is the release's own; its handler should be too.
        const bool otherRelease =
            release &&
            (!ofRelease(adf) ||
             !InstallDiskRecognition::examine(adf, release, *InstallMediaCatalog::shared()).installDisk);
        // A handler from another release is still used; the warning goes to the log and the flag
        // goes back to the caller with the handler.
        if (otherRelease)
            log(localized(
                "==> WARN: the FastFileSystem comes from %@, which is no install disk of AmigaOS %@: "
                "the release's own disks hold none",
                {name, OSInstallStaging::versionText(*release)}));
        return {std::move(bytes), name, otherRelease};
    }
    // Handlers that were found but too old are a different failure from finding none, and the user
    // needs a newer disk, not another folder layout.
    if (!tooOld.empty()) {
        std::string tried;
        for (const auto& line : tooOld)
            tried += (tried.empty() ? "" : ", ") + line;
        throw NativeBuildEngineError::toolMissing(
            localized("FastFileSystem 46 or later for DOS\\7 (%@)", {tried}));
    }
    throw NativeBuildEngineError::layoutError(localized(
        "FastFileSystem not found in any ADF under %@; cannot register DOS7", {adfDirectory.string()}));
}

} // namespace BuildKit::NativeBuildCore
