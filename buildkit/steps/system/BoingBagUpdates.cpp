/*
 * Lays the Boing Bag updates over the staged system of an AmigaOS 3.9 build. applyAll() checks the
 * version and runs apply() for bag 1 and then bag 2. apply() finds the AmigaOS-Update member in
 * the LHA archive, unpacks it to a temporary file, opens that as a zip with a password, and writes
 * the entries chosen by a Description into the staged tree. A standard exception on the way ends
 * that bag only: applyAll() records it as left out and goes on, and files already written stay.
 */
#include "buildkit/steps/system/BoingBagUpdates.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/ResourceFolder.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/archives/ZipCryptoArchive.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace BuildKit::BoingBagUpdates {

namespace fs = std::filesystem;
using namespace DiskKit;

namespace {

// A payload is some tens of megabytes and its files far less; anything claiming more is refused
// before it is unpacked into memory.
constexpr int64_t maxPayloadBytes = 256LL * 1024 * 1024;
// Bounds a single file of the payload, while maxPayloadBytes bounds the payload itself. A size
// exactly at either limit is still accepted.
constexpr int64_t maxEntryBytes = 64LL * 1024 * 1024;

// What to take from one bag's payload: `folders` are copied with all they hold, while `devsFiles`
// pairs a name in the payload's Devs with the name it gets in the system's Devs. Devs is not among
// the folders, so nothing else from it is copied.
struct Description {
    int number;
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> devsFiles;
};

const Description& descriptionFor(const std::string& memberName) {
    static const Description first{
        1,
        {"C", "Classes", "Fonts", "L", "Libs", "Prefs", "S", "Storage", "System", "Tools", "Utilities",
         "WBStartup"},
        {{"paulaaudio.device", "paulaaudio.device"}, {"serial.device", "serial.device"}}};
    // Two of these files carry a bag suffix in the payload and lose it on the way:
    // "NSDPatch.cfg.BB39-2" is written as "NSDPatch.cfg".
    static const Description second{
        2,
        {"C", "Classes", "L", "Libs", "Prefs", "RexxC", "S", "System", "Tools", "Utilities", "WBStartup"},
        {{"paulaaudio.device", "paulaaudio.device"},
         {"serial.device", "serial.device"},
         {"AmigaOS ROM Update.BB39-2", "AmigaOS ROM Update"},
         {"NSDPatch.cfg.BB39-2", "NSDPatch.cfg"}}};
    // The whole member path is searched, so a drawer name can decide:
    // "BoingBag39-2/AmigaOS-Update" gives the second description. A path with neither marker
    // counts as the first bag.
    const std::string lower = lowercasedText(memberName);
    const bool isSecond = lower.find("3.9-2") != std::string::npos || lower.find("39-2") != std::string::npos;
    return isSecond ? second : first;
}

// The stored name as host path components, or nothing when any component could leave the
// staging folder or is not a plain name.
std::optional<std::vector<std::string>> checkedComponents(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    // The loop also runs once at the very end of the name, so a trailing slash yields an empty
    // part and is refused. "C/Copy" gives "C" and "Copy"; "C/", "C//Copy" and "C/../S" give
    // nothing.
    while (start <= name.size()) {
        const size_t slash = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..")
            return std::nullopt;
        parts.push_back(part);
        start = slash + 1;
    }
    return parts;
}

// An update file the system cannot take (a file where its drawer belongs, a folder where the
// file goes) would leave the bag on the image in part, unnamed: it fails the build.
void writeInto(const StagedTree& sys, const std::vector<std::string>& parts, const Bytes& data) {
    std::string folder;
    // Joins all parts but the last, which is the file name, so `parts` must not be empty. For
    // "Libs", "Sub" and "a.library" the folder is "Libs/Sub".
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        folder = joinRelative(folder, parts[i]);
    const std::string path = joinRelative(folder, parts.back());
    if (!sys.makeDirectories(folder))
        throw fs::filesystem_error("cannot create the folder", folder,
                                   std::make_error_code(std::errc::not_a_directory));
    if (sys.isDirectory(path) || !sys.writeFile(path, data))
        throw fs::filesystem_error("cannot write the update file", path,
                                   std::make_error_code(std::errc::is_a_directory));
}

Bytes extractEntry(const ZipCryptoArchive& zip, const ZipCryptoArchive::Entry& entry,
                   const std::string& password) {
    if (entry.uncompressedSize > maxEntryBytes)
        throw NativeBuildEngineError::buildFailed(localized("%@ is too large for an update file (%lld bytes)",
                                                            {entry.name, entry.uncompressedSize}));
    return zip.extract(entry, password);
}

// The bag as the build's record names it: by the setting it came from.
std::string outcomeName(const std::string& label) {
    return localized("Boing Bag %@", {label});
}

} // namespace

Passwords configuredPasswords() {
    Passwords passwords;
    const auto table = DiskKit::readHostFile(resourcesDirectory() / "BoingBagPasswords.csv");
    // A table that is not there reads as empty text, so the result is an empty map; the missing
    // password is reported only when apply() needs it.
    std::istringstream in(table ? std::string(table->begin(), table->end()) : std::string());
    std::string line;
    while (std::getline(in, line)) {
        // getline splits at the line feed only, so with Windows line ends the carriage return
        // would become part of the password.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const std::string key = line.substr(0, comma);
        // Only the exact keys "1" and "2" count, which passes over a heading line and means stoi
        // cannot fail. Everything after the first comma is the value, further commas and spaces
        // included, and a later line replaces an earlier one with the same key.
        if (key == "1" || key == "2")
            passwords[std::stoi(key)] = line.substr(comma + 1);
    }
    return passwords;
}

void apply(const fs::path& archivePath, const std::string& label, FullBuildContext& context,
           const Passwords& passwords) {
    const StagedTree& sys = *context.systemTree;
    const LHAArchive archive(archivePath);
    const auto& members = archive.members();
    // The payload may lie in any drawer of the archive and its name may be in any case; the first
    // matching file is taken.
    const auto member = std::find_if(members.begin(), members.end(), [](const LHAMember& m) {
        return !m.isDirectory && lowercasedText(m.path).ends_with("amigaos-update");
    });
    if (member == members.end()) {
        context.warnLeftOut(
            outcomeName(label),
            localized("%@ holds no AmigaOS-Update payload", {archivePath.filename().string()}),
            localized("%@ has no AmigaOS-Update payload — skipping", {archivePath.filename().string()}));
        return;
    }
    // The payload's path decides the file list and the password, not the setting. An archive of
    // bag 2 given as bag 1 is still applied as bag 2, while the outcome is recorded under the
    // label "1".
    const Description& description = descriptionFor(member->path);
    const auto password = passwords.find(description.number);
    // An empty password is treated like a missing one, and this stops the bag before anything is
    // unpacked or written.
    if (password == passwords.end() || password->second.empty())
        throw NativeBuildEngineError::buildFailed(
            localized("no payload password is configured for Boing Bag %lld", {description.number}));
    if (member->originalSize > maxPayloadBytes)
        throw NativeBuildEngineError::buildFailed(
            localized("the AmigaOS-Update payload is too large (%lld bytes)", {member->originalSize}));

    const fs::path payloadFile = context.stageDir / ("aos-update-" + Uuid::random().text());
    // Set up before the extraction, so that a payload file cut short by an error is deleted too.
    struct Remove {
        fs::path path;
        ~Remove() { EngineFS::removeHostItem(path); }
    } remove{payloadFile};
    archive.extractMember(*member, payloadFile);
    std::optional<Bytes> data;
    try {
        data = DiskKit::readHostFile(payloadFile);
    } catch (const std::system_error& e) {
        throw fs::filesystem_error("cannot read the payload", payloadFile, e.code());
    }
    const ZipCryptoArchive zip(std::move(data).value_or(Bytes{}));

    int64_t written = 0;
    // Counts a file only after writeInto has returned, so the total in the log is of files really
    // written.
    const auto write = [&](const ZipCryptoArchive::Entry& entry, const std::vector<std::string>& parts) {
        writeInto(sys, parts, extractEntry(zip, entry, password->second));
        ++written;
    };
    for (const auto& folder : description.folders) {
        // The slash keeps folder names apart: "l/" matches "L/..." but not "Libs/...". Case is
        // ignored for the match only; the path written keeps the spelling of the payload.
        const std::string prefix = lowercasedText(folder) + "/";
        for (const auto& entry : zip.entries()) {
            if (entry.isDirectory || lowercasedText(entry.name).rfind(prefix, 0) != 0)
                continue;
            const auto parts = checkedComponents(entry.name);
            if (!parts) {
                // The rest of the update is laid over; the bag is on the image only in part.
                context.warnLeftOut(
                    outcomeName(label),
                    localized("its update entry %@ has an unsafe name and was not copied", {entry.name}),
                    localized("Boing Bag %lld: skipped the entry %@ (unsafe name)",
                              {description.number, entry.name}));
                continue;
            }
            write(entry, *parts);
        }
    }
    for (const auto& [payloadName, targetName] : description.devsFiles) {
        const std::string wanted = "devs/" + lowercasedText(payloadName);
        // These are looked up by their full name, ignoring case, and one that is absent is passed
        // over without a warning. The target comes from the description, so it needs no check of
        // its components.
        const auto entry = std::find_if(zip.entries().begin(), zip.entries().end(), [&](const auto& e) {
            return !e.isDirectory && lowercasedText(e.name) == wanted;
        });
        if (entry != zip.entries().end())
            write(*entry, {"Devs", targetName});
    }
    context.log(localized("==> Boing Bag %@: applied AmigaOS-Update (%@ overlaid onto SYS:)",
                          {std::to_string(description.number), localizedCount(written, "file")}));
}

void applyAll(FullBuildContext& context) {
    // The table is read before the version is looked at, as that test is in the other overload.
    applyAll(context, configuredPasswords());
}

void applyAll(FullBuildContext& context, const Passwords& passwords) {
    const auto& settings = context.settings;
    // The match is exact, and a version that was not detected differs from "3.9" too, so it also
    // ends here. The skip is logged only if a bag was set.
    if (context.detectedWBVersion != "3.9") {
        if (settings.boingBag1Path || settings.boingBag2Path)
            context.log(localized("==> Boing Bags skipped (not an AmigaOS 3.9 build)"));
        return;
    }
    // The order matters: the second bag is laid over the first, so its files replace those of the
    // same name.
    const std::pair<const char*, std::optional<std::string>> bags[] = {{"1", settings.boingBag1Path},
                                                                       {"2", settings.boingBag2Path}};
    for (const auto& [label, path] : bags) {
        std::error_code ec;
        // A bag that is not set, has an empty path or is not on the host is passed over without a
        // warning. A failed lookup counts as not there.
        if (!path || path->empty() || !fs::exists(*path, ec))
            continue;
        // The try is inside the loop, so a failure in the first bag does not keep the second from
        // being applied.
        try {
            apply(*path, label, context, passwords);
        } catch (const std::exception& error) {
            // Files laid over before the failure stay; the update as a whole is not on the image.
            context.warnLeftOut(outcomeName(label),
                                localized("it could not be applied: %@", {std::string(error.what())}),
                                localized("Boing Bag %@ install failed: %@", {label, error.what()}));
        }
    }
}

} // namespace BuildKit::BoingBagUpdates
