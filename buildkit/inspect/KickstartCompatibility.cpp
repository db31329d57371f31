/*
 * Tells whether the AmigaOS system on a volume can start Workbench under a given Kickstart ROM.
 * romVersion() takes the version from a ROM image, and facts() collects what the volume shows:
 * missing libraries, version, startup script, adjustments and Emu68 line. problem() puts the two
 * together into a text for the user, and kickstartProblems() does so for the partitions that can
 * be started, from facts already stored with their image source.
 */
#include "buildkit/inspect/KickstartCompatibility.hpp"

#include "diskkit/device/HostIO.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "buildkit/inspect/Emu68Record.hpp"
#include "buildkit/inspect/Emu68Update.hpp"
#include "buildkit/inspect/TextPattern.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/inspect/VolumeFiles.hpp"
#include "buildkit/model/Localization.hpp"

namespace BuildKit::KickstartCompatibility {

using DiskKit::AmigaVolumeOperations;
using DiskKit::Bytes;
using DiskKit::ByteView;

namespace {

// Looks at the part of each line before the first semicolon, where a script comment begins:
// "C:LoadWB ; go" counts, "; LoadWB" does not. The command is found in any letter case and
// anywhere in that part.
bool startsWorkbench(const std::string& startupText) {
    const std::string lower = lowercasedText(startupText);
    size_t start = 0;
    while (start <= lower.size()) {
        const size_t lf = std::min(lower.find('\n', start), lower.size());
        const std::string line = lower.substr(start, lf - start);
        if (!line.empty() && line.substr(0, line.find(';')).find("loadwb") != std::string::npos)
            return true;
        start = lf + 1;
    }
    return false;
}

// The record is asked first; Selvak.txt counts only when the record is missing or cannot be
// parsed. That file can prove only the v10 line: "Selvak 12.8.3" gives v10, while 12.8.4 or later
// gives no answer rather than v11.
std::optional<Emu68Line> emu68Line(AmigaVolumeOperations& volume) {
    if (const auto record = VolumeFiles::readSmallFile(volume, Emu68Record::path))
        if (const auto parsed = Emu68Record::parseFields(decodeUtf8Replacing(*record)))
            return Emu68Update::isV11(parsed->tag) ? Emu68Line::v11 : Emu68Line::v10;
    const auto selvak = VolumeFiles::fileEntry(volume, "", "Selvak.txt");
    if (!selvak)
        return std::nullopt;
    const auto bytes = VolumeFiles::readSmallFile(volume, selvak->name);
    if (!bytes)
        return std::nullopt;
    static const TextPattern selvakLine("^Selvak ([0-9]+(\\.[0-9]+)*)");
    const auto head = decodeUtf8Replacing(ByteView(bytes->data(), std::min<size_t>(bytes->size(), 200)));
    const auto match = selvakLine.matchAtStart(head);
    if (!match)
        return std::nullopt;
    std::vector<int64_t> version;
    const std::string digits = match->substr(7);
    size_t from = 0;
    while (from <= digits.size()) {
        const size_t dot = std::min(digits.find('.', from), digits.size());
        int64_t n = 0;
        const auto [end, ec] = std::from_chars(digits.data() + from, digits.data() + dot, n);
        if (dot > from && ec == std::errc() && end == digits.data() + dot)
            version.push_back(n);
        from = dot + 1;
    }
    if (version.empty())
        return std::nullopt;
    return Emu68Update::versionLess(version, {12, 8, 4}) ? std::optional(Emu68Line::v10) : std::nullopt;
}

} // namespace

std::optional<int64_t> romVersion(ByteView rom) {
    // This test comes first because it also makes the fixed offsets below lie inside the image.
    if (std::find(romSizes.begin(), romSizes.end(), int64_t(rom.size())) == romSizes.end())
        return std::nullopt;
    const bool header =
        (rom[0] == 0x11 && (rom[1] == 0x14 || rom[1] == 0x11) && rom[2] == 0x4E && rom[3] == 0xF9);
    if (!header)
        return std::nullopt;
    // Two bytes, high byte first: 00 28 gives 40, while FF FF is turned away by the range test.
    const int64_t version = DiskKit::readBE16(rom, 12);
    if (version < 30 || version > 60)
        return std::nullopt;
    return version;
}

std::optional<int64_t> romVersion(const std::filesystem::path& file) {
    // Non-blocking, so opening a FIFO picked by mistake does not wait for a writer; the
    // regular-file test then refuses it.
    const int fd = DiskKit::HostIO::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    Bytes bytes;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              std::find(romSizes.begin(), romSizes.end(), int64_t(st.st_size)) != romSizes.end();
    if (ok) {
        bytes.resize(size_t(st.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = DiskKit::HostIO::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // An end before the expected size counts as failure, so a file cut short while being
            // read gives no version.
            ok = n > 0;
            if (ok)
                done += size_t(n);
        }
    }
    ::close(fd);
    return ok ? romVersion(ByteView(bytes)) : std::nullopt;
}

std::optional<DiskKit::AmigaVolumeEntry> entry(const std::string& directory, const std::string& name,
                                               AmigaVolumeOperations& volume) {
    return VolumeFiles::entry(volume, directory, name);
}

// Every "version " is tried before the first ".library ". A hit counts only when digits and then a
// dot follow: "version 47.3" gives 47, while "version 47" without a dot sends the search on to the
// next hit.
std::optional<int64_t> versionLibraryNumber(ByteView bytes) {
    for (const std::string marker : {"version ", ".library "}) {
        for (auto at = bytes.begin();
             (at = std::search(at, bytes.end(), marker.begin(), marker.end())) != bytes.end(); ++at) {
            auto digits = at + std::ptrdiff_t(marker.size());
            auto end = digits;
            while (end != bytes.end() && *end >= '0' && *end <= '9')
                ++end;
            if (end == digits || end == bytes.end() || *end != '.')
                continue;
            int64_t value = 0;
            const auto* first = reinterpret_cast<const char*>(&*digits);
            const auto [stop, ec] = std::from_chars(first, first + (end - digits), value);
            // Digits beyond 64 bits are no version; the search goes on.
            if (ec == std::errc())
                return value;
        }
    }
    return std::nullopt;
}

std::optional<SystemFacts> facts(AmigaVolumeOperations& volume, const SystemAdjustmentDetector& detector) {
    const auto startup = VolumeFiles::entry(volume, "S", "Startup-Sequence");
    if (!startup)
        return std::nullopt;
    SystemFacts result;
    const auto libsEntry = VolumeFiles::entry(volume, "", "Libs");
    const std::string libs = libsEntry ? libsEntry->name : "Libs";
    std::vector<std::string> names;
    try {
        for (const auto& e : volume.listEntries(libs))
            names.push_back(lowercasedText(e.name));
    } catch (const std::exception&) {
        // A Libs that cannot be listed counts as empty, even if some names were gathered before
        // the failure, so every library looked for below is reported missing.
        names.clear();
    }
    // The names were lowered above and are compared exactly, so diskLibrariesFromV46() has to list
    // lower-case names.
    for (const auto& library : diskLibrariesFromV46())
        if (std::find(names.begin(), names.end(), library) == names.end())
            result.missingDiskLibraries.push_back(library);
    if (const auto versionLibrary = VolumeFiles::entry(volume, libs, "version.library"))
        if (const auto bytes = VolumeFiles::readSmallFile(volume, libs + "/" + versionLibrary->name))
            result.osVersion = versionLibraryNumber(*bytes);

    const auto sEntry = VolumeFiles::entry(volume, "", "S");
    const std::string s = sEntry ? sEntry->name : "S";
    const auto startupBytes = VolumeFiles::readSmallFile(volume, s + "/" + startup->name);
    // An unreadable script becomes an empty text: facts are still returned, with startsWorkbench
    // false.
    const std::string startupText = startupBytes ? decodeUtf8Replacing(*startupBytes) : std::string();
    result.startsWorkbench = startsWorkbench(startupText);

    std::vector<SystemAdjustment> adjustments;
    // One sign is enough, and the adjustment is added once however many there are. The checks stop
    // at the first sign found.
    if (detector.fixApolloBoardCheck(startupText) || !detector.findVideoCoreFiles(volume).empty() ||
        detector.hasPicasso96(volume))
        adjustments.push_back(SystemAdjustment::pistormGraphics);
    if (detector.hasRoadshowDemo(volume))
        adjustments.push_back(SystemAdjustment::roadshowFull);
    result.adjustments = adjustments;
    result.emu68 = emu68Line(volume);
    return result;
}

// Each test relies on the ones before it: 40 fails the first three and gives "3.1", 45 gives
// "3.5/3.9". Only 46 gives "3.1.4"; 47 and above give "3.2".
std::string osName(int64_t version) {
    if (version <= 35)
        return "1.x";
    if (version <= 37)
        return "2.0";
    if (version <= 39)
        return "3.0";
    if (version <= 43)
        return "3.1";
    if (version <= 45)
        return "3.5/3.9";
    if (version == 46)
        return "3.1.4";
    return "3.2";
}

std::optional<std::string> problem(const SystemFacts& facts, int64_t romVersion) {
    const auto needed = facts.neededMissing();
    // From version 46 on the ROM is taken to lack these libraries, so an older ROM is no problem
    // even when the disk has none of them.
    if (romVersion < 46 || needed.empty())
        return std::nullopt;
    std::string libraries;
    for (size_t i = 0; i < needed.size(); ++i)
        libraries += (i ? " and " : "") + needed[i];
    const std::string rom = osName(romVersion);
    // The values stand in the order of the %@ marks; without a known disk version the AmigaOS
    // number is left out.
    if (facts.osVersion)
        return localized(
            "This system (AmigaOS %@) has no %@ — Kickstart %@ no longer carries them in ROM. It will "
            "stop at a requester as soon as it starts Workbench.",
            {osName(*facts.osVersion), libraries, rom});
    return localized("This system has no %@ — Kickstart %@ no longer carries them in ROM. It will stop at a "
                     "requester as soon as it starts Workbench.",
                     {libraries, rom});
}

std::map<std::string, std::string> kickstartProblems(const BuildConfiguration& configuration,
                                                     std::optional<int64_t> romVersion) {
    std::map<std::string, std::string> problems;
    // No ROM version means no judgement; an empty map here does not say that the systems will
    // start.
    if (!romVersion)
        return problems;
    for (const auto& p : configuration.partitions.amigaPartitions) {
        if (!(p.bootable || p.inBootMenu == true) || !p.imageSource || !p.imageSource->system)
            continue;
        if (auto text = problem(*p.imageSource->system, *romVersion))
            problems[p.name] = std::move(*text);
    }
    return problems;
}

} // namespace BuildKit::KickstartCompatibility
