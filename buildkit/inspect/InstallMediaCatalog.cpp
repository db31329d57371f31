/*
 * Reads catalogue CSV files and turns them into tables of install media keyed by MD5. load() takes
 * the paths from candidateFiles() in order, parseEntries() reads and checks one file, parseText()
 * makes its rows, and a later row replaces an earlier one with the same digest. Files and rows
 * that do not fit are passed over without an error. Once shared() has built its read-only
 * catalogue, new search folders reach it only through reloadShared() or setShared().
 */
#include "buildkit/inspect/InstallMediaCatalog.hpp"

#include "diskkit/device/HostIO.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/ResourceFolder.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "diskkit/formats/TextEncoding.hpp"

namespace BuildKit {

namespace {

// Separate locks: the first build of the shared catalogue reads the search folders.
std::mutex sharedMutex;
std::shared_ptr<const InstallMediaCatalog> sharedCatalog;
std::mutex searchMutex;
std::vector<std::filesystem::path> searchDirectories;

std::string trimmedCell(std::string_view text) {
    return trimmed(text, TrimSet::spacesAndNewlines);
}

// The root locale keeps the result the same on every host: under Turkish rules the i in "it" would
// not become a plain I.
std::string uppercasedText(const std::string& utf8) {
    auto text = icu::UnicodeString::fromUTF8(utf8);
    text.toUpper(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool contains(const std::string& text, std::string_view needle) {
    return text.find(needle) != std::string::npos;
}

// Lines at every line break: LF, CR, CR LF, VT, FF, NEL, LS and PS; empty lines dropped.
std::vector<std::string> nonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    const auto flush = [&] {
        if (!current.empty())
            lines.push_back(std::move(current));
        // A moved-from string has no guaranteed content, so it is emptied before the next line is
        // gathered.
        current.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r' || c == 0x0B || c == 0x0C) {
            flush();
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            flush();
            // NEL is two bytes in UTF-8; the second is skipped so that it does not open the next
            // line.
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            flush();
            i += 2;
        } else {
            current.push_back(text[i]);
        }
    }
    flush();
    return lines;
}

// Empty cells are kept, so columns stay aligned with the header: "a,,b" gives three. Even an empty
// line gives one cell, which parseText() relies on when it takes row.front().
std::vector<std::string> cells(const std::string& line, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t at = line.find(separator, start);
        out.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return out;
        start = at + 1;
    }
}

// Takes lower-case digits only, so callers lower the text first. The length rules out a 40-digit
// SHA-1 even where a sha1 heading chose the column.
bool isDigest(const std::string& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<std::string> readCatalogueFile(const std::filesystem::path& file) {
    // Non-blocking, so a FIFO named like a catalogue cannot stall the program.
    const int fd = DiskKit::HostIO::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    struct stat st {};
    // The checks run on the open descriptor, so they hold for the very file that is read, and the
    // size limit comes before the buffer is allocated.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= InstallMediaCatalog::maxFileBytes;
    if (ok) {
        text.resize(size_t(st.st_size));
        size_t done = 0;
        while (ok && done < text.size()) {
            const ssize_t n = DiskKit::HostIO::read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // An error, or an end reached early because the file shrank after fstat, refuses the
            // whole file, so no cut-off row is parsed.
            if (n <= 0)
                ok = false;
            else
                done += size_t(n);
        }
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return text;
}

} // namespace

const std::array<const char*, 5>& InstallMediaCatalog::fileNames() {
    static const std::array<const char*, 5> names{"ListofInstallMedia.csv", "ListofInstallMediaChecksums.csv",
                                                  "ListofMedia.csv", "ListofMediaChecksums.csv",
                                                  "InstallMedia.csv"};
    return names;
}

// The order of the names outranks the order of the columns: with "friendlyname" listed before
// "name", the header "name,friendlyname" gives 1. Partial matches are tried only after every exact
// name has failed. The header must already be trimmed and in lower case.
std::optional<size_t> InstallMediaCatalog::columnIndex(const std::vector<std::string>& exact,
                                                       const std::vector<std::string>& containing,
                                                       const std::vector<std::string>& header) {
    for (const auto& name : exact)
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name)
                return i;
    for (const auto& name : containing)
        for (size_t i = 0; i < header.size(); ++i)
            if (contains(header[i], name))
                return i;
    return std::nullopt;
}

std::vector<InstallMediaCatalog::Entry> InstallMediaCatalog::parseText(const std::string& utf8) {
    const auto lines = nonEmptyLines(utf8);
    if (lines.size() < 2)
        return {};
    // The header alone decides: one semicolon in it makes the semicolon the separator for all
    // rows, and commas are then plain text.
    const char separator = contains(lines[0], ";") ? ';' : ',';
    std::vector<std::string> header;
    for (const auto& cell : cells(lines[0], separator))
        header.push_back(lowercasedText(trimmedCell(cell)));

    // No partial names are given for the digest, so a heading such as "md5 sum" is not found and
    // each row falls back to its first cell.
    const auto md5Column = columnIndex({"md5", "hash", "checksum", "sha1", "sha-1"}, {}, header);
    const auto kindColumn = columnIndex({"installmedia", "mediatype", "media", "kind", "type"},
                                        {"installmedia", "mediatype", "media", "kind", "type"}, header);
    const auto nameColumn =
        columnIndex({"friendlyname", "medianame", "diskname", "filename", "adf_name", "name", "file"},
                    {"friendlyname", "medianame", "diskname", "filename", "adf_name", "name"}, header);
    const auto versionColumn = columnIndex({"workbenchversion", "osversion", "version", "os"},
                                           {"workbenchversion", "osversion", "version"}, header);
    const auto localeColumn = columnIndex({"locale", "language"}, {"locale", "language"}, header);
    const auto categoryColumn = columnIndex({"category"}, {"category"}, header);
    const auto notesColumn = columnIndex({"notes", "comment"}, {"notes", "comment"}, header);

    std::vector<Entry> entries;
    for (size_t l = 1; l < lines.size(); ++l) {
        const std::string trimmedLine = trimmedCell(lines[l]);
        if (trimmedLine.empty() || trimmedLine.front() == '#')
            continue;
        std::vector<std::string> row;
        for (const auto& cell : cells(lines[l], separator))
            row.push_back(trimmedCell(cell));
        // A column absent from the header, a row too short to reach it and an empty cell all read
        // as no value, so the defaults below cover all three.
        const auto cell = [&](std::optional<size_t> column) -> std::optional<std::string> {
            if (!column || *column >= row.size() || row[*column].empty())
                return std::nullopt;
            return row[*column];
        };
        Entry entry;
        // The digest decides whether the row counts at all. Without a digest column, or with an
        // empty cell there, the first cell is tried.
        entry.md5 = lowercasedText(cell(md5Column).value_or(row.front()));
        if (!isDigest(entry.md5))
            continue;
        const auto name = cell(nameColumn);
        const std::string kind = lowercasedText(cell(kindColumn).value_or(""));
        const std::string lowerName = lowercasedText(name.value_or(""));
        // The kind cell outranks the file name, and the tests run in order: "CD disk" gives adf
        // because "disk" is tested first, "cdrom" gives iso. An empty kind with the name
        // "Install3.9.ISO" gives iso by its ending; with no clue at all the row is an adf.
        if (contains(kind, "adf") || contains(kind, "disk"))
            entry.kind = InstallMediaKind::adf;
        else if (contains(kind, "iso") || contains(kind, "cd"))
            entry.kind = InstallMediaKind::iso;
        else if (contains(kind, "lha") || contains(kind, "archive"))
            entry.kind = InstallMediaKind::lha;
        else if (lowerName.ends_with(".iso"))
            entry.kind = InstallMediaKind::iso;
        else if (lowerName.ends_with(".lha"))
            entry.kind = InstallMediaKind::lha;
        else
            entry.kind = InstallMediaKind::adf;
        const auto version = cell(versionColumn);
        const auto release = version ? fromRawValue<AmigaOSVersion>(*version) : std::nullopt;
        entry.osVersion = release && *release != AmigaOSVersion::unknown ? *release : AmigaOSVersion::unknown;
        entry.name = name.value_or("Unknown");
        if (const auto locale = cell(localeColumn))
            entry.localeID = uppercasedText(*locale);
        if (const auto category = cell(categoryColumn))
            entry.category = fromRawValue<ADFCategory>(lowercasedText(*category));
        entry.notes = cell(notesColumn);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<InstallMediaCatalog::Entry> InstallMediaCatalog::parseEntries(const std::filesystem::path& file) {
    const auto text = readCatalogueFile(file);
    if (!text || !DiskKit::isValidUtf8(
                     DiskKit::ByteView(reinterpret_cast<const uint8_t*>(text->data()), text->size())))
        return {};
    return parseText(*text);
}

// The order decides which file wins, as load() lets later rows replace earlier ones: program
// resources, additional folders, the data folder, then InputFiles in the working directory. A
// user's row can thus replace one that ships with the program.
std::vector<std::filesystem::path> InstallMediaCatalog::candidateFiles() {
    std::vector<std::filesystem::path> files;
    const auto resources = resourcesDirectory();
    for (const char* name : fileNames()) {
        std::error_code ec;
        if (std::filesystem::exists(resources / "InputFiles" / name, ec))
            files.push_back(resources / "InputFiles" / name);
        else if (std::filesystem::exists(resources / name, ec))
            files.push_back(resources / name);
    }
    std::vector<std::filesystem::path> folders = additionalSearchDirectories();
    folders.push_back(orvaneDataDirectory() / "InputFiles");
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (!ec)
        folders.push_back(cwd / "InputFiles");
    for (const auto& folder : folders)
        for (const char* name : fileNames())
            files.push_back(folder / name);
    return files;
}

InstallMediaCatalog InstallMediaCatalog::load() {
    // Gathering by digest first leaves one entry per digest and makes the entries come out in
    // digest order, whatever the order of the files.
    std::map<std::string, Entry> byDigest;
    for (const auto& file : candidateFiles())
        for (auto& entry : parseEntries(file))
            byDigest.insert_or_assign(entry.md5, std::move(entry));
    InstallMediaCatalog catalog;
    for (auto& [md5, entry] : byDigest) {
        auto& map = entry.kind == InstallMediaKind::adf   ? catalog.adfByMd5
                    : entry.kind == InstallMediaKind::iso ? catalog.isoByMd5
                                                          : catalog.lhaByMd5;
        // The table takes its copy before the entry is moved into the list; the other way round it
        // would store a moved-from entry.
        map.emplace(md5, entry);
        catalog.entries.push_back(std::move(entry));
    }
    return catalog;
}

std::shared_ptr<const InstallMediaCatalog> InstallMediaCatalog::shared() {
    // The lock is held while the files are read, so threads asking at the same time wait for one
    // build. load() takes searchMutex inside it, so code holding searchMutex must not ask for
    // sharedMutex.
    std::lock_guard lock(sharedMutex);
    if (!sharedCatalog)
        sharedCatalog = std::make_shared<const InstallMediaCatalog>(load());
    return sharedCatalog;
}

// Holders of the earlier catalogue keep it alive through their own pointer and see no change;
// later calls of shared() get the new one.
void InstallMediaCatalog::setShared(InstallMediaCatalog catalog) {
    auto replacement = std::make_shared<const InstallMediaCatalog>(std::move(catalog));
    std::lock_guard lock(sharedMutex);
    sharedCatalog = std::move(replacement);
}

void InstallMediaCatalog::reloadShared() {
    // load() finishes before the lock is taken, so shared() can go on serving an earlier catalogue
    // while files are read.
    setShared(load());
}

std::vector<std::filesystem::path> InstallMediaCatalog::additionalSearchDirectories() {
    std::lock_guard lock(searchMutex);
    return searchDirectories;
}

void InstallMediaCatalog::setAdditionalSearchDirectories(std::vector<std::filesystem::path> folders) {
    std::lock_guard lock(searchMutex);
    searchDirectories = std::move(folders);
}

} // namespace BuildKit
