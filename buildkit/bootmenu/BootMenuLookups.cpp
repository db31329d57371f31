/*
 * Finds files for the boot menu in ADF images, Amiga volumes and the assets folder, and recognises
 * usable ones by their first bytes. Searches over the ADFs go through lastInADFs, which opens them
 * in version order and lets a later hit replace an earlier one. Lookups that find nothing, or
 * nothing readable, return an empty result instead of throwing, so callers decide how serious a
 * miss is.
 */
#include "buildkit/bootmenu/BootMenuLookups.hpp"

#include <algorithm>
#include <functional>

#include "buildkit/bootmenu/RGB2RTGFiles.hpp"
#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/inspect/ADFVersionOrder.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/inspect/VolumeFiles.hpp"
#include "buildkit/packages/InputFileLookup.hpp"
#include "diskkit/archives/LZWCompress.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/TextEncoding.hpp"

namespace BuildKit::NativeBuildCore {

namespace fs = std::filesystem;
using DiskKit::Bytes;
using DiskKit::ByteView;

namespace {

// Nothing the boot menu takes from an ADF or a system is larger (a floppy holds 880 KB).
constexpr int64_t maxLookupBytes = 16 * 1024 * 1024;

std::optional<Bytes> readVolumeFile(DiskKit::AmigaVolumeOperations& volume, const std::string& path,
                                    const DiskKit::AmigaVolumeEntry& entry) {
    // The size in the directory entry is tested before reading, so an oversized file is never
    // loaded. It gives the same empty result as a failed read.
    if (entry.byteSize > maxLookupBytes)
        return std::nullopt;
    try {
        return volume.readFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::vector<fs::path> adfsInVersionOrder(const fs::path& folder) {
    std::vector<fs::path> adfs;
    std::error_code ec;
    // The error_code forms do not throw: a folder that is missing or cannot be read ends the loop,
    // and what was collected so far is used.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(".") && lowercasedText(it->path().extension().string()) == ".adf")
            adfs.push_back(it->path());
    }
    // Directory iteration has no defined order, so sorting by name first gives the version sort
    // the same input on every computer.
    std::sort(adfs.begin(), adfs.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    return ADFVersionOrder::sorted(adfs);
}

namespace {

// The last hit of `read` over the ADFs in version order.
std::optional<std::pair<Bytes, std::string>>
lastInADFs(const fs::path& folder,
           const std::function<std::optional<Bytes>(DiskKit::AmigaVolumeOperations&)>& read) {
    std::optional<std::pair<Bytes, std::string>> found;
    for (const auto& adf : adfsInVersionOrder(folder)) {
        // An ADF that cannot be opened or read is skipped, and a hit from an earlier one is kept.
        // With hits on the second and fourth of five ADFs, the fourth's is returned.
        try {
            const auto volume = DiskKit::FFSFileSystem::openADF(adf, true);
            if (auto bytes = read(*volume))
                found = std::pair{std::move(*bytes), adf.filename().string()};
        } catch (const std::exception&) {
        }
    }
    return found;
}

} // namespace

std::optional<Bytes> readFileIgnoringCase(const std::vector<std::string>& components,
                                          DiskKit::AmigaVolumeOperations& volume) {
    if (components.empty())
        return std::nullopt;
    std::string path;
    for (size_t i = 0; i < components.size(); ++i) {
        const auto entry = VolumeFiles::entry(volume, path, components[i]);
        const bool last = i + 1 == components.size();
        // One comparison covers both cases: a component before the last must be a folder, and the
        // last must be a file. For {"S", "Startup-Sequence"}, a file called S fails just as a
        // folder called Startup-Sequence does.
        if (!entry || entry->isDirectory == last)
            return std::nullopt;
        // Continues with the spelling found on the volume, not the one asked for.
        path = VolumeFiles::joined(path, entry->name);
        if (last)
            return readVolumeFile(volume, path, *entry);
    }
    return std::nullopt;
}

std::optional<std::pair<Bytes, std::string>> loadFileFromADFs(const std::string& name,
                                                              const std::string& directory,
                                                              const std::optional<fs::path>& adfFolder) {
    if (!adfFolder)
        return std::nullopt;
    return lastInADFs(*adfFolder, [&](DiskKit::AmigaVolumeOperations& volume) -> std::optional<Bytes> {
        const auto folder = VolumeFiles::entry(volume, "", directory);
        if (!folder || !folder->isDirectory)
            return std::nullopt;
        const auto file = VolumeFiles::fileEntry(volume, folder->name, name);
        if (!file)
            return std::nullopt;
        auto bytes = readVolumeFile(volume, folder->name + "/" + file->name, *file);
        // Checked for each ADF, so a file of the same name that is no Amiga program cannot replace
        // a program from an earlier disk.
        if (!bytes || !RGB2RTGFiles::isAmigaExecutable(*bytes))
            return std::nullopt;
        return bytes;
    });
}

bool isDiskIcon(ByteView data) {
    // 0xE310 is the magic number of Workbench icons, and the byte at offset 48 holds the type,
    // where 1 means a disk. The size test comes first, so the indexes stay in range.
    return data.size() >= 67 && data[0] == 0xE3 && data[1] == 0x10 && data[48] == 1;
}

DiskIcons::DiskDefaults diskDefaults(const fs::path& assetsRoot) {
    const auto file = locateInputFile("DiskDefaults.CSV", "", assetsRoot);
    if (!file)
        return {};
    // The defaults are optional: a missing, unreadable or non-UTF-8 file gives an empty set and
    // the build goes on.
    try {
        const Bytes bytes = Emu68Update::readHostFile(*file, Emu68Update::maxTextBytes);
        if (!DiskKit::isValidUtf8(bytes))
            return {};
        return DiskIcons::parseDiskDefaults(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
        return {};
    }
}

bool isUsableLibrary(ByteView data) {
    // Looks for 0x000003F3, the long word that opens an AmigaOS load file, and for more than 1024
    // bytes.
    return data.size() > 1024 && data[0] == 0 && data[1] == 0 && data[2] == 3 && data[3] == 0xF3;
}

std::optional<Bytes> readLibrary(const std::string& name, DiskKit::AmigaVolumeOperations& volume) {
    const auto libs = VolumeFiles::entry(volume, "", "Libs");
    if (!libs || !libs->isDirectory)
        return std::nullopt;
    // The plain library wins. If it is absent or cannot be read, the search goes on to the packed
    // ".Z" file.
    if (const auto library = VolumeFiles::entry(volume, libs->name, name); library && !library->isDirectory)
        if (auto bytes = readVolumeFile(volume, libs->name + "/" + library->name, *library))
            return bytes;
    const auto packed = VolumeFiles::entry(volume, libs->name, name + ".Z");
    if (!packed || packed->isDirectory)
        return std::nullopt;
    const auto bytes = readVolumeFile(volume, libs->name + "/" + packed->name, *packed);
    if (!bytes)
        return std::nullopt;
    try {
        // The limit applies to the unpacked size too, so a small packed file cannot grow beyond 16
        // MB.
        return DiskKit::LZWCompress::decompress(*bytes, maxLookupBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::pair<Bytes, std::string>> findLibraryInADFs(const std::string& name,
                                                               const fs::path& adfFolder) {
    return lastInADFs(adfFolder, [&](DiskKit::AmigaVolumeOperations& volume) -> std::optional<Bytes> {
        auto bytes = readLibrary(name, volume);
        // Tested after unpacking, so packed and plain libraries meet the same condition.
        if (!bytes || !isUsableLibrary(*bytes))
            return std::nullopt;
        return bytes;
    });
}

} // namespace BuildKit::NativeBuildCore
