#include "Orvane/core/desktop/AmigaExtractService.hpp"

#include <cerrno>
#include <map>
#include <sys/stat.h>
#include <system_error>

#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/HostNames.hpp"
#include "diskkit/formats/ShownText.hpp"

namespace fs = std::filesystem;

namespace Orvane {

namespace {

std::string lowercased(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string extensionOf(const fs::path& file) {
    const std::string extension = file.filename().extension().string();
    return extension.empty() ? std::string() : extension.substr(1);
}

// The kit's host name (control characters replaced, too long a name shortened), with ":" as "_"
// as well, which file managers of other systems refuse.
std::string hostNameFor(const std::string& amigaName) {
    std::string name = amigaName;
    for (auto& c : name) {
        if (c == ':')
            c = '_';
    }
    return DiskKit::hostSafeName(name);
}

std::string describe(const std::exception& error) {
    // The filesystem layer's texts carry a "filesystem error: " prefix users need not read.
    std::string text = error.what();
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

AmigaExtractService::ExtractError AmigaExtractService::ExtractError::nameClash(const std::string& amigaPath,
                                                                               const std::string& earlierName,
                                                                               const std::string& hostName) {
    return ExtractError("“" + amigaPath + "” and “" + earlierName + "” would both be written as “" +
                        hostName + "”");
}

AmigaExtractService::ExtractError
AmigaExtractService::ExtractError::invalidName(const std::string& amigaPath) {
    return ExtractError("The entry “" + amigaPath + "” has a name that cannot be read");
}

fs::path AmigaExtractService::createDestinationFolder(const fs::path& file) {
    const fs::path parent = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    const std::string base = file.filename().stem().string();
    for (int64_t counter = 1;; ++counter) {
        const fs::path candidate =
            counter == 1 ? parent / base : parent / (base + " " + std::to_string(counter));
        if (::mkdir(candidate.c_str(), 0777) == 0)
            return candidate;
        if (errno != EEXIST)
            throw fs::filesystem_error("Cannot create the folder", candidate,
                                       std::error_code(errno, std::generic_category()));
    }
}

void AmigaExtractService::copyTree(DiskKit::AmigaVolumeOperations& volume, const std::string& path,
                                   const fs::path& to, std::vector<DiskKit::HostRename>* renamed) {
    std::map<std::string, std::string> placed; // host name -> Amiga name that took it
    for (const auto& entry : volume.listEntries(path)) {
        // "." and ".." are plain names on AmigaDOS, whose parent is "/": hostNameFor gives them
        // a name the host can hold and the rename is reported like any other.
        const std::string amigaPath = path.empty() ? entry.name : path + "/" + entry.name;
        // The volume is read by "/"-separated paths, so a name holding "/" cannot be reached.
        if (entry.name.empty() || entry.name.find('/') != std::string::npos)
            throw ExtractError::invalidName(amigaPath);
        const std::string hostName = hostNameFor(entry.name);
        const auto [earlier, fresh] = placed.emplace(hostName, entry.name);
        if (!fresh)
            throw ExtractError::nameClash(
                amigaPath, path.empty() ? earlier->second : path + "/" + earlier->second, hostName);
        if (renamed && hostName != entry.name)
            renamed->push_back({amigaPath, hostName});
        const fs::path hostURL = to / hostName;
        if (entry.isDirectory) {
            fs::create_directories(hostURL);
            copyTree(volume, amigaPath, hostURL, renamed);
        } else {
            volume.extractToHost(amigaPath, hostURL);
        }
    }
}

fs::path AmigaExtractService::extract(const fs::path& file, std::vector<DiskKit::HostRename>* renamed,
                                      std::vector<std::string>* leftOut,
                                      std::vector<DiskKit::HostRename>* folded) {
    const std::string extension = extensionOf(file);
    const std::string kind = lowercased(extension);
    if (kind != "lha" && kind != "lzh" && kind != "adf")
        throw ExtractError::unsupported(extension);

    const fs::path destination = createDestinationFolder(file);
    std::vector<DiskKit::HostRename> given;
    size_t foldedCount = 0; // the first of `given`
    std::vector<std::string> missing;
    try {
        if (kind == "adf") {
            auto volume = DiskKit::FFSFileSystem::openADF(file, true);
            copyTree(*volume, "", destination, &given);
        } else {
            const DiskKit::LHAArchive archive(file);
            given = archive.extract(destination);
            foldedCount = archive.folded().size();
            for (const auto& name : archive.leftOut())
                missing.push_back(name + ": its name is no place inside the folder");
        }
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(destination, ignored);
        throw;
    }
    if (folded) {
        folded->insert(folded->end(), given.begin(), given.begin() + std::ptrdiff_t(foldedCount));
        given.erase(given.begin(), given.begin() + std::ptrdiff_t(foldedCount));
    }
    if (renamed)
        renamed->insert(renamed->end(), given.begin(), given.end());
    if (leftOut)
        leftOut->insert(leftOut->end(), missing.begin(), missing.end());
    return destination;
}

AmigaExtractService::Outcome AmigaExtractService::extractAll(const std::vector<fs::path>& files) {
    Outcome outcome;
    for (const auto& file : files) {
        try {
            std::vector<DiskKit::HostRename> renamed, folded;
            std::vector<std::string> leftOut;
            outcome.extracted.push_back(extract(file, &renamed, &leftOut, &folded));
            for (const auto& rename : folded)
                outcome.renamed.push_back(file.filename().string() + ": renamed " + rename.sourcePath +
                                          ": its path leads outside the folder; " +
                                          DiskKit::describeHostRename(rename));
            outcome.folded += folded.size();
            for (const auto& rename : renamed)
                outcome.renamed.push_back(file.filename().string() + ": renamed " + rename.sourcePath + ": " +
                                          DiskKit::describeHostRename(rename));
            for (const auto& entry : leftOut)
                outcome.leftOut.push_back(file.filename().string() + ": left out " + entry);
        } catch (const std::exception& error) {
            outcome.failures.push_back(file.filename().string() + ": " + describe(error));
        }
    }
    return outcome;
}

AmigaExtractService::Presentation AmigaExtractService::presentation(const Outcome& outcome,
                                                                    const std::vector<fs::path>& inputs) {
    Presentation shown;
    shown.revealFolders = outcome.extracted;
    if (outcome.failures.empty() && outcome.leftOut.empty() && outcome.renamed.empty())
        return shown;
    shown.showAlert = true;
    shown.isWarning = !outcome.failures.empty() || !outcome.leftOut.empty();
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
    if (lines.size() <= alertTextMaxLines) {
        shown.alertText = joined(lines.size());
        return shown;
    }
    shown.alertText = joined(alertTextMaxLines - 1) + "\n…and " +
                      std::to_string(lines.size() - (alertTextMaxLines - 1)) + " more (see the details)";
    shown.alertDetails = joined(lines.size());
    return shown;
}

} // namespace Orvane
