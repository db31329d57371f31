/*
 * Writes the collected tools into a system partition and makes its User-Startup run the main one.
 * Each tool path is split into folders and a name, the folders are resolved to the spelling the
 * volume stores, and the bytes are written there. The start-up block follows after the tools, and
 * one flush ends the work. Tools overwrite what is there, while the block is added only if its
 * first line is not found yet.
 */
#include "buildkit/bootmenu/MenuReturn.hpp"
#include "buildkit/bootmenu/RGB2RTGFiles.hpp"
#include "buildkit/bootmenu/SystemAdjustments.hpp"
#include "buildkit/bootmenu/SystemVolume.hpp"
#include "buildkit/inspect/VolumeFiles.hpp"
#include "buildkit/nativecore/TextSplit.hpp"
#include "diskkit/device/AmigaText.hpp"

namespace BuildKit::SystemAdjustments {

using DiskKit::AmigaVolumeOperations;
using DiskKit::Bytes;

namespace {

// This line is also the mark that appendingRGB2RTGBlock looks for; with another text, systems that
// already hold the block would get a second one.
constexpr const char* blockBegin = ";BEGIN RGB2RTG";
// The script bit: a new User-Startup is a script like the one AmigaOS makes.
constexpr uint32_t scriptProtection = 64;

// The icon for programs that come without one. A missing, oversized or unreadable icon gives none,
// and the programs are then written without it.
std::optional<Bytes> defaultToolIcon(SystemVolume& system) {
    const auto folder = resolveFolder({"Prefs", "Env-Archive", "Sys"}, false, system.volume());
    if (!folder)
        return std::nullopt;
    const auto icon = system.file(*folder, "def_tool.info");
    if (!icon || icon->byteSize > maxScriptBytes)
        return std::nullopt;
    try {
        return system.volume().readFile(*folder + "/" + icon->name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// Walks down one name at a time, each look-up starting from the path found so far. With {"Devs",
// "AHI"} on a volume that stores DEVS and Ahi, the answer is DEVS/Ahi. A file of the wanted name
// does not count as the folder, and an empty list gives the empty path, not none.
std::optional<std::string> resolveFolder(const std::vector<std::string>& names, bool create,
                                         AmigaVolumeOperations& volume) {
    std::string path;
    for (const auto& name : names) {
        const auto found = VolumeFiles::entry(volume, path, name);
        const std::string next = VolumeFiles::joined(path, found && found->isDirectory ? found->name : name);
        if (!(found && found->isDirectory)) {
            if (!create)
                return std::nullopt;
            volume.makeDirectory(next);
        }
        path = next;
    }
    return path;
}

std::optional<std::string> appendingRGB2RTGBlock(const std::string& userStartup) {
    if (userStartup.find(blockBegin) != std::string::npos)
        return std::nullopt;
    std::string text = userStartup;
    // Without this line break the marker would join an unfinished last line, and the block would
    // not start on a line of its own.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    // The EXISTS test keeps the start-up quiet when the program has been removed from C: later.
    return text + blockBegin + "\nIf EXISTS C:rgb2rtg\n  C:rgb2rtg APPLY >NIL:\nEndIf\n;END RGB2RTG\n";
}

void installRGB2RTGPrograms(const BootMenuPlan::Entry& entry,
                            const NativeBuildCore::RGB2RTGFiles::Tools& tools, const Image& image,
                            const BuildLog& log) {
    // Tested before the open, so an empty list never opens the image for writing.
    if (!tools.empty())
        installRGB2RTGPrograms(entry, tools, DiskKit::BlockDevice::open(image, 512, false), log);
}

void installRGB2RTGPrograms(const BootMenuPlan::Entry& entry,
                            const NativeBuildCore::RGB2RTGFiles::Tools& tools, const Device& device,
                            const BuildLog& log) {
    if (tools.empty())
        return;
    SystemVolume system(entry, device, log);
    auto& volume = system.volume();
    // Asked without creating anything: only a system that already has Devs/AHI gets the tools'
    // Devs files, those for AudioModes included.
    const bool hasAHI = resolveFolder({"Devs", "AHI"}, false, volume).has_value();
    const auto icon = defaultToolIcon(system);
    std::vector<std::string> written;
    for (const auto& [path, data] : tools) {
        const auto parts = DiskKit::splitPathComponents(path);
        if (parts.empty())
            continue;
        // Utilities/Foo gives the folder list {"Utilities"} and the name Foo; a bare name gives an
        // empty list.
        const std::vector<std::string> folders(parts.begin(), parts.end() - 1);
        if (!folders.empty() && folders.front() == "Devs" && !hasAHI)
            continue;
        // With `create` set the answer is a path or an exception, never none, so it can be
        // dereferenced directly.
        const std::string folder = *resolveFolder(folders, true, volume);
        const auto existing = VolumeFiles::entry(volume, folder, parts.back());
        system.write(VolumeFiles::joined(folder, existing ? existing->name : parts.back()), data);
        written.push_back(path);
        // Only programs directly in Utilities get the default icon, and an icon that is already
        // there stays as it is.
        if (folders == std::vector<std::string>{"Utilities"} && icon &&
            !VolumeFiles::entry(volume, folder, parts.back() + ".info"))
            system.write(VolumeFiles::joined(folder, parts.back() + ".info"), *icon);
    }

    const std::string sFolder = resolveFolder({"S"}, true, volume).value_or("S");
    const auto userStartup = VolumeFiles::entry(volume, sFolder, "User-Startup");
    // Empty bytes mean that there is no script yet, none means that there is one which could not
    // be read. The two must stay apart, because the first is written and the second only warned
    // about.
    std::optional<Bytes> old = Bytes{};
    if (userStartup) {
        // A User-Startup that cannot be read must never be replaced by the block alone.
        try {
            old = userStartup->isDirectory || userStartup->byteSize > maxScriptBytes
                      ? std::nullopt
                      : std::optional(volume.readFile(sFolder + "/" + userStartup->name));
        } catch (const std::exception&) {
            old = std::nullopt;
        }
    }
    // `old` can be none only when an entry was found, so `userStartup` holds a value here.
    if (!old) {
        system.warn("%@/%@ cannot be read; it does not run C:rgb2rtg APPLY at start-up",
                    {sFolder, userStartup->name});
    } else if (const auto text = appendingRGB2RTGBlock(DiskKit::latin1ToUtf8(*old))) {
        // Used for a new script only; an existing one keeps its own metadata.
        DiskKit::AmigaEntryMetadata metadata;
        metadata.protection = scriptProtection;
        system.write(sFolder + "/" + (userStartup ? userStartup->name : std::string("User-Startup")),
                     NativeBuildCore::amigaTextData(*text), userStartup ? userStartup->metadata() : metadata);
        written.push_back("S/User-Startup");
    }
    system.flush();
    system.progress("RGB2RTG's own programs (%@)", {joinedText(written, ", ")});
}

} // namespace BuildKit::SystemAdjustments
