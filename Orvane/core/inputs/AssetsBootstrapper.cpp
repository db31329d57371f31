/*
 * Finds the resources shipped with the program and keeps per-user copies of them current. A root
 * folder is picked first, from the override, the folder beside the executable or a fallback, and
 * the resource lookups build on it. A copy is judged by a stamp made of the program version and a
 * fingerprint of the source's file list. When the stamp differs, a new copy is built beside the
 * old one, swapped in by renames, flushed to disk and only then stamped. The override is shared
 * state behind a mutex and is read afresh on each call of resourcesRoot.
 */
#include "Orvane/core/inputs/AssetsBootstrapper.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

#include <QCoreApplication>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "Orvane/core/inputs/BuildInputFiles.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/model/AppVersion.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/ResourceFolder.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/formats/HostFile.hpp"

#ifndef ORVANE_BUNDLED_RESOURCES_DIR
#define ORVANE_BUNDLED_RESOURCES_DIR ""
#endif
#ifndef ORVANE_APP_BUILD
#define ORVANE_APP_BUILD ""
#endif

namespace OrvaneCore::AssetsBootstrapper {

namespace fs = std::filesystem;
using BuildKit::localized;

namespace {

// The stamp lies inside the copy it describes, so moving the old copy aside takes its stamp along.
constexpr const char* stampFileName = ".bundled-version";
constexpr const char* userFilesName = "UserFiles";
constexpr const char* bigMigScriptName = "bigmig-wifi.sh";

// Guards rootOverride, which resourcesRoot reads and overrideResourcesRoot replaces; hold it for
// every access.
std::mutex rootMutex;
std::optional<fs::path> rootOverride;

// Text of nothing but white space gives an empty string. For " 1.2|ab\n" the first kept index is 1
// and the last is 6, so 6 - 1 + 1 = 6 characters stay.
std::string trimmed(const std::string& s) {
    const char* space = " \t\r\n\v\f";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The type is checked before opening, so a pipe or device under this name is not read. An empty
// file gives an empty string, not nullopt.
std::optional<std::string> readText(const fs::path& p) {
    if (!isRegularFile(p))
        return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh, empty sibling folder of `destination` whose name starts with a full stop.
std::optional<fs::path> siblingFolder(const fs::path& destination, const char* role) {
    // For "/d/Assets" and the role "incoming" the pattern is "/d/.Assets.incoming-XXXXXX", and
    // mkdtemp overwrites the six X in place with a unique ending. Sharing the parent folder
    // matters because rename cannot move a folder across file systems.
    std::string pattern =
        (destination.parent_path() /
         std::string(".").append(destination.filename().string()).append(".").append(role).append("-XXXXXX"))
            .string();
    if (!::mkdtemp(pattern.data()))
        return std::nullopt;
    return fs::path(pattern);
}

// Adds one line "relative path|size|seconds" per regular file, such as
// "System/Prefs|120|1700000000", walking subfolders depth first. Links to folders are not entered,
// so a link cycle cannot trap the recursion. Empty folders leave no trace in the lines.
void collectLines(const fs::path& folder, const std::string& prefix, std::vector<std::string>& lines) {
    for (const auto& entry : listFolder(folder, true)) {
        const std::string relative = prefix + entry.name;
        if (entry.isDirectory) {
            collectLines(entry.path, relative + "/", lines);
            continue;
        }
        if (!entry.isRegularFile)
            continue; // links and special files give no line
        struct stat st {};
        if (::lstat(entry.path.c_str(), &st) != 0)
            continue;
        // Whole seconds toward zero: before 1970 the kernel's seconds are one below that.
        int64_t seconds = int64_t(st.st_mtim.tv_sec);
        // Half a second before 1970 is held as -1 s plus 500000000 ns, and becomes 0 here.
        if (seconds < 0 && st.st_mtim.tv_nsec > 0)
            seconds += 1;
        lines.push_back(relative + "|" + std::to_string(int64_t(st.st_size)) + "|" + std::to_string(seconds));
    }
}

// Copies the tree below `source` into the new folder `destination` through the kit's host calls,
// links as links. The first failure ends it and is told in `failure`: the file, as it will be
// named once the copy is in place at `shown`, and why.
bool copyTree(const fs::path& source, const fs::path& destination, const fs::path& shown,
              std::string& failure) {
    std::error_code ec;
    // Folders are made anew with default permissions under the umask; the source folder's mode is
    // not carried over.
    fs::create_directory(destination, ec);
    if (ec) {
        failure = localized("%@: %@", {shown.string(), ec.message()});
        return false;
    }
    fs::directory_iterator it(source, ec);
    // Hidden entries are copied too, although contentFingerprint leaves them out: a change to a
    // hidden file alone does not cause a new copy.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path from = it->path();
        const fs::path to = destination / from.filename();
        const fs::path named = shown / from.filename();
        // The link itself is asked for its type, not its target, so a link to a folder is
        // recreated as a link and never walked into.
        const auto type = it->symlink_status(ec).type();
        if (ec)
            break;
        if (type == fs::file_type::directory) {
            if (!copyTree(from, to, named, failure))
                return false;
        } else if (type == fs::file_type::symlink) {
            fs::copy_symlink(from, to, ec);
        } else {
            DiskKit::copyHostFile(from, to, ec);
        }
        if (ec) {
            failure = localized("%@: %@", {named.string(), ec.message()});
            return false;
        }
    }
    // An error left here came from reading the source folder itself (opening it, stepping on or
    // asking an entry's type), so the source is named instead of a copied file.
    if (ec) {
        failure = localized("%@: %@", {source.string(), ec.message()});
        return false;
    }
    return true;
}

// Brings composed and decomposed spellings of a name to one form: "e" plus U+0301 becomes U+00E9.
// If ICU fails, the text comes back unchanged. It serves only as a sort key in contentFingerprint.
std::string nfc(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return utf8;
    icu::UnicodeString normal = normalizer->normalize(icu::UnicodeString::fromUTF8(utf8), status);
    if (U_FAILURE(status))
        return utf8;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

} // namespace

fs::path applicationSupportDirectory() {
    const fs::path folder = BuildKit::orvaneDataDirectory();
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

// The override wins over everything else and is returned as a copy, so the lock is not held while
// the file system is searched.
fs::path resourcesRoot() {
    {
        std::lock_guard lock(rootMutex);
        if (rootOverride)
            return *rootOverride;
    }
    if (QCoreApplication::instance()) {
        const fs::path installed =
            fs::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "share" / "orvane";
        std::error_code ec;
        // Only a folder that really holds "BundledResources" is accepted; otherwise the search
        // goes on to the fallbacks below. Normalizing turns "/usr/bin/../share/orvane" into
        // "/usr/share/orvane".
        if (fs::is_directory(installed / "BundledResources", ec))
            return installed.lexically_normal();
    }
    // A build for installing has no build tree to fall back on.
    if (std::string_view(ORVANE_BUNDLED_RESOURCES_DIR).empty())
        return BuildKit::installedDataDirectory();
    return fs::path(ORVANE_BUNDLED_RESOURCES_DIR).parent_path();
}

void overrideResourcesRoot(std::optional<fs::path> root) {
    std::lock_guard lock(rootMutex);
    rootOverride = std::move(root);
}

std::optional<fs::path> packageResourcesURL() {
    const fs::path bundled = resourcesRoot() / "BundledResources";
    std::error_code ec;
    if (fs::is_directory(bundled, ec))
        return bundled;
    return std::nullopt;
}

std::optional<fs::path> diskwrightExecutable() {
    // Qt can tell the executable's folder only once an application object exists, so without one
    // there is no answer.
    if (!QCoreApplication::instance())
        return std::nullopt;
    const fs::path beside = fs::path(QCoreApplication::applicationDirPath().toStdString()) / "diskwright";
    if (::access(beside.c_str(), X_OK) != 0)
        return std::nullopt;
    return beside;
}

std::optional<fs::path> resourceFolderURL(const std::string& name) {
    if (auto bundled = packageResourcesURL(); bundled && pathExists(*bundled / name))
        return *bundled / name;
    const fs::path top = resourcesRoot() / name;
    if (pathExists(top))
        return top;
    return std::nullopt;
}

std::optional<fs::path> assetsDirectory() {
    return resourceFolderURL("Assets");
}

// "1.2" and "45" give "1.2+45"; an empty version with "45" gives "45", without the plus sign.
std::string versionStamp(const std::string& version, const std::string& build) {
    std::string stamp = version;
    if (!build.empty())
        stamp += (stamp.empty() ? "" : "+") + build;
    return stamp.empty() ? "0" : stamp;
}

std::string appVersionStamp() {
    return versionStamp(BuildKit::appVersion(), ORVANE_APP_BUILD);
}

std::string contentFingerprint(const fs::path& folder) {
    std::error_code ec;
    // Opened only to tell an unreadable folder from an empty one, since listFolder returns an
    // empty list for both. An empty folder still gets 16 digits.
    fs::directory_iterator probe(folder, ec);
    if (ec)
        return "0";
    std::vector<std::string> lines;
    collectLines(folder, "", lines);
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(lines.size());
    for (auto& line : lines)
        keyed.emplace_back(nfc(line), std::move(line));
    // Sorting by the normalized form, then by the raw line, makes the result independent of the
    // order in which folders were walked. The hash below still takes the raw bytes, so a
    // differently spelled name changes the fingerprint.
    std::sort(keyed.begin(), keyed.end());
    uint64_t hash = 0x14650fb0739d0383ULL;
    const auto mix = [&](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    for (const auto& [key, line] : keyed) {
        for (unsigned char c : line)
            mix(c);
        // The line end is mixed in as well, so that moving characters from one line to the next
        // changes the hashed bytes.
        mix(0x0a);
    }
    // Sixteen hex digits and the closing null.
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash);
    return text;
}

namespace {
bool refreshCopyTelling(const fs::path& source, const fs::path& destination, const std::string& stampName,
                        const std::vector<std::string>& requiredPaths, std::string& failure);
} // namespace

bool refreshCopy(const fs::path& source, const fs::path& destination, const std::string& stampName,
                 const std::vector<std::string>& requiredPaths, std::string* failure) {
    std::string why;
    const bool done = refreshCopyTelling(source, destination, stampName, requiredPaths, why);
    // The text is cleared on success, so a caller's string never keeps an older message.
    if (failure)
        *failure = done ? std::string() : why;
    return done;
}

namespace {

bool refreshCopyTelling(const fs::path& source, const fs::path& destination, const std::string& stampName,
                        const std::vector<std::string>& requiredPaths, std::string& failure) {
    // With the stamp "1.2+45" this is "1.2+45|" and the 16 digits. A new program version therefore
    // renews the copy even when the files are the same.
    const std::string expected = appVersionStamp() + "|" + contentFingerprint(source);
    const fs::path stampFile = destination / stampName;
    const bool requiredMissing =
        std::any_of(requiredPaths.begin(), requiredPaths.end(),
                    [&](const std::string& rel) { return !pathExists(destination / rel); });
    std::error_code ec;
    const bool destinationExists = fs::is_directory(destination, ec);
    // The stamp describes the source, not the state of the copy, so the required paths are checked
    // separately: if one was deleted, the copy is made again despite a matching stamp.
    if (auto stamp = readText(stampFile);
        stamp && trimmed(*stamp) == expected && !requiredMissing && destinationExists)
        return true;

    // The new copy is made beside the old one and swapped in by renames, so the user's folder
    // inside the old copy is moved, never copied or deleted, and a failure leaves the old copy.
    fs::create_directories(destination.parent_path(), ec);
    const auto incoming = siblingFolder(destination, "incoming");
    if (!incoming) {
        failure = localized("%@: %@", {destination.parent_path().string(), std::strerror(errno)});
        return false;
    }
    // Returns false so that a failing step can clean up and answer in one statement.
    const auto discardIncoming = [&] {
        std::error_code ignored;
        fs::remove_all(*incoming, ignored);
        return false;
    };
    // Copied into the fresh folder itself, which then holds nothing else.
    fs::remove(*incoming, ec);
    if (!copyTree(source, *incoming, destination, failure))
        return discardIncoming();
    // What follows moves folders aside and back; a step that fails says which.
    const auto failed = [&](const fs::path& folder, const std::error_code& error) {
        failure = localized("%@: %@", {folder.string(), error.message()});
        return discardIncoming();
    };

    std::optional<fs::path> previous;
    if (pathExists(destination)) {
        previous = siblingFolder(destination, "previous");
        if (!previous)
            return failed(destination.parent_path(), std::error_code(errno, std::generic_category()));
        fs::remove(*previous, ec); // rename needs the name free
        fs::rename(destination, *previous, ec);
        if (ec) {
            // Saved because the next call reuses ec and would overwrite the reason for the
            // failure.
            const std::error_code error = ec;
            fs::remove(*previous, ec);
            return failed(destination, error);
        }
    }
    const auto restorePrevious = [&] {
        std::error_code ignored;
        if (previous)
            fs::rename(*previous, destination, ignored);
    };
    bool userFilesMoved = false;
    // The user's folder goes into the new copy before that copy is swapped in, so the destination
    // never appears without it. The shipped folder is removed first because rename cannot replace
    // a folder that has entries.
    if (previous && pathExists(*previous / userFilesName)) {
        fs::remove_all(*incoming / userFilesName, ec); // a shipped folder of that name gives way
        fs::rename(*previous / userFilesName, *incoming / userFilesName, ec);
        if (ec) {
            restorePrevious();
            return failed(*previous / userFilesName, ec);
        }
        userFilesMoved = true;
    }
    fs::rename(*incoming, destination, ec);
    if (ec) {
        const std::error_code error = ec;
        std::error_code ignored;
        // The order matters: the user's folder goes back into the old copy first, then the old
        // copy takes its name again, and only then does failed() delete the incoming folder with
        // whatever is still in it.
        if (userFilesMoved)
            fs::rename(*incoming / userFilesName, *previous / userFilesName, ignored);
        restorePrevious();
        return failed(destination, error);
    }
    // The user's folder has already moved to the new copy, so what goes here is the rest of the
    // old one.
    if (previous)
        fs::remove_all(*previous, ec);
    // The stamp vouches for the copy, so the copy reaches the disk first: a crash could otherwise
    // leave the stamp over files never written, and the copy would never be made again.
    const int folder = DiskKit::HostIO::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flushed = folder >= 0 && DiskKit::HostIO::syncfs(folder) == 0;
    // Kept before close, which may change errno.
    const int flushError = errno;
    if (folder >= 0)
        ::close(folder);
    if (!flushed) {
        failure = localized("%@: %@", {destination.string(), std::strerror(flushError)});
        return false;
    }
    // Last: a copy without its stamp is simply made again next time.
    if (!writeTextAtomically(stampFile, expected)) {
        failure = localized("%@ could not be written", {stampFile.string()});
        return false;
    }
    return true;
}

} // namespace

std::optional<fs::path> bootstrapIfNeeded(std::string* failure) {
    const auto shipped = assetsDirectory();
    if (!shipped)
        return std::nullopt;
    const fs::path destination = applicationSupportDirectory() / "Assets";
    std::vector<std::string> required = {"AmigaFiles/System", "AmigaFiles/EMU68Boot"};
    const std::string pVision = "AmigaFiles/System/Devs/Picasso96Settings.pVision";
    // Required only when it is shipped; otherwise it would be missing after every copy and each
    // start would copy again.
    if (pathExists(*shipped / pVision))
        required.push_back(pVision);
    if (refreshCopy(*shipped, destination, stampFileName, required, failure))
        return destination;
    return std::nullopt;
}

// False also when no input tables are shipped. The reason for a failed copy is not passed on.
bool bootstrapInputFiles() {
    const auto shipped = resourceFolderURL("InputFiles");
    if (!shipped)
        return false;
    return refreshCopy(*shipped, applicationSupportDirectory() / "InputFiles", stampFileName, {});
}

// The path is not checked for existence; copyBigMigWiFiScript does that and reports a missing
// script.
std::optional<fs::path> bigMigWiFiScriptURL() {
    const auto bundled = packageResourcesURL();
    if (!bundled)
        return std::nullopt;
    return *bundled / "MiSTer" / bigMigScriptName;
}

std::vector<std::string> copyBigMigWiFiScript(const fs::path& image, const std::optional<fs::path>& script) {
    const std::string name = bigMigScriptName;
    if (!script || !pathExists(*script))
        return {localized(
            "\u26A0\uFE0F %@ is missing from the app bundle \u2014 BigMig on WiFi: see the handbook.",
            {name})};
    const fs::path target = image.parent_path() / name;
    std::error_code ec;
    // copy_file without options refuses an existing target, so an older script is removed first. A
    // link there is removed itself, even a dangling one, rather than written through.
    if (pathExists(target))
        fs::remove(target, ec);
    if (!ec)
        fs::copy_file(*script, target, ec);
    if (ec)
        return {localized("\u26A0\uFE0F Could not write %@: %@", {name, ec.message()})};
    return {localized(
        "==> BigMig network: wired port only. %@ is next to the image for a MiSTer on WiFi \u2014 see the "
        "handbook, MiSTer \u2192 BigMig.",
        {name})};
}

} // namespace OrvaneCore::AssetsBootstrapper
