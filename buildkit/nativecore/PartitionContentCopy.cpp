/*
 * Copies the contents of one partition of a source image into a partition of the image being
 * built, file by file between two opened volumes. The source path is checked before either image
 * is opened. AmigaVolumeCopy then does the copying, calling back for progress and cancellation,
 * and its report becomes the closing log lines.
 */
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/volume/AmigaVolumeCopy.hpp"

namespace BuildKit::NativeBuildCore {

using namespace DiskKit;
namespace fs = std::filesystem;

void copyPartitionContent(const PartitionContentMapping& mapping, const fs::path& imageURL,
                          const BuildLog& log, const std::function<bool()>& shouldCancel,
                          const std::function<std::chrono::steady_clock::time_point()>& now) {
    // A mapping without a source partition has nothing to copy here, so it returns before hostPath
    // is looked at.
    if (!mapping.sourcePartitionName)
        return;
    const fs::path source(mapping.hostPath);
    std::error_code ec;
    // With the error_code overload a path that cannot be examined gives false instead of throwing,
    // so it ends in the same localised line as a missing file.
    if (!fs::is_regular_file(source, ec))
        throw NativeBuildEngineError::layoutError(
            localized("source image missing for %@: %@", {mapping.partitionName, mapping.hostPath}));
    // Without this check the same file would be opened below as source and target at once.
    if (isSameFile(source, imageURL))
        throw NativeBuildEngineError::layoutError(
            localized("%@ cannot be copied from the image being built", {mapping.partitionName}));

    log(localized("==> [native-engine] Copying %@ of %@ -> %@",
                  {*mapping.sourcePartitionName, source.filename().string(), mapping.partitionName}));
    auto sourceDevice = BlockDevice::open(source, 512, true);
    auto sourceVolume =
        openAmigaVolume(sourceDevice, *mapping.sourcePartitionName, mapping.sourceSliceLBA, true);
    // sourceSliceLBA belongs to the source alone; the target is looked up by its partition name.
    auto targetDevice = BlockDevice::open(imageURL, 512, false);
    auto targetVolume = openAmigaVolume(targetDevice, mapping.partitionName, std::nullopt, false);

    // An empty now falls back to the steady clock; a caller that passes its own controls when
    // progress lines are due.
    const auto clock = now ? now : [] { return std::chrono::steady_clock::now(); };
    auto lastLine = clock();
    const auto progress = [&](const AmigaVolumeCopy::Progress& p) {
        const auto current = clock();
        // Lines are at least two seconds apart, counted from the start: calls at 0.5, 1.9 and 2.1
        // seconds give one line, at 2.1, and the next comes no sooner than 4.1. A shorter copy
        // logs no progress.
        if (current - lastLine < std::chrono::seconds(2))
            return;
        lastLine = current;
        log("    " + localizedCount(p.filesDone, "file") + ", " + std::to_string(p.bytesDone / 1048576) +
            " MiB");
    };
    const auto report =
        AmigaVolumeCopy::copyTree(*sourceVolume, "", *targetVolume, "", progress, shouldCancel);

    log("+ [VadozIrezEve] " + localizedCount(report.files, "file") + ", " +
        std::to_string(report.directories) + " dirs, " + std::to_string(report.bytes / 1048576) +
        " MiB \u2192 " + mapping.partitionName);
    if (report.softLinks > 0)
        log(localized("    soft links kept: %lld", {static_cast<long long>(report.softLinks)}));
    // Entries left out are warnings, not errors: the function still returns normally, and each is
    // named with its reason.
    for (const auto& skipped : report.skipped)
        log(localized("WARN: %@:%@ not copied (%@)", {mapping.partitionName, skipped.path, skipped.reason}));
    if (report.commentsDropped >= 1)
        log(localized("    note: %lld file comments not kept \u2014 long-filename FFS has no comment field",
                      {static_cast<long long>(report.commentsDropped)}));
}

} // namespace BuildKit::NativeBuildCore
