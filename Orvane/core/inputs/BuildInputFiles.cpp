/*
 * Gives the input scanners shared helpers for names, folder listings and small file reads and
 * writes. Text is handled as UTF-8 through ICU, with case changes that ignore the user's locale
 * and a comparison that follows it. Folder entries carry both the real path, for opening, and a
 * cleaned-up name, for display. Most file helpers answer failure with an empty or false result
 * instead of an exception.
 */
#include "Orvane/core/inputs/BuildInputFiles.hpp"

#include "diskkit/formats/HostFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>

#include <system_error>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace OrvaneCore {

namespace fs = std::filesystem;

// Bytes that are not valid UTF-8 become U+FFFD, so two files may show the same name; open files
// through the path, not through this text.
std::string displayName(const fs::path& path) {
    std::string out;
    icu::UnicodeString::fromUTF8(path.filename().native()).toUTF8String(out);
    return out;
}

// The root locale keeps keys equal on every system: under Turkish rules "I" would become a dotless
// i.
std::string lowerCased(const std::string& utf8) {
    std::string out;
    icu::UnicodeString::fromUTF8(utf8).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// The result can be longer than the input: "ß" becomes "SS".
std::string upperCased(const std::string& utf8) {
    std::string out;
    icu::UnicodeString::fromUTF8(utf8).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

bool containsDecimalDigit(const std::string& utf8) {
    const icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8);
    // Steps by whole code points, so a character stored as two UTF-16 units is tested once.
    // Decimal digits of any script count.
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1))
        if (u_isdigit(s.char32At(i)))
            return true;
    return false;
}

bool startsWithNumber(const std::string& utf8) {
    const icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8);
    // Wider than containsDecimalDigit: letter-like and other numbers such as "Ⅳ" and "½" count
    // too. The length test keeps an empty name from being indexed.
    return s.length() > 0 && (U_GET_GC_MASK(s.char32At(0)) & U_GC_N_MASK) != 0;
}

// "Disk.1.ADF" gives "adf"; "Disk." and a name without a dot both give an empty string.
std::string lowerExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : lowerCased(name.substr(dot + 1));
}

LocalizedCaseInsensitive::LocalizedCaseInsensitive() {
    UErrorCode status = U_ZERO_ERROR;
    // The C/POSIX locale's collation orders every capital before every small letter; it has no
    // case-insensitive order to offer, so such users get the root order.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string(locale.getVariant()) == "POSIX")
        locale = icu::Locale::getRoot();
    collator_.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator_) {
        status = U_ZERO_ERROR;
        collator_.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    // Secondary strength ignores case but keeps accents apart: "abc" equals "ABC", while "resume"
    // and "résumé" differ.
    if (collator_)
        collator_->setStrength(icu::Collator::SECONDARY);
}

LocalizedCaseInsensitive::~LocalizedCaseInsensitive() = default;

// Rely on the sign only, since the byte comparison used when collation is not available may return
// other values than -1 and 1. Zero can also mean names that differ only in case.
int LocalizedCaseInsensitive::compare(const std::string& a, const std::string& b) const {
    if (!collator_)
        return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const auto r = collator_->compareUTF8(a, b, status);
    if (U_FAILURE(status))
        return a.compare(b);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

std::vector<FolderEntry> listFolder(const fs::path& folder, bool skipHidden) {
    std::vector<FolderEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that cannot be opened looks like an empty one; if reading breaks off later, the
    // entries read so far are returned.
    if (ec)
        return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const fs::path& p = it->path();
        const std::string raw = p.filename().native();
        if (skipHidden && !raw.empty() && raw.front() == '.')
            continue;
        FolderEntry e;
        e.path = p;
        e.name = displayName(p);
        struct stat st {};
        // lstat does not follow links, so a link to a folder is marked as a link and not as a
        // directory. collectLines and scan depend on this.
        if (::lstat(p.c_str(), &st) == 0) {
            e.isDirectory = S_ISDIR(st.st_mode);
            e.isRegularFile = S_ISREG(st.st_mode);
            e.isSymlink = S_ISLNK(st.st_mode);
        }
        entries.push_back(std::move(e));
    }
    // The file system gives no fixed order; sorting by raw name bytes makes listings repeatable in
    // any locale.
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return a.path.filename().native() < b.path.filename().native();
    });
    return entries;
}

// Follows links, unlike the flags set by listFolder: a link to a regular file counts here.
bool isRegularFile(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<uint8_t> leadingBytes(const fs::path& path, size_t count) {
    std::vector<uint8_t> bytes;
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer. The type is then
    // checked on the open descriptor, so it belongs to the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.resize(count);
        size_t done = 0;
        // One read may return less than asked, so it repeats until count bytes, the end or an
        // error. Asking for 1024 bytes of a 300-byte file gives 300.
        while (done < count) {
            const ssize_t n = ::read(fd, bytes.data() + done, count - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += size_t(n);
        }
        bytes.resize(done);
    }
    ::close(fd);
    return bytes;
}

// A dangling link exists for this test, as the link itself is examined. A path whose status cannot
// be read counts as missing.
bool pathExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool writeTextAtomically(const fs::path& target, const std::string& text) {
    try {
        DiskKit::writeHostFileAtomically(
            target, DiskKit::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace OrvaneCore
