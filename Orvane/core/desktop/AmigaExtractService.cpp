/*
 * Unpacks archives and floppy images into new folders and turns the results into text for the
 * user. extractAll runs extract on each file, which makes the folder, fills it through the LHA
 * reader or copyTree, and hands back notes on entries that were renamed or left out. Those notes
 * become lines in an Outcome, prefixed with the file's name, and presentation condenses the
 * Outcome into one alert. A file that throws becomes a failure line, and the loop goes on.
 */
#include "Orvane/core/desktop/AmigaExtractService.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/HostNames.hpp"
#include "diskkit/formats/ShownText.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace fs = std::filesystem;

namespace Orvane {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowercased(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// "disk.ADF" gives "ADF". A file named just ".adf" gives "", since a leading dot does not start an
// extension in std::filesystem.
std::string extensionOf(const fs::path& file) {
    const std::string extension = file.filename().extension().string();
    return extension.empty() ? std::string() : extension.substr(1);
}

// The filesystem layer's texts carry a "filesystem error: " prefix users need not read.
std::string describe(std::string text) {
    constexpr std::string_view prefix = "filesystem error: ";
    if (text.starts_with(prefix))
        text.erase(0, prefix.size());
    return text;
}

} // namespace

AmigaExtractService::ExtractError
AmigaExtractService::ExtractError::unsupported(const std::string& extension) {
    return ExtractError("Unsupported archive type: ." + extension);
}

fs::path AmigaExtractService::createDestinationFolder(const fs::path& file) {
    // A bare file name has an empty parent; "." stands for the current folder.
    const fs::path parent = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    const std::string base = file.filename().stem().string();
    // For game.lha the candidates are "game", "game 2", "game 3" and so on.
    for (int64_t counter = 1;; ++counter) {
        const fs::path candidate =
            counter == 1 ? parent / base : parent / (base + " " + std::to_string(counter));
        // mkdir creates the folder or fails in one step, so there is no gap between checking a
        // name and taking it.
        if (::mkdir(candidate.c_str(), 0777) == 0)
            return candidate;
        // Only a taken name is worth another try. Another error, such as a read-only parent, would
        // come back for each candidate and the loop would not end.
        if (errno != EEXIST)
            throw fs::filesystem_error("Cannot create the folder", candidate,
                                       std::error_code(errno, std::generic_category()));
    }
}

void AmigaExtractService::copyTree(DiskKit::AmigaVolumeOperations& volume, const std::string& path,
                                   const fs::path& to, EntryNotes* notes) {
    // An incomplete extraction still leaves the other entries in place, so it becomes notes here
    // rather than an error. Other exceptions pass through, and extract then removes the folder.
    try {
        volume.extractToHost(path, to);
    } catch (const DiskKit::HostExtractionIncomplete& incomplete) {
        if (!notes)
            return;
        for (const auto& skipped : incomplete.skipped())
            notes->leftOut.push_back("left out " + skipped.hostPath + ": " + describe(skipped.reason));
        for (const auto& link : incomplete.links())
            notes->leftOut.push_back(DiskKit::describeLinkNotMade(link));
        for (const auto& path : incomplete.crossLinked())
            notes->leftOut.push_back(DiskKit::describeCrossLinked(path));
        for (const auto& rename : incomplete.hostNames())
            notes->renamed.push_back(rename);
    }
}

fs::path AmigaExtractService::extract(const fs::path& file, EntryNotes* notes) {
    const std::string extension = extensionOf(file);
    const std::string kind = lowercased(extension);
    // Checked before the folder is made, so an unsupported file leaves nothing behind.
    if (kind != "lha" && kind != "lzh" && kind != "adf")
        throw ExtractError::unsupported(extension);

    const fs::path destination = createDestinationFolder(file);
    // Collected locally and handed over only on success, so the caller's notes stay as they were
    // when unpacking throws.
    EntryNotes found;
    try {
        if (kind == "adf") {
            auto volume = DiskKit::FFSFileSystem::openADF(file, true);
            copyTree(*volume, "", destination, &found);
        } else {
            const DiskKit::LHAArchive archive(file);
            found.renamed = archive.extract(destination);
            // The folded members come first among those written elsewhere.
            const auto foldedEnd = found.renamed.begin() + std::ptrdiff_t(archive.folded().size());
            // With five renames of which two are folded, the first two are copied to `folded` and
            // then erased, leaving three in `renamed`. The copy has to come first, because erasing
            // invalidates the iterators.
            found.folded.assign(found.renamed.begin(), foldedEnd);
            found.renamed.erase(found.renamed.begin(), foldedEnd);
            for (const auto& name : archive.leftOut())
                found.leftOut.push_back("left out " + name + ": its name is no place inside the folder");
        }
    } catch (...) {
        // The error code overload keeps a failed removal from throwing in place of the exception
        // that is being passed on.
        std::error_code ignored;
        fs::remove_all(destination, ignored);
        throw;
    }
    if (notes)
        *notes = std::move(found);
    return destination;
}

AmigaExtractService::Outcome AmigaExtractService::extractAll(const std::vector<fs::path>& files) {
    Outcome outcome;
    for (const auto& file : files) {
        try {
            EntryNotes notes;
            // Comes before any line is added, so a file whose unpacking fails adds neither a
            // folder nor renames, only its failure line.
            outcome.extracted.push_back(extract(file, &notes));
            const std::string name = file.filename().string();
            for (const auto& rename : notes.folded)
                outcome.renamed.push_back(name + ": renamed " + rename.sourcePath +
                                          ": its path leads outside the folder; " +
                                          DiskKit::describeHostRename(rename));
            // Folded entries are also lines in `renamed`; presentation compares the two counts to
            // choose its wording.
            outcome.folded += notes.folded.size();
            for (const auto& rename : notes.renamed)
                outcome.renamed.push_back(name + ": renamed " + rename.sourcePath + ": " +
                                          DiskKit::describeHostRename(rename));
            for (const auto& line : notes.leftOut)
                outcome.leftOut.push_back(name + ": " + line);
        } catch (const std::exception& error) {
            outcome.failures.push_back(file.filename().string() + ": " + describe(error.what()));
        }
    }
    return outcome;
}

AmigaExtractService::Presentation AmigaExtractService::presentation(const Outcome& outcome,
                                                                    const std::vector<fs::path>& inputs) {
    Presentation shown;
    // Set before the early return, so folders that were made are revealed with or without an
    // alert.
    shown.revealFolders = outcome.extracted;
    if (outcome.failures.empty() && outcome.leftOut.empty() && outcome.renamed.empty())
        return shown;
    shown.showAlert = true;
    shown.isWarning = !outcome.failures.empty() || !outcome.leftOut.empty();
    // The message names the gravest result: failures come before entries left out, and those
    // before renames. One entry left out and three renamed, with no failure, gives "An entry
    // couldn’t be extracted"; the renames still appear in the text.
    if (outcome.failures.empty() && !outcome.leftOut.empty()) {
        shown.alertMessage = outcome.leftOut.size() == 1 ? "An entry couldn’t be extracted"
                                                         : "Some entries couldn’t be extracted";
    } else if (outcome.failures.empty()) {
        // Everything is there; the user only has to know where to look for what was renamed.
        if (outcome.folded == 0)
            shown.alertMessage =
                outcome.renamed.size() == 1
                    ? "An entry was extracted under another name, as this computer cannot hold its own"
                    : "Some entries were extracted under other names, as this computer cannot hold their own";
        else if (outcome.folded == outcome.renamed.size())
            shown.alertMessage =
                outcome.folded == 1
                    ? "An entry was extracted inside the folder, as its path leads outside it"
                    : "Some entries were extracted inside the folder, as their paths lead outside it";
        else
            shown.alertMessage = "Some entries were extracted under other names or paths; each line says why";
    } else if (outcome.failures.size() >= inputs.size()) {
        // Reached when no input succeeded: one failure of one input gives "archive", three of
        // three "archives". One failure of three takes the branch below.
        shown.alertMessage = "Couldn’t extract the archive";
        if (outcome.failures.size() > 1)
            shown.alertMessage += "s";
    } else {
        shown.alertMessage = "Some archives couldn’t be extracted";
    }
    std::vector<std::string> lines;
    for (const auto& failure : outcome.failures)
        lines.push_back(DiskKit::shownLine(failure));
    for (const auto& entry : outcome.leftOut)
        lines.push_back(DiskKit::shownLine(entry));
    for (const auto& rename : outcome.renamed)
        lines.push_back(DiskKit::shownLine(rename));
    const auto joined = [&lines](size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += (i > 0 ? "\n" : "") + lines[i];
        return text;
    };
    // Exactly twelve lines still fit, and the details stay empty.
    if (lines.size() <= alertTextMaxLines) {
        shown.alertText = joined(lines.size());
        return shown;
    }
    // The closing line takes one of the twelve places. Of 15 lines, 11 are shown, followed by
    // "…and 4 more", so the text has 12 lines in all.
    shown.alertText = joined(alertTextMaxLines - 1) + "\n…and " +
                      std::to_string(lines.size() - (alertTextMaxLines - 1)) + " more (see the details)";
    shown.alertDetails = joined(lines.size());
    return shown;
}

} // namespace Orvane
