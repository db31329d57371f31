/*
 * Tells whether a path belongs to the build by two kinds of record: device and inode pairs of
 * files that existed when recorded, and names kept per folder for files that may appear later. The
 * constructor fills both from the output path, and add() extends them. contains() tries identities
 * first, then names, where both the name and its folder must match. The copy source wrapper at the
 * end puts that question to each listed child, so a copied folder leaves the build's files out.
 */
#include "buildkit/nativecore/BuildOwnFiles.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "buildkit/inspect/HiddenWorkFiles.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/MemoryTemporaryDirectory.hpp"
#include "buildkit/nativecore/StageFolder.hpp"
#include "diskkit/device/FileReplacement.hpp"
#include "diskkit/volume/ForwardingCopySource.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

// Where a path is, absolute and without "." or "..", for a comparison by name.
fs::path placeOf(const fs::path& path) {
    // When no absolute path can be made, the given one is normalised as it is. Normalising works
    // on the text alone, so links in the path stay unresolved.
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal();
}

// The file the output names: the file a link there leads to, the output itself when it is no link
// or leads nowhere (the build refuses that output; nothing is its own there but the link).
fs::path imageOf(const fs::path& output) {
    try {
        return placeOf(DiskKit::replacedFile(placeOf(output)));
    } catch (const std::system_error&) {
        return placeOf(output);
    }
}

// Empty text is refused, so a name ending in a bare "-" does not count as numbered. The cast keeps
// isdigit defined for characters above 127.
bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(uint8_t(c)); });
}

} // namespace

// The extension stays in the name, so "Work.hdf" and "Work.img" in one folder have separate locks:
// ".Work.hdf.build-lock" and ".Work.img.build-lock".
fs::path BuildOwnFiles::lockFileOf(const fs::path& image) {
    return image.parent_path() / ("." + image.filename().string() + ".build-lock");
}

// Folder::holds takes names of this shape apart again, so the two must change together.
fs::path BuildOwnFiles::unfinishedName(const fs::path& image, int n) {
    std::string name = image.stem().string() + "-unfinished";
    if (n > 1)
        name += "-" + std::to_string(n);
    return image.parent_path() / (name + image.extension().string());
}

// The constructor and Folder::holds both loop over this list, so an extension added here is
// recognised as a finished file and as a working file.
const std::vector<std::string>& BuildOwnFiles::configurationExtensions() {
    static const std::vector<std::string> extensions{"uae", "fs-uae"};
    return extensions;
}

// Works on a copy because replace_extension changes the path in place; it also puts in the dot
// that the listed extensions lack.
fs::path BuildOwnFiles::configurationOf(const fs::path& image, const std::string& extension) {
    return fs::path(image).replace_extension(extension);
}

// Judges the name alone; the caller must still check that the path lies in this folder.
bool BuildOwnFiles::Folder::holds(const std::string& name) const {
    if (names.count(name))
        return true;
    if (!pattern)
        return false;
    if (*pattern == Pattern::temporary)
        return name.starts_with(kBuildFolderPrefix);
    // The working files beside the image: ".NAME.building-PID-…", of this build or of another.
    const std::string hidden = "." + image.filename().string() + ".";
    if (name.starts_with(hidden) && isHiddenWorkFileName(name, workingTag))
        return true;
    // Configurations have working names of their own: for "Work.hdf" they begin with ".Work.uae."
    // or ".Work.fs-uae.", which the image's prefix above does not cover.
    for (const std::string& extension : configurationExtensions()) {
        const std::string configuration = configurationOf(image, extension).filename().string();
        if (name.starts_with("." + configuration + ".") && isHiddenWorkFileName(name, workingTag))
            return true;
    }
    // "NAME-unfinished.EXT", "NAME-unfinished-N.EXT".
    const std::string stem = image.stem().string() + "-unfinished";
    const std::string extension = image.extension().string();
    // The size test keeps the subtraction below from wrapping when the stem and the extension
    // overlap in a short name.
    if (!name.starts_with(stem) || !name.ends_with(extension) || name.size() < stem.size() + extension.size())
        return false;
    // For "Work-unfinished-12.hdf" the stem takes 15 characters and the extension 4 of 22, which
    // leaves "-12": accepted. "Work-unfinished-old.hdf" leaves "-old" and is refused.
    const std::string_view middle =
        std::string_view(name).substr(stem.size(), name.size() - stem.size() - extension.size());
    return middle.empty() || (middle.front() == '-' && isDigits(middle.substr(1)));
}

BuildOwnFiles::BuildOwnFiles(const fs::path& output, const std::optional<fs::path>& working) {
    const fs::path named = placeOf(output);
    const fs::path image = imageOf(output);
    // This reference points into folders_, and a further folder() call may move the elements, so
    // everything set through it comes before the next such call.
    Folder& beside = folder(image.parent_path());
    beside.pattern = Pattern::image;
    beside.image = image;
    for (const fs::path& file : {image, lockFileOf(image)})
        beside.names.insert(file.filename().string());
    for (const std::string& extension : configurationExtensions())
        beside.names.insert(configurationOf(image, extension).filename().string());
    // The link the user names the image by.
    folder(named.parent_path()).names.insert(named.filename().string());
    // Files not there yet add nothing here and are recognised by the names above.
    addIdentity(named);
    addIdentity(image);
    addIdentity(lockFileOf(image));
    for (const std::string& extension : configurationExtensions())
        addIdentity(configurationOf(image, extension));
    if (working)
        add(*working);
    for (const fs::path& temporary : buildTemporaryDirectories())
        folder(temporary).pattern = Pattern::temporary;
}

BuildOwnFiles BuildOwnFiles::of(const BuildSettings& settings) {
    return BuildOwnFiles(settings.imagePath, fs::path(settings.writtenImagePath()));
}

// For a link, the name recorded is the link's own while the identity is that of its target, so
// both count as the build's.
void BuildOwnFiles::add(const fs::path& path) {
    const fs::path place = placeOf(path);
    folder(place.parent_path()).names.insert(place.filename().string());
    addIdentity(place);
}

// Finds the entry by its normalised path or makes one. The returned reference holds only until the
// next call that adds a folder.
BuildOwnFiles::Folder& BuildOwnFiles::folder(const fs::path& path) {
    const fs::path place = placeOf(path);
    for (Folder& known : folders_)
        if (known.path == place)
            return known;
    Folder made;
    made.path = place;
    // A folder that does not exist yet gets no identity, and sameFolder then compares its path
    // instead.
    struct stat st {};
    if (::stat(place.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        made.identity = Identity{st.st_dev, st.st_ino};
    folders_.push_back(std::move(made));
    return folders_.back();
}

// Uses stat, so a link gives the identity of the file it leads to; a path that cannot be read is
// skipped.
void BuildOwnFiles::addIdentity(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return;
    // Inode numbers are unique only within one device, so the pair is compared.
    const Identity identity{st.st_dev, st.st_ino};
    if (std::find(identities_.begin(), identities_.end(), identity) == identities_.end())
        identities_.push_back(identity);
}

// When both identities are known they decide alone, even if the paths differ in text. The path
// comparison serves only when one is missing.
bool BuildOwnFiles::sameFolder(const Folder& folder, const fs::path& parent) const {
    if (folder.identity) {
        struct stat st {};
        // A bare file name has an empty parent, which means the current folder.
        if (::stat(parent.empty() ? "." : parent.c_str(), &st) == 0)
            return Identity{st.st_dev, st.st_ino} == *folder.identity;
    }
    return placeOf(parent.empty() ? fs::path(".") : parent) == folder.path;
}

bool BuildOwnFiles::containsByName(const fs::path& path) const {
    const std::string name = path.filename().string();
    // The name is tested first, so sameFolder's stat runs only for names that match.
    for (const Folder& folder : folders_)
        if (folder.holds(name) && sameFolder(folder, path.parent_path()))
            return true;
    return false;
}

// A path that lstat cannot read, such as an output not built yet, can still match by name.
bool BuildOwnFiles::contains(const fs::path& path) const {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return containsByName(path);
    return contains(path, st);
}

// The status must come from lstat: one from stat describes the target, and the link branch below
// would not run. A hard link to a recorded file matches too, as it shares the inode.
bool BuildOwnFiles::contains(const fs::path& path, const struct stat& status) const {
    const auto known = [&](const struct stat& st) {
        return std::find(identities_.begin(), identities_.end(), Identity{st.st_dev, st.st_ino}) !=
               identities_.end();
    };
    if (known(status))
        return true;
    struct stat target {};
    if (S_ISLNK(status.st_mode) && ::stat(path.c_str(), &target) == 0 && known(target))
        return true;
    return containsByName(path);
}

// "/x/Work.uae" gives a line, "/x/.Work.hdf.build-lock" gives none.
std::optional<std::string> passedOverLine(const std::string& location) {
    if (fs::path(location).filename().string().starts_with("."))
        return std::nullopt;
    return localized("==> Passed over %@: it is one of this build's own files", {location});
}

namespace {

// Filters in list() only, so the item it is first wrapped around is not tested itself.
class WithoutOwnFiles : public DiskKit::ForwardingCopySourceItem {
public:
    using PassedOver = std::function<void(const std::string&)>;
    WithoutOwnFiles(std::unique_ptr<DiskKit::CopySourceItem> inner, const BuildOwnFiles& own,
                    std::shared_ptr<const PassedOver> passedOver)
        : ForwardingCopySourceItem(std::move(inner)), own_(own), passedOver_(std::move(passedOver)) {}

    std::vector<std::unique_ptr<DiskKit::CopySourceItem>> list() override {
        std::vector<std::unique_ptr<DiskKit::CopySourceItem>> kept;
        for (auto& child : inner().list()) {
            if (own_.contains(child->location())) {
                // The callback may be empty, and then items are dropped silently.
                if (*passedOver_)
                    (*passedOver_)(child->location());
                continue;
            }
            // Wrapping each kept child carries the filter down to the next level.
            kept.push_back(std::make_unique<WithoutOwnFiles>(std::move(child), own_, passedOver_));
        }
        return kept;
    }

private:
    // Held by reference in every wrapped child, so the list must outlive children kept after their
    // parent is gone.
    const BuildOwnFiles& own_;
    std::shared_ptr<const PassedOver> passedOver_;
};

} // namespace

std::unique_ptr<DiskKit::CopySourceItem> withoutOwnFiles(std::unique_ptr<DiskKit::CopySourceItem> source,
                                                         const BuildOwnFiles& own,
                                                         std::function<void(const std::string&)> passedOver) {
    // One shared callback serves the whole tree, so state it keeps is not split among copies.
    return std::make_unique<WithoutOwnFiles>(
        std::move(source), own, std::make_shared<const WithoutOwnFiles::PassedOver>(std::move(passedOver)));
}

} // namespace BuildKit
