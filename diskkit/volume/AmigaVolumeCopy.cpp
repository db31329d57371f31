/*
 * Copies a directory tree from one Amiga volume to another, using only the AmigaVolumeOperations
 * interface. copyTree makes the target folder, turns on batching and starts a recursive walk that
 * hands one shared state down, so totals, skipped entries and progress add up over all levels.
 * What the target cannot hold is recorded and passed over, while other errors end the walk. Once
 * batching is on, the target is flushed and batching is switched off again on success and failure
 * alike.
 */
#include "diskkit/volume/AmigaVolumeCopy.hpp"

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"

namespace DiskKit {

namespace {

// The volumes and callbacks are borrowed from copyTree's arguments, so a state must not outlive
// that call.
struct CopyState {
    AmigaVolumeOperations& source;
    AmigaVolumeOperations& target;
    const AmigaVolumeCopy::ProgressCallback& progressCallback;
    const AmigaVolumeCopy::CancellationQuery& shouldCancel;
    AmigaVolumeCopy::Report report;
    AmigaVolumeCopy::Progress progress;
};

bool isUnsupported(const AmigaDiskError& error) {
    return error.kind() == AmigaDiskError::Kind::unsupportedOperation;
}

// The folder targetDir must already exist, because only the folders found below it are made here.
// The top call has level 0.
void copyDirectory(CopyState& state, const std::string& sourceDir, const std::string& targetDir, int level) {
    const auto entries = state.source.listEntries(sourceDir);
    for (const auto& entry : entries) {
        // Asked once before each entry, so a file is never cut off halfway. The exception is no
        // AmigaDiskError, so the handlers below do not take it for a skippable entry.
        if (state.shouldCancel && state.shouldCancel()) {
            throw AmigaVolumeCopyCancelled();
        }
        const std::string sourcePath = joinAmigaPath(sourceDir, entry.name);
        const std::string targetPath = joinAmigaPath(targetDir, entry.name);

        const auto limit = state.target.maxNameLength();
        // The limit counts Latin-1 bytes, so an accented letter counts once although UTF-8 needs
        // two bytes. With a limit of 30, a name of 31 is skipped. For a directory this leaves out
        // everything below it, under a single report line.
        if (static_cast<int64_t>(amigaLatin1Bytes(entry.name).size()) > limit) {
            state.report.skipped.push_back({sourcePath, "name longer than " + std::to_string(limit) +
                                                            " characters, the target's limit"});
            continue;
        }

        AmigaEntryMetadata metadata = entry.metadata();
        if (!state.target.storesComments() && !metadata.comment.empty()) {
            state.report.commentsDropped += 1;
            metadata.comment.clear();
        }

        if (entry.link == AmigaLinkKind::soft) {
            try {
                const std::string linkTarget = state.source.readSoftLink(sourcePath);
                state.target.createSoftLink(targetPath, linkTarget, metadata);
                state.report.softLinks += 1;
            } catch (const AmigaDiskError& error) {
                // Either volume may lack soft links, and both cases land here. Other disk errors
                // end the copy.
                if (!isUnsupported(error)) {
                    throw;
                }
                state.report.skipped.push_back({sourcePath, "soft link: " + error.payload().reason});
            }
            continue;
        }
        // Following such a link would copy the same folder again, or recurse if it leads to an
        // ancestor.
        if (entry.link == AmigaLinkKind::hardDirectory) {
            state.report.skipped.push_back({sourcePath, "link to a directory"});
            continue;
        }
        if (entry.isDirectory) {
            // A damaged or hostile source can hold a directory that leads back to one of its
            // ancestors; without a bound the copy would nest folders until the target or the
            // stack gives out.
            if (level + 1 > AmigaVolumeCopy::maxTreeDepth) {
                throw AmigaDiskError::readFailed(0, 0,
                                                 "directories nested deeper than " +
                                                     std::to_string(AmigaVolumeCopy::maxTreeDepth) + " at " +
                                                     sourcePath);
            }
            state.target.makeDirectory(targetPath);
            copyDirectory(state, sourcePath, targetPath, level + 1);
            // Applied after the contents are in, so that filling the folder cannot disturb the
            // metadata just set.
            state.target.setMetadata(targetPath, metadata);
            state.report.directories += 1;
            continue;
        }

        Bytes data;
        try {
            data = state.source.readFile(sourcePath);
        } catch (const AmigaDiskError& error) {
            // Only a hard link to a file may be skipped. The same error on an ordinary file ends
            // the copy, since its data would be lost.
            if (isUnsupported(error) && entry.link == AmigaLinkKind::hardFile) {
                state.report.skipped.push_back({sourcePath, error.payload().reason});
                continue;
            }
            throw;
        }
        state.progress.currentPath = sourcePath;
        state.target.writeFile(targetPath, data, metadata);
        const auto length = static_cast<int64_t>(data.size());
        state.report.files += 1;
        state.report.bytes += length;
        state.progress.filesDone += 1;
        state.progress.bytesDone += length;
        // Called after the write, so the counts already include the file named in currentPath.
        // Folders, links and skipped entries bring no call.
        if (state.progressCallback) {
            state.progressCallback(state.progress);
        }
    }
}

} // namespace

AmigaVolumeCopy::Report
AmigaVolumeCopy::copyTree(AmigaVolumeOperations& source, const std::string& sourcePath,
                          AmigaVolumeOperations& target, const std::string& targetPath,
                          const ProgressCallback& progress, const CancellationQuery& shouldCancel) {
    CopyState state{source, target, progress, shouldCancel, {}, {}};
    // An empty path is the volume root, which needs no creating. A failure here comes before
    // batching starts, so there is nothing to undo.
    if (!targetPath.empty()) {
        target.makeDirectory(targetPath);
    }
    target.setBatchingWrites(true);
    try {
        copyDirectory(state, sourcePath, targetPath, 0);
    } catch (...) {
        // Whatever was written stays and is made durable; the copy's own failure is what the
        // caller needs to see, not a secondary flush failure.
        try {
            target.flush();
        } catch (...) {
        }
        // Batching ends only after the flush has been tried, and a failed flush does not prevent
        // it.
        target.setBatchingWrites(false);
        throw;
    }
    try {
        // After a complete walk a flush failure is the result: the caller gets the exception and
        // no report.
        target.flush();
    } catch (...) {
        target.setBatchingWrites(false);
        throw;
    }
    target.setBatchingWrites(false);
    return state.report;
}

int64_t AmigaVolumeCopy::usedBytes(AmigaVolumeOperations& volume) {
    const auto info = volume.volumeInfo();
    const int64_t used = info.totalBytes - info.freeBytes;
    return used > 0 ? used : 0;
}

} // namespace DiskKit
