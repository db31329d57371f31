/*
 * Writes changed details of an entry: protection bits and comment in applyInfo(), an icon's tool
 * types, default tool and stack in saveToolTypes(). Both refuse when canModify() does, and report
 * to the given completion without setting the pane busy. An icon is copied to a temporary folder,
 * patched there and copied back, by a background worker for a host folder and in the session's
 * work for a volume. A successful edit ends with a reload.
 */
#include <thread>

#include "Orvane/core/browser/BackgroundWork.hpp"
#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"
#include "Orvane/core/browser/HostItems.hpp"
#include "Orvane/core/browser/PlainName.hpp"
#include "Orvane/core/desktop/PrivateTemporaryFolder.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "diskkit/formats/TextEncoding.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using DiskKit::joinAmigaPath;

namespace {

// "tooltypes.txt": each tool type and a line feed. A character ISO Latin-1 cannot hold (what the
// icon stores) fails the edit before the icon is touched. The text is UTF-8, as the icon patcher
// reads it first: Latin-1 bytes of "Ã©" would read back as "é".
DiskKit::Bytes toolTypesText(const std::vector<std::string>& toolTypes) {
    // {"A=1", "B"} becomes "A=1\nB\n"; an empty list gives an empty text.
    DiskKit::Bytes out;
    for (const std::string& toolType : toolTypes) {
        if (!DiskKit::fitsLatin1(toolType))
            throw std::invalid_argument("the tool type “" + toolType +
                                        "” holds characters an Amiga icon cannot store");
        out.insert(out.end(), toolType.begin(), toolType.end());
        out.push_back('\n');
    }
    return out;
}

// Patches the copy of the icon; runs where the copy is (a session's queue or a worker).
void patchIcon(const fs::path& icon, const fs::path& text, const std::vector<std::string>& toolTypes,
               const std::optional<std::string>& defaultTool, std::optional<uint32_t> stack) {
    // The text file must exist before importToolTypes() reads it. An absent stack leaves the
    // icon's value alone, whereas an absent default tool is still handed on to setDefaultTool().
    DiskKit::writeHostFile(text, toolTypesText(toolTypes));
    DiskKit::IconPatcher::importToolTypes(icon.string(), text.string());
    DiskKit::IconPatcher::setDefaultTool(icon.string(), defaultTool);
    if (stack)
        DiskKit::IconPatcher::patchStack(icon.string(), *stack);
}

} // namespace

// An absent protection or comment is left as it is; with both absent the entry is only listed
// again. On a failure done gets the error and no reload follows.
void DiskBrowserPaneModel::applyInfo(const BrowserEntry& entry, std::optional<uint32_t> protection,
                                     std::optional<std::string> comment, Completion done) {
    if (!canModify())
        return done(std::make_exception_ptr(BrowserError::readOnly()));
    const auto session = currentSession();
    if (!session || levels_.empty() || !levels_.back().partitionID)
        return done(std::make_exception_ptr(BrowserError::notMounted()));
    const std::string partition = *levels_.back().partitionID;
    const std::string path = joinAmigaPath(currentDirectory(), entry.name);
    QPointer<DiskBrowserPaneModel> pane(this);
    session->call(
        this,
        [partition, path, protection, comment](SourceSession& s) {
            // Protection first and flushed: a comment that then fails leaves the bits written.
            if (protection) {
                auto backend = s.backend(partition);
                backend->setProtection(path, *protection);
                backend->flush();
            }
            if (comment) {
                auto backend = s.backend(partition);
                backend->setComment(path, *comment);
                backend->flush();
            }
        },
        [pane, done](Outcome<void> applied) {
            if (!applied.ok())
                return done(applied.error());
            pane->reload(done);
        });
}

void DiskBrowserPaneModel::saveToolTypes(const std::string& infoName,
                                         const std::vector<std::string>& toolTypes,
                                         const std::optional<std::string>& defaultTool,
                                         std::optional<uint32_t> stack, Completion done) {
    if (!canModify())
        return done(std::make_exception_ptr(BrowserError::readOnly()));
    // Shared because finished captures it: the work itself carries only paths, so without that
    // hold the folder object would end when this method returns, before the copy is used.
    std::shared_ptr<ScopedTemporaryFolder> folder;
    try {
        // Checked before the name becomes part of a host path in the temporary folder.
        requirePlainName(infoName);
        folder = std::make_shared<ScopedTemporaryFolder>("icon-edit-");
    } catch (...) {
        return done(std::current_exception());
    }
    const fs::path copy = folder->path() / infoName;
    const fs::path text = folder->path() / "tooltypes.txt";
    QPointer<DiskBrowserPaneModel> pane(this);
    // The place of the icon is taken now: a pane that navigates meanwhile gets its icon back in
    // the drawer it came from.
    auto finished = [pane, folder, done](std::exception_ptr error) {
        // If the pane is gone the icon is saved all the same; only the signal and the reload are
        // left out.
        if (error || !pane)
            return done(error);
        emit pane->iconsChanged();
        pane->reload(done);
    };
    if (const auto host = currentHostFolderURL()) {
        fs::path stored;
        try {
            // Resolved here and not in the worker, which has no access to the pane and its current
            // directory.
            stored = hostPathBelow(*host, joinAmigaPath(currentDirectory(), infoName), true);
        } catch (...) {
            return done(std::current_exception());
        }
        BackgroundWork::start([stored, copy, text, toolTypes, defaultTool, stack, finished] {
            std::exception_ptr error;
            try {
                // Copying back comes last, so a failed patch leaves the stored icon untouched.
                copyHostItem(stored, copy);
                patchIcon(copy, text, toolTypes, defaultTool, stack);
                copyHostItem(copy, stored);
            } catch (...) {
                error = std::current_exception();
            }
            // finished emits a signal and reloads the pane, so it is handed to the main thread
            // instead of running in the worker.
            onMainThread([finished, error] { finished(error); });
        });
        return;
    }
    const auto session = currentSession();
    if (!session || levels_.empty() || !levels_.back().partitionID)
        return done(std::make_exception_ptr(BrowserError::notMounted()));
    const std::string partition = *levels_.back().partitionID;
    const std::string path = joinAmigaPath(currentDirectory(), infoName);
    session->call(
        this,
        [partition, path, copy, text, toolTypes, defaultTool, stack](SourceSession& s) {
            // The same three steps as for a host folder, with the backend as source and target;
            // the flush follows the copy back.
            auto backend = s.backend(partition);
            backend->extractToHost(path, copy);
            patchIcon(copy, text, toolTypes, defaultTool, stack);
            backend->copyFromHost(copy, path);
            backend->flush();
        },
        [finished](Outcome<void> saved) { finished(saved.error()); });
}

} // namespace Orvane
