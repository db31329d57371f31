/*
 * Turns what would stop or spoil a build into issues with a title and a detail that says what to
 * do about it. The checks share no state; each works from its arguments and, where needed, from
 * the files they name, and an empty result means it found nothing to report. Two work as a pair:
 * sourceFolders() picks the folders a blank build copies, with the naming rules of their file
 * systems, and sourceFolderNames() walks one such folder by those rules. The last check weighs the
 * bytes a build writes against the free space of the disks involved.
 */
#include "Orvane/core/run/BuildPreflightChecks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "buildkit/inspect/InstallDiskRecognition.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/BuildEnvironment.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/NameLists.hpp"
#include "buildkit/nativecore/AmigaFileNames.hpp"
#include "diskkit/device/FileReplacement.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSNames.hpp"
#include "diskkit/formats/ByteCountText.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace Orvane::BuildPreflightChecks {

namespace fs = std::filesystem;
using namespace BuildKit;

namespace {

BuildIssue error(std::string title, std::string detail) {
    return BuildIssue::make(IssueSeverity::error, std::move(title), std::move(detail));
}

BuildIssue warning(std::string title, std::string detail) {
    return BuildIssue::make(IssueSeverity::warning, std::move(title), std::move(detail));
}

// The Latin-1 bytes the volume stores for a name.
std::string storedName(const std::string& name) {
    // The bytes are copied into a string of their own before the return, because `storage` ends
    // with this call.
    DiskKit::Bytes storage;
    const auto bytes = DiskKit::ffsLatin1Name(name, storage);
    return std::string(bytes.begin(), bytes.end());
}

// The key under which the volume files a name: the names it takes for one have the same key.
std::string foldedKey(const std::string& amigaName, bool international) {
    std::string key = storedName(amigaName);
    // Folding runs on the stored Latin-1 bytes, one byte per character, so an accented letter is
    // folded as a whole and not as the two bytes it has in UTF-8. `international` decides whether
    // such letters fold at all.
    for (char& c : key)
        c = char(DiskKit::ffsToUpper(uint8_t(c), international));
    return key;
}

// "a, b, c and 2 more", in name order.
std::string firstFew(std::vector<std::string> names) {
    // A folder lists its entries in no fixed order, so sorting keeps the message the same from one
    // check to the next. The list is a copy, and the caller's order is untouched.
    std::sort(names.begin(), names.end());
    return firstFewNames(names);
}

std::string folderName(const fs::path& folder) {
    // A path with a trailing slash has an empty filename: for "/home/adf/" the parent path is
    // "/home/adf", which gives "adf". The root folder has no name either way and gives an empty
    // string.
    const fs::path name = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
    return name.string();
}

// What the walk of a source folder found, as paths relative to it.
struct NameFindings {
    // One entry can appear in several of these lists, for example when it is both renamed and too
    // long, and then it is named in an issue of each kind.
    std::vector<std::string> tooLong;
    std::vector<std::string> withSeparators;
    std::vector<std::string> sameName; // "ReadMe and README"
    std::vector<std::string> renamed;  // "Café ☕.txt → Café _.txt"
};

// The names of one folder's items, with what the partition makes of them.
void folderNames(const SourceFolder& source, const fs::path& folder, NameFindings& found,
                 std::vector<fs::path>& subfolders) {
    // The whole folder is listed before a name is judged, because the Amiga names are worked out
    // for all of them together. A listing error ends the loop without an exception and leaves the
    // entries read so far.
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    std::vector<std::string> hostNames;
    hostNames.reserve(entries.size());
    for (const auto& entry : entries)
        hostNames.push_back(entry.path().filename().string());
    // Named together as the copy names them: the names it numbers apart are two names on the volume.
    const std::vector<std::string> amigaNames = NativeBuildCore::amigaNamesInFolder(hostNames);
    // The walk begins with source.folder itself, so this holds for that one folder and for none
    // below it.
    const bool top = folder == source.folder;
    // The names under each key, to tell which ones the volume takes for one.
    std::map<std::string, std::vector<std::string>> byKey;
    // `entries`, `hostNames` and `amigaNames` are read by the same index, so none of them may be
    // sorted or filtered on its own before this loop ends.
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = hostNames[i];
        // The top level's hidden entries are not copied.
        if (top && name.starts_with("."))
            continue;
        const std::string shown = entries[i].path().lexically_relative(source.folder).generic_string();
        const std::string& amigaName = amigaNames[i];
        // Any difference counts as a rename, whether a character was replaced or a number was
        // added to keep two names apart.
        if (amigaName != name)
            found.renamed.push_back(shown + " \u2192 " + amigaName);
        if (name.find_first_of(":/") != std::string::npos)
            found.withSeparators.push_back(shown);
        // The length is that of the Amiga name in stored bytes, not of the host's UTF-8 name: "é"
        // counts as one, not two. With a limit of 30, a name of 30 passes and one of 31 is
        // reported. Without a limit the test is skipped.
        if (source.nameLimit && int64_t(storedName(amigaName).size()) > *source.nameLimit)
            found.tooLong.push_back(shown);
        // "ReadMe" and "README" both give the key "README" and so land in one list. The key is
        // built from the Amiga name, so two host names that differ can still meet here.
        byKey[foldedKey(amigaName, source.international)].push_back(shown);
        std::error_code kind;
        // is_directory() follows links, so the second test is what keeps the walk out of linked
        // folders. Without it a link to a folder above would send the walk round in circles.
        if (entries[i].is_directory(kind) && !entries[i].is_symlink(kind))
            subfolders.push_back(entries[i].path());
    }
    for (auto& [key, names] : byKey)
        if (names.size() > 1) {
            std::sort(names.begin(), names.end());
            std::string pair;
            // The separator goes before each name but the first: three names a, b and c become "a,
            // b and c", and two become "a and b".
            for (size_t i = 0; i < names.size(); ++i)
                pair += (i == 0 ? "" : i + 1 == names.size() ? localized(" and ") : ", ") + names[i];
            found.sameName.push_back(pair);
        }
}

NameFindings walkNames(const SourceFolder& source) {
    NameFindings found;
    std::vector<fs::path> folders{source.folder};
    while (!folders.empty()) {
        // The path is moved out into a value of its own. folderNames() appends subfolders to
        // `folders`, which may reallocate, so a reference to the last element would dangle.
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        folderNames(source, folder, found, folders);
    }
    return found;
}

// The label is added only where it tells something new: a partition DH1 labelled Work reads "DH1
// (Work)", while one with no label, or with a label equal to its name, reads just "DH1".
std::string partitionAndLabel(const NativeBuildCore::Partition& partition) {
    return partition.label.empty() || partition.label == partition.name
               ? partition.name
               : localized("%@ (%@)", {partition.name, partition.label});
}

} // namespace

std::vector<SourceFolder> sourceFolders(const BuildConfiguration& configuration,
                                        AmigaOSVersion detectedVersion) {
    // Only a blank build copies these folders; unusedSourceFolders() words the case of the other
    // builds. A layout with blocking issues is not planned, so its folders are not checked until
    // the layout is mended.
    if (configuration.build.mode != BuildMode::buildBlank ||
        configuration.resolvePartitionLayout().hasBlockingIssues())
        return {};
    BuildEnvironment environment;
    // The settings need an image path even when no output has been chosen yet, and /dev/null lets
    // the partitions be planned without one.
    environment.builtImageURL = configuration.output.builtImageURL.value_or(fs::path("/dev/null"));
    std::vector<NativeBuildCore::Partition> planned;
    try {
        planned =
            NativeBuildCore::plannedPartitions(configuration.makeBuildSettings(environment, detectedVersion));
    } catch (const std::exception&) {
        // A plan that cannot be made gives no folders instead of an exception, so the caller
        // simply has no names to check.
        return {};
    }
    const auto menu = configuration.bootMenuPlan();
    std::vector<SourceFolder> sources;
    for (const AmigaPartition& partition : configuration.partitions.amigaPartitions) {
        const auto folder = partition.normalizedSourceDirectoryPath();
        if (partition.imageSource || !folder)
            continue;
        // The boot menu can give a partition another name on the card, and the planned partitions
        // carry that one. The lookup therefore goes by the card name, while the SourceFolder below
        // keeps the configured name, which is the one the messages show.
        const std::string cardName = menu ? menu->cardName(partition.name) : partition.name;
        const auto it = std::find_if(planned.begin(), planned.end(),
                                     [&](const NativeBuildCore::Partition& p) { return p.name == cardName; });
        if (it == planned.end())
            continue;
        const bool pfs3 = it->fsType == "Pfs3";
        const uint32_t dosType = it->dosType();
        SourceFolder source{partition.name, *folder, std::nullopt};
        // Names are held to 30 characters on every planned type except PFS3 and DOS\7, the variant
        // with long names. For those two the limit stays empty and no length is checked.
        if (!pfs3 && dosType != NativeBuildCore::dosType7)
            source.nameLimit = 30;
        // The low byte of the DOS type is the variant: DOS\0 and DOS\1 fold only the plain
        // letters, and from DOS\2 on accented letters fold too. For 0x444F5303 the low byte is 3,
        // so the names are compared the international way. PFS3 is treated likewise.
        source.international = pfs3 || (dosType & 0xFF) >= 2;
        sources.push_back(std::move(source));
    }
    return sources;
}

// Walks the folder once and makes at most one issue per kind of finding, however many names it
// holds. Names that are too long, hold separators or fall together are errors; a rename is a
// warning, because the copy goes ahead under the new name.
std::vector<BuildIssue> sourceFolderNames(const SourceFolder& source) {
    const NameFindings found = walkNames(source);
    const std::string partition = source.partitionName, folder = folderName(source.folder);
    std::vector<BuildIssue> issues;
    // A name gets into this list only when the source has a limit, which is why nameLimit can be
    // dereferenced below without a test.
    if (!found.tooLong.empty())
        issues.push_back(error(
            localized("Names too long for %@", {partition}),
            localized("%@ keeps names of up to %lld characters, and “%@” holds longer ones: %@. Shorten "
                      "them, or choose PFS3 for %@.",
                      {partition, static_cast<long long>(*source.nameLimit), folder, firstFew(found.tooLong),
                       partition})));
    if (!found.withSeparators.empty())
        issues.push_back(error(localized("Names %@ cannot hold", {partition}),
                               localized("AmigaDOS names cannot hold “:” or “/”, and “%@” holds names with "
                                         "them: %@. Rename them before copying “%@” into %@.",
                                         {folder, firstFew(found.withSeparators), folder, partition})));
    if (!found.sameName.empty())
        issues.push_back(
            error(localized("Names that are one name on %@", {partition}),
                  localized("%@ does not tell upper from lower case, and “%@” holds names that differ only "
                            "in case, of which it would keep one: %@. Rename one of each.",
                            {partition, folder, firstFew(found.sameName)})));
    if (!found.renamed.empty())
        issues.push_back(warning(
            localized("Names renamed for %@", {partition}),
            localized("“%@” holds names with characters AmigaDOS names cannot hold; they are copied into %@ "
                      "with “_” in their place (“?” would be a wildcard there): %@.",
                      {folder, partition, firstFew(found.renamed)})));
    return issues;
}

// This does not look at the build mode itself, so it is meant to be called for bootable builds
// only. It passes over the same partitions as sourceFolders(): those without a folder and those
// with an image source.
std::vector<BuildIssue> unusedSourceFolders(const std::vector<AmigaPartition>& partitions) {
    std::vector<BuildIssue> issues;
    for (const AmigaPartition& partition : partitions) {
        const auto folder = partition.normalizedSourceDirectoryPath();
        if (!folder || partition.imageSource)
            continue;
        issues.push_back(warning(
            localized("Source folder of %@ not copied", {partition.name}),
            localized(
                "Bootable builds do not copy partition source folders, so nothing of “%@” goes into %@. "
                "Use the transfer folder for files the new system should have, or make a blank build.",
                {folderName(*folder), partition.name})));
    }
    return issues;
}

// Gives an issue only when both ways of knowing a system disk fail: the scan's rows first, then
// the file names. A path that is not a folder gives none.
std::optional<BuildIssue> adfFolderWithoutSystem(const fs::path& folder,
                                                 const std::vector<OrvaneCore::ADFInfo>& scanned) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return std::nullopt;
    // One required disk that is not marked missing is enough, whatever its exact status.
    const bool recognised = std::any_of(scanned.begin(), scanned.end(), [](const OrvaneCore::ADFInfo& row) {
        return row.category == ADFCategory::required && row.status != OrvaneCore::ADFStatus::missing;
    });
    if (recognised)
        return std::nullopt;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The extension is compared in lower case, so "Workbench3.2.ADF" counts as well. The role
        // is asked for with the name as it is on the disk.
        if (lowercasedText(name).ends_with(".adf") &&
            BuildKit::InstallDiskRecognition::role(name) == BuildKit::InstallDiskRecognition::Role::workbench)
            return std::nullopt;
    }
    return error(
        localized("No AmigaOS disks in the ADF folder"),
        localized("“%@” holds no AmigaOS install disk (such as Workbench3.2.adf), so the build would "
                  "have no system to install. Choose the folder that holds your AmigaOS ADFs, or an "
                  "AmigaOS CD ISO.",
                  {folderName(folder)}));
}

BuildIssue adfFolderUnreadable(const fs::path& folder, const fs::filesystem_error& error) {
    // The parameter named `error` hides the helper of that name here, so the issue is made
    // directly. Only the message of the error code is shown, as the folder is already named in the
    // text.
    return BuildKit::BuildIssue::make(
        IssueSeverity::error, localized("The ADF folder cannot be read"),
        localized("Listing %@ failed: %@. The build cannot tell which disks it holds; check the disk it is "
                  "on, or copy the ADFs into a folder on another disk and choose that folder.",
                  {folder.string(), error.code().message()}));
}

// Gives one issue per disk that fails, so a user with several bad disks learns of all of them in
// one go.
std::vector<BuildIssue> unreadableInstallDisks(const std::vector<fs::path>& adfs) {
    std::vector<BuildIssue> issues;
    for (const auto& adf : adfs) {
        std::string reason;
        // AT_EACCESS asks for the effective user, the one that a later open is judged by; without
        // it the answer would be for the real user. errno has to be read straight after the call,
        // before another one can change it.
        if (::faccessat(AT_FDCWD, adf.c_str(), R_OK, AT_EACCESS) != 0) {
            reason = std::strerror(errno);
        } else {
            // What the unpacking does first: the volume opens and its root lists.
            try {
                DiskKit::FFSFileSystem::openADF(adf, true)->listEntries("");
                // A disk that opens and lists is done with here. Only a failed access test or an
                // exception goes on to the issue below, so `reason` is set whenever that is
                // reached.
                continue;
            } catch (const std::exception& failure) {
                reason = failure.what();
            }
        }
        issues.push_back(error(localized("Install disk cannot be read: %@", {adf.filename().string()}),
                               localized("%@ is one of the install disks this build unpacks, and it cannot "
                                         "be read: %@. Copy it again from your AmigaOS disks or download.",
                                         {adf.string(), reason})));
    }
    return issues;
}

std::vector<BuildIssue>
disksOfOneLabel(const std::vector<OSInstallStaging::ExtractionPlan::SameLabel>& groups) {
    std::vector<BuildIssue> issues;
    for (const auto& [label, disks] : groups) {
        std::vector<std::string> names;
        for (const auto& adf : disks)
            names.push_back(adf.filename().string());
        // The last name is taken out first so that the rest can be joined with commas: a.adf,
        // b.adf and c.adf give "a.adf, b.adf and c.adf". A group has to hold at least one disk,
        // since back() is undefined on an empty list.
        std::string listed = names.back();
        if (names.size() > 1) {
            names.pop_back();
            std::string first;
            for (const auto& name : names)
                first += (first.empty() ? "" : ", ") + name;
            listed = localized("%@ and %@", {first, listed});
        }
        issues.push_back(error(
            localized("Disks labelled %@ (%lld)", {label, static_cast<long long>(disks.size())}),
            localized(disks.size() == 2
                          ? "%@ are both labelled %@: keep one. Each would be unpacked as the release's %@ "
                            "disk, and only you can tell which of them is the system's; move the other out "
                            "of the ADF folder."
                          : "%@ are all labelled %@: keep one. Each would be unpacked as the release's %@ "
                            "disk, and only you can tell which of them is the system's; move the others "
                            "out of the ADF folder.",
                      {listed, label, label})));
    }
    return issues;
}

// `expected` is the disk's name without its extension, as the text adds ".adf" itself:
// "Workbench3.2" is shown as "Workbench3.2.adf".
BuildIssue workbenchDiskMissing(const fs::path& folder, const std::string& expected) {
    return error(localized("No Workbench disk"),
                 localized("“%@” holds no %@.adf: the Workbench disk holds the system itself (its C, S, L "
                           "and Libs), and the other install disks cannot stand in for it. Put %@.adf into "
                           "the folder.",
                           {folderName(folder), expected, expected}));
}

// `what` is set before the quoted folder name and opens the sentence of the detail, so it has to
// be a phrase that can stand there.
std::optional<BuildIssue> unreadableEntries(const fs::path& folder, const std::string& what) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return std::nullopt;
    std::vector<std::string> unreadable;
    const auto readable = [](const fs::path& path, bool directory) {
        // A folder needs both rights: read to list its names and search (x) to reach what is
        // inside. A file needs only read.
        return ::faccessat(AT_FDCWD, path.c_str(), directory ? R_OK | X_OK : R_OK, AT_EACCESS) == 0;
    };
    // When the folder itself is closed there is nothing to walk, so it becomes the one entry, with
    // its full path because a path relative to itself would say nothing.
    if (!readable(folder, true)) {
        unreadable.push_back(folder.string());
    } else {
        // Without skip_permission_denied the first closed folder would end the walk with an error.
        // Such folders are still reported, by the access test on their own entry.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            // The status is that of the entry itself, so a link is neither a file nor a folder
            // here and is passed over, as are sockets and devices.
            const auto status = it->symlink_status(ec);
            if (ec)
                break;
            const bool directory = fs::is_directory(status);
            if (!fs::is_regular_file(status) && !directory)
                continue;
            if (readable(it->path(), directory))
                continue;
            // The "/" at the end tells a folder from a file in the message, where the advice for
            // the two differs.
            unreadable.push_back(it->path().lexically_relative(folder).string() + (directory ? "/" : ""));
            // A closed folder is named once and not entered. One that can be listed but not
            // searched would otherwise bring up errors for its contents.
            if (directory)
                it.disable_recursion_pending();
        }
    }
    if (unreadable.empty())
        return std::nullopt;
    return error(
        localized("Files this user cannot read (%lld)", {static_cast<long long>(unreadable.size())}),
        localized("%@ “%@” holds files or folders that this user may not read, so the build could not "
                  "copy them: %@. Give yourself read access to them (chmod u+r, and u+x for a "
                  "folder), or take them out of the folder.",
                  {what, folderName(folder), firstFew(unreadable)}));
}

std::optional<BuildIssue> adfsLeftOut(const std::vector<OSInstallStaging::LeftOutADF>& leftOut,
                                      const std::optional<ADFVersionOrder::Version>& release) {
    if (leftOut.empty())
        return std::nullopt;
    // Each disk carries its own reason, as in "Name.adf (reason)". The title counts all of them,
    // while the detail shows only the first few in name order.
    std::vector<std::string> names;
    for (const auto& [adf, reason] : leftOut)
        names.push_back(localized("%@ (%@)", {adf.filename().string(), reason}));
    // Without a known release the sentence speaks of AmigaOS alone, with no version.
    const std::string of =
        release ? localized("AmigaOS %@", {OSInstallStaging::versionText(*release)}) : localized("AmigaOS");
    return warning(
        localized("ADFs left out (%lld)", {static_cast<long long>(leftOut.size())}),
        localized("The ADF folder holds disks that are no install disks of %@; they are not unpacked, "
                  "so none of their files replaces one of the system: %@.",
                  {of, firstFew(names)}));
}

// The tests run from cheap to costly: whether the file exists, what an earlier check said of it,
// its size, and only then its contents. A result of nothing means no reason was found to refuse
// the file, not that it is a known ROM.
std::optional<BuildIssue> notAKickstart(const fs::path& rom,
                                        const std::optional<OrvaneCore::ROMValidationResult>& checked) {
    std::error_code ec;
    if (!fs::exists(rom, ec))
        return error(
            localized("Kickstart ROM missing"),
            localized("There is no file at %@. Choose your Kickstart ROM file again.", {rom.string()}));
    using Kind = OrvaneCore::ROMValidationResult::Kind;
    // A recognised ROM is settled before the size is looked at, so a known encrypted file is not
    // measured against the plain ROM sizes.
    if (checked && (checked->kind == Kind::knownGood || checked->kind == Kind::knownEncrypted))
        return std::nullopt;
    if (!fs::is_regular_file(rom, ec))
        return std::nullopt;
    const auto size = static_cast<int64_t>(fs::file_size(rom, ec));
    if (ec)
        return std::nullopt;
    // The size is tested before the file is read, so a large file chosen by mistake is refused
    // without loading it into memory.
    if (!OrvaneCore::ROMValidator::couldBeKickstartFile(size))
        return error(localized("Not a Kickstart ROM"),
                     localized("%@ is %@; a Kickstart ROM is 256 KB, 512 KB or 1 MB, so this file cannot be "
                               "one. Choose the Kickstart ROM file of your Amiga.",
                               {rom.filename().string(), DiskKit::byteCountText(size)}));
    const auto bytes = DiskKit::readHostFile(rom);
    if (bytes && OrvaneCore::ROMValidator::isOneByteValue(*bytes)) {
        const char* hex = "0123456789ABCDEF";
        // The byte is written as two hex digits, high half first: for 0xA5 the shift gives 10,
        // hence "A", and the mask gives 5, hence "5", which makes "0xA5".
        const std::string value{'0', 'x', hex[(*bytes)[0] >> 4], hex[(*bytes)[0] & 15]};
        return error(localized("Not a Kickstart ROM"),
                     localized("%@ holds nothing but the byte %@, over and over: a dump of no ROM. Choose "
                               "the Kickstart ROM file of your Amiga.",
                               {rom.filename().string(), value}));
    }
    return std::nullopt;
}

// Compares major versions only; the minor one appears just in the message. A ROM whose version
// cannot be told gives no issue, since nothing can be said against it.
std::optional<BuildIssue> kickstartForRelease(const fs::path& rom,
                                              const OrvaneCore::ROMValidationResult& checked,
                                              AmigaOSVersion release, bool softKicks) {
    using Kind = OrvaneCore::ROMValidationResult::Kind;
    int major = 0;
    std::string version;
    if (checked.kind == Kind::knownGood) {
        version = checked.info.revision;
        // atoi() reads up to the first character that is no digit, so "40.68" gives 40. Text that
        // does not begin with a number gives 0 and ends at the test below.
        major = std::atoi(version.c_str());
    } else if (checked.kind == Kind::headerRecognized) {
        major = checked.major;
        version = std::to_string(checked.major) + "." + std::to_string(checked.minor);
    }
    // Kinds other than the two above leave major at 0 and end here.
    if (major <= 0)
        return std::nullopt;
    int needed = 0;
    // There is no default branch, so a compiler can warn when a release is added to the enum but
    // not here. A value that matched no case would keep needed at 0 and pass as new enough.
    switch (release) {
    case AmigaOSVersion::v31:
    case AmigaOSVersion::v39:
        needed = 40;
        break;
    case AmigaOSVersion::v314:
        needed = 46;
        break;
    case AmigaOSVersion::v32:
    case AmigaOSVersion::v321:
    case AmigaOSVersion::v322:
    case AmigaOSVersion::v3221:
    case AmigaOSVersion::v323:
        // Soft-kicking lets an older ROM start these releases, which lowers the bar from 47 to 40:
        // a 40.68 ROM passes for 3.2 with softKicks and is refused without it.
        needed = softKicks ? 40 : 47;
        break;
    case AmigaOSVersion::unknown:
        return std::nullopt;
    }
    if (major >= needed)
        return std::nullopt;
    const std::string os = displayName(release);
    return error(localized("Kickstart too old for %@", {os}),
                 localized("%@ is Kickstart %@, and %@ starts only from Kickstart %lld or later, so the "
                           "machine could not start the system this build installs. Choose a Kickstart ROM "
                           "of version %lld or later.",
                           {rom.filename().string(), version, os, static_cast<long long>(needed),
                            static_cast<long long>(needed)}));
}

// An unknown key is an error only when it resembles a known one that changes the machine, since
// the build would then differ from what the profile asks for.
std::vector<BuildIssue> unknownProfileKeys(const std::vector<UnknownProfileKey>& keys) {
    std::vector<BuildIssue> issues;
    for (const auto& key : keys) {
        const std::string title = localized("Profile setting not read: %@", {key.path});
        const std::string unread =
            localized("The profile sets “%@”, which this version of Orvane does not know, so it changes "
                      "nothing.",
                      {key.path});
        // This case comes first because the other two dereference `nearest`. A key that resembles
        // nothing known stays a warning, whatever its changesTheMachine says.
        if (!key.nearest) {
            issues.push_back(
                warning(title, unread + localized(" Remove it from the profile, or correct its name.")));
        } else if (!key.changesTheMachine) {
            issues.push_back(
                warning(title, unread + localized(" Did you mean “%@”? Correct its name in the profile.",
                                                  {*key.nearest})));
        } else {
            issues.push_back(
                error(title, unread + localized(" Did you mean “%@”? Without it the build would make "
                                                "another machine than the profile describes. "
                                                "Correct its name in the profile.",
                                                {*key.nearest})));
        }
    }
    return issues;
}

std::vector<BuildIssue> fastFileSystemFindings(const std::vector<NativeBuildCore::Partition>& partitions,
                                               const NativeBuildCore::LayoutHandlerCheck& check,
                                               const std::optional<std::string>& release) {
    std::vector<BuildIssue> issues;
    // When the file system is too old for long names, the function returns from this branch, so
    // the milder warning about another release's disk is not added on top.
    if (check.tooOldForLongNames) {
        for (const auto& partition : partitions) {
            // Only DOS\7 partitions depend on the newer file system. Partitions of other types
            // give no issue, even though the file system found is old.
            if (partition.dosType() != NativeBuildCore::dosType7)
                continue;
            const std::string name = partitionAndLabel(partition);
            // A set requestedFsType is read as a type that was changed because of the partition's
            // size, so the reason names the 2 GB and the advice offers a smaller partition.
            // Otherwise long names are simply the partition's own type.
            const std::string why =
                partition.requestedFsType
                    ? localized("%@ is 2 GB or larger, so it is formatted with long names (DOS\\7)", {name})
                    : localized("%@ is formatted with long names (DOS\\7)", {name});
            // The piece begins with its own comma because it follows the partition's name
            // directly: "Choose PFS3 for DH1, make it smaller than 2 GB, or build from…". When it
            // is empty the sentence still reads whole.
            const std::string smaller =
                partition.requestedFsType ? localized(", make it smaller than 2 GB") : std::string();
            issues.push_back(error(
                localized("%@ needs a newer FastFileSystem", {partition.name}),
                localized(
                    "%@, which needs FastFileSystem 46 or later; the install media have only an older one "
                    "(%@). Choose PFS3 for %@%@, or build from AmigaOS 3.2 media.",
                    {why, *check.tooOldForLongNames, partition.name, smaller})));
        }
        return issues;
    }
    if (check.fromOtherRelease)
        issues.push_back(warning(
            localized("FastFileSystem of another release"),
            localized(
                "The disks of AmigaOS %@ hold no FastFileSystem, so the image gets the one of %@, a disk "
                "of another release. Add the release's Workbench disk to the ADF folder to have its own.",
                {release.value_or("?"), check.source})));
    return issues;
}

// The caller has already found that the cache holds no copy; `offline` only chooses which reason
// is given. The remedy is added after a full stop, so it has to be a sentence of its own.
BuildIssue downloadUnavailable(const RequiredDownload& download, bool offline) {
    const std::string why =
        offline ? localized("this computer is set to work offline, and the download cache "
                            "holds no copy of it")
                : localized("no address is set for it, and the download cache holds no copy of it");
    // The title names what goes without; the detail, shown right after it, does not name it again.
    return error(localized("%@ cannot be had", {download.feature}),
                 localized("It needs %@: %@. %@", {download.request.cacheKey, why, download.remedy}));
}

BuildIssue bootBundleUnavailable(const fs::path& assetsRoot) {
    // The text gives working offline as the reason, so this issue fits only that case.
    return error(
        localized("The PiStorm boot files cannot be had"),
        localized("A PiStorm card starts Emu68 from its boot partition, and its release is downloaded: "
                  "this computer is set to work offline, and the download cache holds no copy of it. Go "
                  "online and build again, or put a complete Emu68 boot bundle into %@.",
                  {(assetsRoot / "AmigaFiles" / "EMU68Boot").string()}));
}

BuildIssue diskFailedWhileChecking(const std::exception& fault) {
    // The text of the exception opens the detail and gets its full stop here.
    return error(localized("The build's inputs could not be read"),
                 localized("%@. Nothing was written. Check the disk (or copy what is on it elsewhere), then "
                           "build again.",
                           {fault.what()}));
}

namespace {

// A disk of this computer, as the room check sees one: the device it is, the folder where it is
// mounted, what it has free and the block it allocates in.
struct Disk {
    // Two folders are on one disk when this number is equal; their paths cannot tell, as a mount
    // or a link may lie between them.
    dev_t device = 0;
    fs::path mountPoint;
    int64_t available = 0;
    int64_t block = 512;
};

// Both calls need a folder that exists. If either fails the result is nothing, and the room check
// then says nothing about that disk instead of guessing.
std::optional<Disk> diskOf(const fs::path& folder) {
    struct statvfs space {};
    struct stat info {};
    if (::statvfs(folder.c_str(), &space) != 0 || ::stat(folder.c_str(), &info) != 0)
        return std::nullopt;
    Disk disk;
    disk.device = info.st_dev;
    // f_bavail counts what a user without privileges may fill, which can be less than all free
    // blocks, and it counts in units of f_frsize: 1,000,000 blocks of 4096 bytes are 4,096,000,000
    // bytes. Both are widened before the product is taken.
    disk.available = static_cast<int64_t>(space.f_bavail) * static_cast<int64_t>(space.f_frsize);
    // The fragment size is what the filesystem allocates in; the block size, where that is not
    // given. (A network filesystem's block size is its transfer size, far larger.)
    disk.block = static_cast<int64_t>(space.f_frsize != 0 ? space.f_frsize : space.f_bsize);
    // The disk is named by the folder it is mounted on: the highest one still on it.
    fs::path mount = fs::absolute(folder);
    // Climbs while the parent is on the same device: from /mnt/data/images, with a disk mounted at
    // /mnt/data, it stops there because /mnt is on another one. The root is its own parent, which
    // ends the loop at the top.
    for (fs::path parent = mount.parent_path(); parent != mount; parent = mount.parent_path()) {
        struct stat above {};
        if (::stat(parent.c_str(), &above) != 0 || above.st_dev != info.st_dev)
            break;
        mount = parent;
    }
    disk.mountPoint = mount;
    return disk;
}

} // namespace

std::vector<BuildIssue> notEnoughRoom(const fs::path& output, const fs::path& temporaryFolder,
                                      const BuildWrites& writes) {
    // The image is written beside the file it replaces: what a link at the output names.
    fs::path written = output;
    // If the link at the output cannot be resolved, the path stays as it was given and the room is
    // measured there.
    try {
        written = DiskKit::replacedFile(output);
    } catch (const std::system_error&) {
    }
    // An output given as a bare file name has an empty parent path, which statvfs() would refuse;
    // "." is the folder it means.
    const fs::path folder = written.parent_path().empty() ? fs::path(".") : written.parent_path();
    const auto imageDisk = diskOf(folder);
    const auto temporaryDisk = diskOf(temporaryFolder);
    std::vector<BuildIssue> issues;
    const auto text = [](int64_t bytes) { return DiskKit::byteCountText(bytes); };
    // On one disk the two needs have to be added up. With 10 GB free, an image of 8 GB and
    // temporary files of 4 GB would each fit alone, but together they need 12 GB.
    if (imageDisk && temporaryDisk && imageDisk->device == temporaryDisk->device) {
        // The sizes are asked for with the disk's own block, because files take up whole blocks
        // and the same files can need more room on a disk with larger ones.
        const int64_t image = writes.imageBytes(imageDisk->block);
        const int64_t temporary = writes.temporaryBytes(imageDisk->block);
        // Free space that exactly equals the need is enough.
        if (imageDisk->available >= image + temporary)
            return issues;
        issues.push_back(error(
            localized("Not enough room for the image and the temporary files"),
            localized("The build needs %@ in %@ for the image and %@ in %@ (the temporary folder, TMPDIR) "
                      "for the files it unpacks and stages there on their way to the image, %@ in all, and "
                      "the disk that holds both (%@) has %@ free. Free some space there, choose a folder "
                      "on another disk for the image, or start Orvane with TMPDIR set to a folder on "
                      "another disk.",
                      {text(image), folder.string(), text(temporary), temporaryFolder.string(),
                       text(image + temporary), imageDisk->mountPoint.string(),
                       text(imageDisk->available)})));
        return issues;
    }
    // From here on the disks differ, or one of them could not be measured. Each is judged alone,
    // so both issues can be reported together.
    if (imageDisk) {
        const int64_t needed = writes.imageBytes(imageDisk->block);
        if (imageDisk->available < needed)
            issues.push_back(error(
                localized("Not enough room for the image"),
                localized("The build needs %@ in %@ for the image, and the disk that holds it (%@) has %@ "
                          "free. Free some space there, or choose another folder for the image.",
                          {text(needed), folder.string(), imageDisk->mountPoint.string(),
                           text(imageDisk->available)})));
    }
    if (temporaryDisk) {
        const int64_t needed = writes.temporaryBytes(temporaryDisk->block);
        if (temporaryDisk->available < needed)
            issues.push_back(error(
                localized("Not enough room in the temporary folder"),
                localized("The build needs %@ in %@ (the temporary folder, TMPDIR) for the files it unpacks "
                          "and stages there on their way to the image, and the disk that holds it (%@) has "
                          "%@ free. Free some space there, or start Orvane with TMPDIR set to a folder on a "
                          "disk with room.",
                          {text(needed), temporaryFolder.string(), temporaryDisk->mountPoint.string(),
                           text(temporaryDisk->available)})));
    }
    return issues;
}

} // namespace Orvane::BuildPreflightChecks
