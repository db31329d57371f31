#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <ostream>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/formats/UaeMetafile.hpp"
#include "diskkit/volume/OpenAmigaVolume.hpp"
#include "disktool/cli/CommandExit.hpp"
#include "disktool/cli/Parsing.hpp"
#include "disktool/commands/Commands.hpp"

using namespace VadozIrezEve;

namespace diskwright {

namespace {

std::string sizeColumn(bool isDirectory, int64_t size) {
    if (isDirectory)
        return std::string(11, ' ');
    char text[32];
    std::snprintf(text, sizeof text, "%11lld", static_cast<long long>(size));
    return text;
}

icu::UnicodeString unicode(const std::string& utf8) {
    return icu::UnicodeString::fromUTF8(utf8);
}

std::string lowerCased(const std::string& utf8) {
    std::string out;
    unicode(utf8).toLower().toUTF8String(out);
    return out;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return unicode(a).caseCompare(unicode(b), U_FOLD_CASE_DEFAULT) == 0;
}

struct FsOptions {
    std::optional<int64_t> sliceLBA;
    bool recursive = false;
    bool protection = false;
    bool uaeMetadata = false;
    Args positionals;
};

// `disk fs dir` on a path that names a file: the file's own line from its parent's listing.
void listSingleFile(AmigaVolumeOperations& volume, const std::string& path, std::ostream& out,
                    std::ostream& err) {
    auto components = splitPathComponents(path);
    std::vector<AmigaVolumeEntry> siblings;
    if (!components.empty()) {
        const std::string last = components.back();
        components.pop_back();
        std::string parent;
        for (auto& c : components)
            parent = parent.empty() ? c : parent + "/" + c;
        try {
            siblings = volume.listEntries(parent);
        } catch (const std::exception&) {
        }
        for (auto& e : siblings) {
            if (equalIgnoringCase(e.name, last)) {
                out << "  Type  Size        Name\n";
                out << "  FILE  " << sizeColumn(false, e.byteSize) << "  " << e.name << "\n";
                return;
            }
        }
    }
    fail(err, "disk fs dir: '" + path + "' not found", 1);
}

void fsDir(AmigaVolumeOperations& volume, const FsOptions& o, std::ostream& out, std::ostream& err) {
    const std::string path = o.positionals.size() > 2 ? o.positionals[2] : "";
    if (o.recursive) {
        for (auto& line : volume.listRecursive(path))
            out << line << "\n";
        return;
    }
    std::vector<AmigaVolumeEntry> entries;
    try {
        entries = volume.listEntries(path);
    } catch (const AmigaDiskError& e) {
        // A path asked for and not there is the caller's mistake (status 1), not a disk failure.
        if (e.kind() == AmigaDiskError::Kind::pathNotFound)
            fail(err, "disk fs dir: '" + path + "' not found", 1);
        if (e.kind() != AmigaDiskError::Kind::notADirectory)
            throw;
        listSingleFile(volume, path, out, err);
        return;
    }
    if (entries.empty()) {
        out << "(empty)\n";
        return;
    }
    out << (o.protection ? "  Type  Prot      Size        Name\n" : "  Type  Size        Name\n");
    for (auto& e : entries) {
        out << "  " << (e.isDirectory ? "DIR " : "FILE") << "  ";
        if (o.protection)
            out << UaeMetafile::maskString(e.protection) << "  ";
        out << sizeColumn(e.isDirectory, e.byteSize) << "  " << e.name << "\n";
    }
}

} // namespace

void fsCommand(const Args& a, std::ostream& out, std::ostream& err) {
    const std::string& word = a[0];
    FsOptions o;
    for (size_t i = 1; i < a.size(); ++i) {
        const std::string& arg = a[i];
        if (arg == "--slice-lba") {
            auto n = i + 1 < a.size() ? parseInt64(a[i + 1]) : std::nullopt;
            if (!n || *n < 0)
                fail(err, "disk fs: --slice-lba needs a value", 1);
            o.sliceLBA = *n;
            ++i;
        } else if (arg == "--recursive") {
            o.recursive = true;
        } else if (arg == "--protection") {
            o.protection = true;
        } else if (arg == "--uaemetadata") {
            o.uaeMetadata = true;
            if (i + 1 < a.size() && (a[i + 1] == "UaeMetafile" || a[i + 1] == "UaeFsDb"))
                ++i;
        } else {
            o.positionals.push_back(arg);
        }
    }
    const Args& p = o.positionals;
    if (p.size() < 2)
        exitWithUsage(err, "disk fs " + word + " <image> <partition> ...");
    struct Word {
        const char* name;
        size_t positionals;
        const char* usage;
    };
    static const Word words[] = {
        {"dir", 2, ""},
        {"mkdir", 3, "disk fs mkdir <image> <partition> <amiga-path>"},
        {"copy", 4, "disk fs copy <image> <partition> <host-src> <amiga-dst>"},
        {"extract", 4, "disk fs extract <image> <partition> <amiga-src> <host-dst>"},
        {"delete", 3, "disk fs delete <image> <partition> <amiga-path>"},
    };
    auto known =
        std::find_if(std::begin(words), std::end(words), [&](const Word& w) { return word == w.name; });
    if (known == std::end(words))
        fail(err, "disk fs: unknown subcommand '" + word + "'", 1);
    if (p.size() < known->positionals)
        exitWithUsage(err, known->usage);
    // Listing and extracting only read: they work on write-protected images and cards.
    const bool readOnly = word == "dir" || word == "extract";
    try {
        auto volume = openAmigaVolume(std::filesystem::path(p[0]), p[1], o.sliceLBA, readOnly, false);
        if (word == "dir") {
            fsDir(*volume, o, out, err);
        } else if (word == "mkdir") {
            volume->makeDirectory(p[2]);
            volume->flush();
            out << "disk fs mkdir: created '" << p[2] << "'\n";
        } else if (word == "copy") {
            volume->copyFromHost(p[2], p[3], o.uaeMetadata);
            volume->flush();
            out << "disk fs copy: '" << p[2] << "' \u2192 '" << p[3] << "'\n";
        } else if (word == "extract") {
            volume->extractToHost(p[2], p[3]);
            out << "disk fs extract: '" << p[2] << "' \u2192 '" << p[3] << "'\n";
        } else {
            volume->deleteItem(p[2]);
            volume->flush();
            out << "disk fs delete: '" << p[2] << "'\n";
        }
    } catch (const std::exception& e) {
        out.flush();
        fail(err, "disk fs " + word + ": " + e.what(), 2);
    }
}

void fatCommand(const Args& a, std::ostream& out, std::ostream& err) {
    const std::string& word = a[0];
    int64_t mbrIndex = 0;
    Args p;
    for (size_t i = 1; i < a.size(); ++i) {
        if (a[i] == "--mbr-index") {
            auto n = i + 1 < a.size() ? parseInt64(a[i + 1]) : std::nullopt;
            if (!n)
                fail(err, "disk fat: --mbr-index needs a value", 1);
            mbrIndex = *n;
            ++i;
        } else if (a[i] != "--recursive") {
            p.push_back(a[i]);
        }
    }
    if (p.empty())
        exitWithUsage(err, "disk fat " + word + " <image> ...");
    struct Word {
        const char* name;
        size_t positionals;
        const char* usage;
        bool readOnly;
    };
    static const Word words[] = {
        {"dir", 1, "", true},
        {"exists", 2, "disk fat exists <image> <fat-path>", true},
        {"mkdir", 2, "disk fat mkdir <image> <fat-path>", false},
        {"copy", 3, "disk fat copy <image> <host-src> <fat-dst>", false},
        {"copydir", 3, "disk fat copydir <image> <host-src-dir> <fat-dst-dir>", false},
        {"extract", 3, "disk fat extract <image> <fat-src> <host-dst>", true},
        {"delete", 2, "disk fat delete <image> <fat-path>", false},
    };
    auto known =
        std::find_if(std::begin(words), std::end(words), [&](const Word& w) { return word == w.name; });
    if (known == std::end(words))
        fail(err, "disk fat: unknown subcommand '" + word + "'", 1);
    if (p.size() < known->positionals)
        exitWithUsage(err, known->usage);
    try {
        if (mbrIndex < 0)
            throw AmigaDiskError::mbrPartitionOutOfBounds(mbrIndex);
        auto volume = FAT32Volume::open(p[0], mbrIndex, known->readOnly);
        if (word == "dir") {
            const std::string path = p.size() > 1 ? p[1] : "/";
            if (!volume->exists(path))
                fail(err, "disk fat dir: '" + path + "' not found", 1);
            std::vector<FAT32Entry> entries;
            try {
                entries = volume->listDirectory(path);
            } catch (const std::exception&) {
                entries.clear();
            }
            if (entries.empty()) {
                out << "(empty)\n";
                return;
            }
            std::vector<std::pair<std::string, const FAT32Entry*>> sorted;
            for (auto& e : entries)
                sorted.emplace_back(lowerCased(e.name), &e);
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
            out << "  Type  Size        Name\n";
            for (auto& [key, e] : sorted)
                out << "  " << (e->isDirectory ? "DIR " : "FILE") << "  "
                    << sizeColumn(e->isDirectory, e->fileSize) << "  " << e->name << "\n";
        } else if (word == "exists") {
            if (!volume->exists(p[1]))
                throw CommandExit{1};
        } else if (word == "mkdir") {
            volume->makeDirectory(p[1]);
        } else if (word == "copy") {
            volume->copyFromHost(p[1], p[2]);
        } else if (word == "copydir") {
            volume->copyDirectoryFromHost(p[1], p[2]);
        } else if (word == "extract") {
            volume->copyToHost(p[1], p[2]);
        } else {
            volume->deleteEntry(p[1]);
        }
    } catch (const std::exception& e) {
        out.flush();
        fail(err, "disk fat " + word + ": " + e.what(), 2);
    }
}

} // namespace diskwright
