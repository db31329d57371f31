/*
 * Makes the file manager's error values and gives each source its identity and its shown name.
 * Each factory here ties a kind, which code can test, to a message for the user, localized when
 * the error is made; deviceRefused alone passes on a text it was given. The values in braces fill
 * the %@ and %lld places of a message in order, so a reworded text must keep their sequence.
 * identityKey and displayName visit the variant with one overload per alternative, and a source
 * type added to it does not compile until both handle it.
 */
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"

#include <system_error>

#include "buildkit/model/Localization.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using BuildKit::localized;

BrowserError BrowserError::unsupportedPartition(const std::string& what) {
    return BrowserError(Kind::unsupportedPartition,
                        localized("Partition type %@ is not supported for browsing.", {what}));
}

BrowserError BrowserError::nameTaken(const std::string& name) {
    return BrowserError(Kind::nameTaken, localized("An item named “%@” already exists here.", {name}));
}

BrowserError BrowserError::namesMeet(const std::string& first, const std::string& second) {
    return BrowserError(Kind::namesMeet,
                        // Said alike by a copy onto a volume and by a pack whose archive would be
                        // unpacked onto one: neither writes anything.
                        localized("%@ and %@ would be one item on an Amiga volume, which does not tell "
                                  "their names apart; nothing was written. Rename one of them first.",
                                  {first, second}));
}

BrowserError BrowserError::notMounted() {
    return BrowserError(Kind::notMounted, localized("No volume is mounted in this pane."));
}

BrowserError BrowserError::readOnly() {
    return BrowserError(Kind::readOnly, localized("This volume is opened read-only."));
}

// The kind is imageReplaced for every change, so code that tests the kind cannot tell a deleted
// file from a rewritten one: the switch only picks the wording, above all the advice on what to
// reopen. A deleted file gets no such advice, as there is nothing left to open.
BrowserError BrowserError::imageReplaced(const std::string& name, FileChange change) {
    switch (change) {
    case FileChange::changed:
        return BrowserError(Kind::imageReplaced,
                            localized("%@ was changed by another program since it was opened here; nothing "
                                      "was written. Reopen it to see it as it is now.",
                                      {name}));
    case FileChange::deleted:
        return BrowserError(
            Kind::imageReplaced,
            localized("%@ was deleted by another program since it was opened here; nothing was "
                      "written.",
                      {name}));
    case FileChange::moved:
        return BrowserError(Kind::imageReplaced,
                            localized("%@ was moved or renamed by another program since it was opened here; "
                                      "nothing was written. Open it where it is now to change it.",
                                      {name}));
    case FileChange::movedAndReplaced:
        return BrowserError(
            Kind::imageReplaced,
            localized("%@ was moved or renamed by another program since it was opened here, and "
                      "another file now has its name; nothing was written. Reopen it to see "
                      "the file that is there now.",
                      {name}));
    // Leaves the switch for the return below it, which also answers for a value outside the
    // enumeration. With no default label here, a compiler can warn when a FileChange is added and
    // has no text.
    case FileChange::replaced:
        break;
    }
    return BrowserError(Kind::imageReplaced,
                        localized("%@ was replaced by another file since it was opened here; nothing was "
                                  "written. Reopen it to see it as it is now.",
                                  {name}));
}

// `where` goes into the sentence as it stands, so the caller passes it already localized, as
// HeldHostFiles does with its window names.
BrowserError BrowserError::sourceOpenElsewhere(const std::string& name, const std::string& where) {
    return BrowserError(Kind::sourceOpenElsewhere,
                        localized("“%@” is open in %@, which still uses it. Close it there first; "
                                  "nothing was changed.",
                                  {name, where}));
}

BrowserError BrowserError::beingBuilt(const std::string& name) {
    return BrowserError(Kind::sourceOpenElsewhere,
                        localized("“%@” is being written by a build, which will put its image there. Try "
                                  "again when the build has ended; nothing was changed.",
                                  {name}));
}

BrowserError BrowserError::deviceAccessDenied() {
    return BrowserError(Kind::deviceAccessDenied,
                        localized("Authorization to access the device was denied."));
}

BrowserError BrowserError::invalidName(const std::string& name) {
    // what() hands out a C string, which would end at a NUL inside the name. Each NUL is therefore
    // shown as a backslash and a zero: the three characters a, NUL, b appear as a\0b.
    std::string shown;
    for (char c : name)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return BrowserError(Kind::invalidName,
                        localized("“%@” cannot be used as a name: a name must not be empty, “.” or “..”, "
                                  "or hold “/”.",
                                  {shown}));
}

BrowserError BrowserError::imageInUse(const std::string& name) {
    return BrowserError(Kind::imageInUse,
                        localized("%@ is already open in the file manager under another name.", {name}));
}

BrowserError BrowserError::treeTooDeep(const std::string& path) {
    return BrowserError(Kind::treeTooDeep,
                        localized("The drawer %@ is nested too deeply or holds itself (a damaged disk or a "
                                  "link to a drawer above it); nothing below it was copied.",
                                  {path}));
}

// The detail follows the localized words unchanged, in whatever language it came.
BrowserError BrowserError::deviceAccessDeniedDetail(const std::string& detail) {
    return BrowserError(Kind::deviceAccessDeniedDetail,
                        localized("Authorization to access the device failed: %@", {detail}));
}

BrowserError BrowserError::deviceRefused(const std::string& detail) {
    std::string text = detail;
    // The detail becomes a whole message, so its first letter is raised: "in use" gives "In use".
    // The empty text is ruled out before its first character is read, and only a to z are touched,
    // which leaves the first byte of a longer UTF-8 character as it was.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return BrowserError(Kind::deviceRefused, text);
}

BrowserError BrowserError::deviceAuthCancelled() {
    return BrowserError(Kind::deviceAuthCancelled, localized("Authorization was cancelled."));
}

BrowserError BrowserError::deviceUnmountFailed(const std::string& detail) {
    return BrowserError(Kind::deviceUnmountFailed,
                        localized("The disk could not be unmounted: %@", {detail}));
}

BrowserError BrowserError::closedWhileOpening(const std::string& name) {
    return BrowserError(
        Kind::closedWhileOpening,
        localized("The file manager was closed before %@ was open; it is closed again.", {name}));
}

fs::path resolvedFilePath(const fs::path& url) {
    std::error_code ec;
    // Made absolute first, since weakly_canonical can leave a relative path relative when not even
    // its first part exists; the key would then change with the working directory.
    const fs::path absolute = fs::absolute(url, ec);
    // The choice between `url` and `absolute` reads the error of the call above, before this call
    // sets `ec` anew. The test on the next line is thus about this call alone.
    const fs::path resolved = fs::weakly_canonical(ec ? url : absolute, ec);
    // The fallback only tidies the text: /a/./b/../c becomes /a/c. Symbolic links stay unresolved
    // in it, so two ways to one file may then give two paths.
    return ec ? url.lexically_normal() : resolved;
}

std::string BrowserSourceDescriptor::identityKey() const {
    struct Key {
        // Image and Adf share one prefix, so a file opened as either kind has the same key. Hard
        // links still give different keys, because only symbolic links are resolved.
        std::string operator()(const Image& s) const { return "file:" + resolvedFilePath(s.url).string(); }
        std::string operator()(const Adf& s) const { return "file:" + resolvedFilePath(s.url).string(); }
        std::string operator()(const PhysicalDevice& s) const { return "device:" + s.bsdName; }
        std::string operator()(const HostFolder& s) const {
            return "host:" + resolvedFilePath(s.url).string();
        }
        // Taken from the descriptor and not from hostURL: whoever fills in an LhaArchive decides
        // which archives count as one source.
        std::string operator()(const LhaArchive& s) const { return "lha:" + s.identityKey; }
    };
    return std::visit(Key{}, source);
}

std::string BrowserSourceDescriptor::displayName() const {
    struct Name {
        std::string operator()(const Image& s) const { return s.url.filename().string(); }
        std::string operator()(const Adf& s) const { return s.url.filename().string(); }
        std::string operator()(const PhysicalDevice& s) const { return s.displayName; }
        std::string operator()(const HostFolder& s) const {
            // A path that ends in a slash has an empty file name, so its parent is used:
            // /data/Work/ is shown as Work.
            const fs::path url = s.url.has_filename() ? s.url : s.url.parent_path();
            // The root has no file name even after that step, and is shown as the whole path, "/".
            return url.filename().empty() ? url.string() : url.filename().string();
        }
        std::string operator()(const LhaArchive& s) const { return s.displayName; }
    };
    return std::visit(Name{}, source);
}

BrowserError BrowserError::notADiskImage(const std::string& name, int64_t bytes) {
    // An empty file gets its own sentence instead of "only 0 bytes". The size is cast because %lld
    // stands for a long long, while int64_t is a plain long on some platforms.
    return BrowserError(Kind::notADiskImage,
                        bytes == 0 ? localized("“%@” is empty: it is not a disk image.", {name})
                                   : localized("“%@” holds only %lld bytes: it is not a disk image.",
                                               {name, static_cast<long long>(bytes)}));
}

} // namespace Orvane
