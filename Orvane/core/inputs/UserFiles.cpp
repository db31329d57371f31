/*
 * Creates the folders in which a user leaves install media and ROMs, and searches them for what
 * one AmigaOS release can use. prepareUserFilesFolders lays out the tree, while scan reads it.
 * scan asks versionFolder for the one folder to search, which in turn picks from the names
 * userFilesFolderCandidates lists. The Install and Kickstarts folders are searched afterwards and
 * are shared by the releases. Findings go into optional paths, with a log line for each, and
 * whatever is not found simply stays unset.
 */
#include "Orvane/core/inputs/UserFiles.hpp"

#include <fcntl.h>

#include <algorithm>

#include "Orvane/core/inputs/BuildInputFiles.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/model/Localization.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace OrvaneCore {

namespace fs = std::filesystem;
using BuildKit::AmigaOSVersion;
using BuildKit::localized;

namespace {

// name is relative to the root and noteName is the file created inside that folder with note as
// its text.
struct PreparedFolder {
    const char* name;
    const char* noteName;
    const char* note;
};

// The folder names have to agree with those in userFilesFolderCandidates and with the "Install"
// and "Kickstarts" that scan looks up. The folders for single 3.2.x point releases, such as
// AOS321, are not created here; the AOS32 note tells the user how to add them. A changed text
// reaches only folders made from then on.
const PreparedFolder preparedFolders[] = {
    {"AOS31", "Place AmigaOS 3.1 files here.txt",
     "AmigaOS 3.1 \u2014 UserFiles Folder\n"
     "===============================\n"
     "\n"
     "Place your AmigaOS 3.1 install files in this folder.\n"
     "When the \"Use UserFiles\" toggle is enabled, Orvane will\n"
     "automatically discover and use these files instead of requiring\n"
     "manual file picking.\n"
     "\n"
     "Expected files:\n"
     "  - Kickstart ROM (.rom or .bin)\n"
     "  - Workbench ADF disk images (.adf)\n"
     "\n"
     "Notes:\n"
     "  - File names are not case-sensitive for extension matching.\n"
     "  - You can safely delete this text file \u2014 it will not be recreated."},
    {"AOS3141", "Place AmigaOS 3.1.4 files here.txt",
     "AmigaOS 3.1.4 \u2014 UserFiles Folder\n"
     "=================================\n"
     "\n"
     "Place your AmigaOS 3.1.4 install files in this folder.\n"
     "\n"
     "Expected files:\n"
     "  - Kickstart ROM (.rom or .bin)\n"
     "  - Workbench ADF disk images (.adf)\n"
     "\n"
     "Notes:\n"
     "  - File names are not case-sensitive for extension matching.\n"
     "  - You can safely delete this text file \u2014 it will not be recreated."},
    {"AOS32", "Place AmigaOS 3.2 files here.txt",
     "AmigaOS 3.2.x \u2014 UserFiles Folder\n"
     "=================================\n"
     "\n"
     "Place your AmigaOS 3.2 (or 3.2.1, 3.2.2, 3.2.2.1, 3.2.3) install\n"
     "files in this folder.\n"
     "\n"
     "Option A \u2014 CD ISO image (.iso)  [RECOMMENDED]\n"
     "Option B \u2014 Loose ADF disk images (.adf)\n"
     "\n"
     "Also required: Kickstart ROM (.rom or .bin)\n"
     "\n"
     "Keeping several 3.2.x releases side by side (optional):\n"
     "  If you own more than one 3.2.x point release and want to keep them\n"
     "  separate, create a per-version folder next to this one and put that\n"
     "  release's files there. Orvane checks the version folder first\n"
     "  and falls back to this shared AOS32 folder:\n"
     "    - 3.2.1  \u2192 AOS321\n"
     "    - 3.2.2  \u2192 AOS322\n"
     "    - 3.2.2.1 \u2192 AOS3221\n"
     "    - 3.2.3  \u2192 AOS323\n"
     "  If you only have one set, just use this AOS32 folder.\n"
     "\n"
     "Notes:\n"
     "  - If both an ISO and loose ADFs are present, the ADF folder takes priority.\n"
     "  - You can safely delete this text file \u2014 it will not be recreated."},
    {"AOS39", "Place AmigaOS 3.9 files here.txt",
     "AmigaOS 3.9 \u2014 UserFiles Folder\n"
     "===============================\n"
     "\n"
     "Place your AmigaOS 3.9 install files in this folder.\n"
     "\n"
     "Expected files:\n"
     "  - Kickstart ROM (.rom or .bin)\n"
     "  - AmigaOS 3.9 CD ISO image (.iso)\n"
     "  - Boing Bag updates (.lha) \u2014 optional\n"
     "\n"
     "Notes:\n"
     "  - ADF files are NOT used for OS 3.9 (it is ISO-only).\n"
     "  - You can safely delete this text file \u2014 it will not be recreated."},
    {"Install", "Place optional extras here.txt",
     "Install \u2014 Optional Extras Folder\n"
     "=================================\n"
     "\n"
     "Place optional commercial or third-party archives in this folder.\n"
     "\n"
     "Supported files:\n"
     "  - Picasso96 iComp archive (.lha, filename contains \"picasso96\")\n"
     "  - Roadshow TCP/IP stack (.lha, filename contains \"roadshow\")\n"
     "  - IBrowse registration key (.key or filename contains \"ibrowse\")\n"
     "  - GoVD registration key (filename contains \"govd\")\n"
     "\n"
     "Notes:\n"
     "  - Only the first matching file of each type is used.\n"
     "  - You can safely delete this text file \u2014 it will not be recreated."},
    {"Kickstarts", "Place WHDLoad Kickstart ROMs here.txt",
     "Kickstarts \u2014 WHDLoad Extra ROMs Folder\n"
     "=======================================\n"
     "\n"
     "Place your extra Kickstart ROM files for WHDLoad game compatibility\n"
     "in this folder.\n"
     "\n"
     "Commonly needed: kick34005.A500, kick37175.A500, kick40063.A600,\n"
     "kick40068.A1200, kick40068.A4000\n"
     "\n"
     "Notes:\n"
     "  - The folder is only used when WHDLoad is selected in Aminet packages.\n"
     "  - You can safely delete this text file \u2014 it will not be recreated."},
};

// Every entry, hidden ones included, in byte order of the names.
struct Listed {
    // The lower-cased name and extension are kept beside the entry so that matching ignores case,
    // while log lines still show the name as the user wrote it.
    FolderEntry entry;
    std::string lowerName;
    std::string extension;
};

// The order of this list decides which file scan takes when several match, so a change of sorting
// would change its choices.
std::vector<Listed> listAll(const fs::path& folder) {
    std::vector<Listed> out;
    for (auto& e : listFolder(folder, false)) {
        Listed l{e, lowerCased(e.name), lowerExtension(e.name)};
        out.push_back(std::move(l));
    }
    return out;
}

// A note in a folder just made: there is nothing to replace and nothing of the user's to keep,
// so it is written in place, never over a file that appeared meanwhile, and not flushed (two
// flushes a note made a first start wait for the disk a dozen times). One that fails part-way
// is removed rather than left half-written.
void writeNewNote(const fs::path& path, const std::string& text) {
    const int fd =
        DiskKit::HostIO::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // A note is only a help text, so failing to create it is passed over in silence and the folder
    // remains usable without it.
    if (fd < 0)
        return;
    const DiskKit::ByteView bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (DiskKit::writeAndCloseHostFile(fd, bytes) != 0) {
        // The overload taking an error code is used so that a failed removal does not throw out of
        // prepareUserFilesFolders.
        std::error_code ignored;
        fs::remove(path, ignored);
    }
}

// Compares case exactly; callers pass a lowerName and a lower-case word.
bool contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

} // namespace

// The order is the order of preference in versionFolder, whose last resort is the front entry. An
// unknown release gives an empty list, which versionFolder turns into no folder at all.
std::vector<std::string> userFilesFolderCandidates(AmigaOSVersion version) {
    switch (version) {
    case AmigaOSVersion::v31:
        return {"AOS31"};
    case AmigaOSVersion::v314:
        return {"AOS3141"};
    case AmigaOSVersion::v32:
        return {"AOS32"};
    case AmigaOSVersion::v321:
        return {"AOS321", "AOS32"};
    case AmigaOSVersion::v322:
        return {"AOS322", "AOS32"};
    case AmigaOSVersion::v3221:
        return {"AOS3221", "AOS32"};
    case AmigaOSVersion::v323:
        return {"AOS323", "AOS32"};
    case AmigaOSVersion::v39:
        return {"AOS39"};
    case AmigaOSVersion::unknown:
        break;
    }
    return {};
}

fs::path userFilesRoot() {
    return BuildKit::orvaneDataDirectory() / "Assets" / "UserFiles";
}

void prepareUserFilesFolders(const fs::path& root) {
    for (const auto& folder : preparedFolders) {
        const fs::path path = root / folder.name;
        std::error_code ec;
        // True only when this call created the last directory of the path, and missing parents,
        // the root included, are created along the way. An error is held in ec, so one folder that
        // fails does not keep the others from being made.
        const bool made = fs::create_directories(path, ec);
        // A folder that was already there keeps whatever the user left in it, or removed from it.
        if (made && !ec)
            writeNewNote(path / folder.noteName, folder.note);
    }
}

// Looks through the candidates twice, first for media and then for mere existence. For 3.2.1, an
// AOS321 holding just a ROM loses to an AOS32 holding ADFs, and scan then takes the ROM from AOS32
// as well, since it searches a single folder. If neither holds media, an existing AOS321 wins.
std::optional<fs::path> DiscoveredUserFiles::versionFolder(const fs::path& root, AmigaOSVersion version) {
    const auto candidates = userFilesFolderCandidates(version);
    if (candidates.empty())
        return std::nullopt;
    for (const auto& name : candidates) {
        if (!pathExists(root / name))
            continue;
        for (const auto& l : listAll(root / name))
            if (l.extension == "adf" || l.extension == "iso")
                return root / name;
    }
    for (const auto& name : candidates)
        if (pathExists(root / name))
            return root / name;
    // Nothing exists yet, so the path returned may not be there; scan tests it again before
    // listing it.
    return root / candidates.front();
}

// Works through the release's folder, then Install, then Kickstarts, adding log lines in that
// order. Files other than ROM candidates are judged by name alone.
DiscoveredUserFiles DiscoveredUserFiles::scan(const fs::path& root, AmigaOSVersion version,
                                              const KnownROMTable& roms) {
    DiscoveredUserFiles found;
    // An alias into the result, so lines added through it are returned with found.
    auto& log = found.logMessages;
    const auto folder = versionFolder(root, version);
    // Ends the whole scan, so for a release without a folder the Install and Kickstarts folders
    // are not searched either.
    if (!folder) {
        log.push_back(localized("\u26A0\uFE0F UserFiles: no folder mapping for version %@",
                                {BuildKit::rawString(version)}));
        return found;
    }
    log.push_back(localized("UserFiles: scanning %@", {folder->string()}));

    if (pathExists(*folder)) {
        const auto listing = listAll(*folder);
        // AmigaOS 3.9 is installed from its ISO only, so ADFs lying in its folder are not offered.
        if (version != AmigaOSVersion::v39) {
            const auto adfs = std::count_if(listing.begin(), listing.end(),
                                            [](const Listed& l) { return l.extension == "adf"; });
            if (adfs > 0) {
                // Records the folder, not the single disk images; the count serves the log line.
                found.adfFolderURL = *folder;
                log.push_back(localized("UserFiles: ADF folder \u2192 %@/ (%lld ADFs)",
                                        {displayName(*folder), (long long)adfs}));
            }
        }
        // The first ISO in name order is taken, even when ADFs were found above, so both fields
        // can be set at once.
        for (const auto& l : listing)
            if (l.extension == "iso") {
                found.installMediaURL = l.entry.path;
                log.push_back(localized("UserFiles: ISO \u2192 %@", {l.entry.name}));
                break;
            }
        if (version == AmigaOSVersion::v39) {
            // Unlike the ISO search, this goes through the whole listing: if several archives
            // match the same Boing Bag, each is logged and the last in name order is kept. A name
            // that fits both patterns counts as Boing Bag 1.
            for (const auto& l : listing) {
                if (l.extension != "lha")
                    continue;
                const std::string& n = l.lowerName;
                if (contains(n, "boingbag1") || contains(n, "boing_bag1") || contains(n, "bb1")) {
                    found.boingBag1URL = l.entry.path;
                    log.push_back(localized("UserFiles: Boing Bag 1 \u2192 %@", {l.entry.name}));
                } else if (contains(n, "boingbag2") || contains(n, "boing_bag2") || contains(n, "bb2")) {
                    found.boingBag2URL = l.entry.path;
                    log.push_back(localized("UserFiles: Boing Bag 2 \u2192 %@", {l.entry.name}));
                }
            }
        }

        // The pointers refer into listing, which must stay unchanged while they are in use.
        std::vector<const Listed*> candidates;
        for (const auto& l : listing)
            if (l.extension == "rom" || l.extension == "bin")
                candidates.push_back(&l);
        // results[i] belongs to candidates[i]. The loop below may stop early and leave results
        // shorter, but only after setting kickstartURL, and the later block that indexes results
        // runs only when that is unset.
        std::vector<ROMValidationResult> results;
        const Listed* headerRecognised = nullptr;
        for (const Listed* c : candidates) {
            results.push_back(ROMValidator::validate(c->entry.path, roms));
            const auto kind = results.back().kind;
            // A listed digest settles the matter, so the remaining files are not read.
            if (kind == ROMValidationResult::Kind::knownGood) {
                found.kickstartURL = c->entry.path;
                log.push_back(localized("UserFiles: Kickstart ROM \u2192 %@", {c->entry.name}));
                break;
            }
            // Only remembered for now, because a later file may still have a listed digest. With a
            // header-recognized a.rom and a known b.rom, b.rom is chosen; among several header
            // matches the first in name order stands.
            if (kind == ROMValidationResult::Kind::headerRecognized && !headerRecognised)
                headerRecognised = c;
        }
        if (!found.kickstartURL && headerRecognised) {
            found.kickstartURL = headerRecognised->entry.path;
            log.push_back(localized("UserFiles: Kickstart ROM \u2192 %@ (header-recognized)",
                                    {headerRecognised->entry.name}));
        }
        // Reached when no candidate was known or recognized by its header, which leaves encrypted,
        // unknown, oversized and unreadable ones.
        if (!found.kickstartURL && !candidates.empty()) {
            // A file that could not be read, or is far too large, is no Kickstart: take it only
            // when nothing else is there.
            const Listed* chosen = candidates.front();
            // Takes the first candidate that could at least be read in full: with an unreadable
            // a.rom and an unknown b.bin, that is b.bin. If none qualifies, the front one chosen
            // above stays.
            for (size_t i = 0; i < candidates.size(); ++i) {
                const auto kind = results[i].kind;
                if (kind != ROMValidationResult::Kind::tooLarge &&
                    kind != ROMValidationResult::Kind::unreadable) {
                    chosen = candidates[i];
                    break;
                }
            }
            found.kickstartURL = chosen->entry.path;
            log.push_back(localized("UserFiles: Kickstart ROM \u2192 %@ (unverified)", {chosen->entry.name}));
        }
    }

    if (pathExists(root / "Install")) {
        const auto listing = listAll(root / "Install");
        // Returns the first match in name order, or null. The pointer refers into listing, so it
        // is valid only inside this block.
        const auto first = [&](auto matches) -> const Listed* {
            for (const auto& l : listing)
                if (matches(l))
                    return &l;
            return nullptr;
        };
        // Ties a field of found to the entry discovered for it. Because field is a reference, the
        // assignment in the loop below writes straight into the result.
        struct Kind {
            std::optional<fs::path>& field;
            const Listed* entry;
            const char* line;
        };
        const Kind kinds[] = {
            {found.p96IcompArchiveURL, first([](const Listed& l) {
                 return l.extension == "lha" && contains(l.lowerName, "picasso96");
             }),
             "UserFiles: P96 archive \u2192 %@"},
            {found.roadshowURL,
             first([](const Listed& l) { return l.extension == "lha" && contains(l.lowerName, "roadshow"); }),
             "UserFiles: Roadshow \u2192 %@"},
            {found.ibrowseKeyURL, first([](const Listed& l) {
                 // A .key file with no telling name counts as the iBrowse key, so "mine.key" lands
                 // here while "govd.key" is left to the GoVD search. A name containing "ibrowse"
                 // matches with any extension.
                 return contains(l.lowerName, "ibrowse") ||
                        (l.extension == "key" && !contains(l.lowerName, "govd"));
             }),
             "UserFiles: iBrowse key \u2192 %@"},
            {found.govdKeyURL, first([](const Listed& l) { return contains(l.lowerName, "govd"); }),
             "UserFiles: GoVD key \u2192 %@"},
        };
        // Entries without a match are skipped, so their fields stay unset and nothing is logged
        // for them.
        for (const auto& k : kinds)
            if (k.entry) {
                k.field = k.entry->entry.path;
                log.push_back(localized(k.line, {k.entry->entry.name}));
            }
    }

    if (pathExists(root / "Kickstarts")) {
        const auto listing = listAll(root / "Kickstarts");
        // One matching entry is enough, and the folder as a whole is recorded. Its ROMs are not
        // passed to ROMValidator here, unlike those in the release's folder.
        if (std::any_of(listing.begin(), listing.end(),
                        [](const Listed& l) { return l.extension == "rom" || l.extension == "bin"; })) {
            found.whdloadKickstartsURL = root / "Kickstarts";
            log.push_back(localized("UserFiles: WHDLoad Kickstarts \u2192 Kickstarts/"));
        }
    }
    return found;
}

} // namespace OrvaneCore
