/*
 * Runs lsblk once and turns its JSON into a list of disks sorted by id. listDisks drives the whole
 * path: it finds the tool, runs it through runTool, rejects a cut-off or failed answer, and hands
 * the bytes to parse, which calls diskFrom for each entry. parse uses nothing but its arguments
 * for this, while listDisks adds each disk's sequence number afterwards from its majMin. Trouble
 * with finding, running or reading lsblk reaches the caller as a DiskListError.
 */
#include "Orvane/core/desktop/LsblkDiskService.hpp"

#include <sys/sysmacros.h>

#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "Orvane/core/desktop/LoopAdmission.hpp"
#include "Orvane/core/desktop/PipeBuffer.hpp"
#include "amigapkg/json/StrictJson.hpp"
#include "diskhelper/kit/WholeDiskPolicy.hpp"

namespace Orvane {

namespace {

using AmigaPkg::JsonValue;

// Gives a column's text without trailing blanks, or nothing when the value is null or blank
// throughout, so callers can choose a fallback with value_or. Leading blanks stay.
std::optional<std::string> trimmedField(const JsonValue& entry, std::string_view key) {
    const JsonValue value = entry.member(key);
    if (value.isNull())
        return std::nullopt;
    std::string result = value.string();
    // lsblk pads some models with blanks.
    const auto last = result.find_last_not_of(" \t");
    // For "SD Card  " the last other character is at index 6, so everything from 7 on goes; a text
    // of blanks alone gives npos and is erased from 0.
    result.erase(last == std::string::npos ? 0 : last + 1);
    if (result.empty())
        return std::nullopt;
    return result;
}

// The identity columns, absent from older answers, which still describe the disk.
std::string identityField(const JsonValue& entry, std::string_view key) {
    return entry.contains(key) ? trimmedField(entry, key).value_or("") : "";
}

// The disk's sequence number now, by its "MAJ:MIN"; 0 when the kernel does not say.
uint64_t diskSequenceOf(const std::string& majMin) {
    unsigned majorNumber = 0, minorNumber = 0;
    char extra = 0;
    // The third conversion is there to catch trailing text: "8:16" converts two items and passes,
    // "8:16x" converts three and "8" one, and both give 0.
    if (std::sscanf(majMin.c_str(), "%u:%u%c", &majorNumber, &minorNumber, &extra) != 2)
        return 0;
    return DiskHelperKit::diskSequence(makedev(majorNumber, minorNumber)).value_or(0);
}

// A loop device admitted as a card: named after the file behind it.
Disk loopCard(const std::string& id, int64_t sizeBytes) {
    Disk disk;
    disk.id = id;
    disk.sizeBytes = sizeBytes;
    disk.isRemovable = true;
    disk.isEjectable = true;
    disk.isInternal = false;
    disk.isExternal = true;
    disk.protocolName = "loop";
    disk.model = "Loop device";
    // With /tmp/card.img behind the device, the name becomes "card.img" and the serial the whole
    // path. If the file cannot be read, the line stays empty, the name falls back to the model and
    // the serial is empty.
    std::ifstream backing("/sys/block/" + id + "/loop/backing_file");
    std::string file;
    std::getline(backing, file);
    disk.name = file.empty() ? disk.model : std::filesystem::path(file).filename().string();
    // A loop device has no serial number: the file behind it is what tells one card from another.
    disk.serial = file;
    return disk;
}

// Decides whether one lsblk entry is listed and fills in its Disk; nothing returned means the
// entry is left out, not that it was malformed.
std::optional<Disk> diskFrom(const JsonValue& entry, bool admitLoopDevices) {
    const std::string id = entry.member("name").string();
    const std::string type = entry.member("type").string();
    const JsonValue size = entry.member("size");
    const int64_t sizeBytes = size.isNull() ? 0 : size.int64();
    const bool removable = entry.member("rm").boolean();
    const bool hotplug = entry.member("hotplug").boolean();
    const auto transport = trimmedField(entry, "tran");
    const auto model = trimmedField(entry, "model");
    const auto label = trimmedField(entry, "label");
    const auto partitionType = trimmedField(entry, "pttype");
    // An empty children array does not count as partitions.
    const bool hasChildren = entry.contains("children") && !entry.member("children").array().empty();

    // This has to come before the test for virtual disks below, which drops every loop device that
    // gets that far.
    if (type == "loop" && admitLoopDevices) {
        Disk disk = loopCard(id, sizeBytes);
        disk.majMin = identityField(entry, "maj:min");
        return disk;
    }
    if (type == "loop" || type == "rom" || id.starts_with("zram") || id.starts_with("ram"))
        return std::nullopt;
    const bool hasScheme = partitionType.has_value() || hasChildren;
    const bool inCardSlot = transport == "mmc" || id.starts_with("mmcblk");
    // A missing transport differs from both names, so a disk without one and without hotplug
    // counts as internal.
    const bool internal = !hotplug && transport != "usb" && transport != "mmc";
    // An internal "sata" disk, neither removable nor hotplug, is kept only when it has a partition
    // type or children. An mmcblk disk without a transport also counts as internal, but its name
    // keeps it.
    const bool keep = removable || hotplug || !internal || hasScheme || inCardSlot;
    if (!keep)
        return std::nullopt;

    Disk disk;
    disk.id = id;
    disk.sizeBytes = sizeBytes;
    disk.isRemovable = removable;
    disk.isEjectable = hotplug;
    disk.isInternal = internal;
    disk.isExternal = !internal || removable || hotplug;
    disk.protocolName = transport.value_or("Unknown");
    disk.model = model.value_or("Unknown");
    disk.name = model ? *model : label ? *label : disk.model;
    disk.majMin = identityField(entry, "maj:min");
    disk.serial = identityField(entry, "serial");
    disk.wwn = identityField(entry, "wwn");
    return disk;
}

} // namespace

// The environment is read here, once per service, so changing the variable later does not affect
// an existing object.
LsblkDiskService::LsblkDiskService(std::chrono::milliseconds timeout)
    : LsblkDiskService(timeout, loopDevicesAdmitted()) {}

LsblkDiskService::LsblkDiskService(std::chrono::milliseconds timeout, bool admitLoopDevices)
    : timeout_(timeout), admitLoopDevices_(admitLoopDevices) {}

// diskFrom looks these columns up by their lower-case names, so a column added or removed here
// needs the matching change there. With --bytes, SIZE is a plain number that int64 can read.
std::vector<std::string> LsblkDiskService::arguments() {
    return {"--json", "--bytes", "--output",
            "NAME,SIZE,TYPE,RM,HOTPLUG,TRAN,MODEL,LABEL,PTTYPE,MAJ:MIN,SERIAL,WWN"};
}

std::vector<Disk> LsblkDiskService::parse(std::span<const uint8_t> output, bool admitLoopDevices) {
    try {
        const std::string_view json(reinterpret_cast<const char*>(output.data()), output.size());
        const auto document = AmigaPkg::parseJson(json, {.maxBytes = outputCap, .maxDepth = 64});
        const JsonValue root(document);
        std::vector<Disk> disks;
        for (const auto& entry : root.member("blockdevices").array()) {
            if (auto disk = diskFrom(entry, admitLoopDevices))
                disks.push_back(std::move(*disk));
        }
        // Ids compare as text, so "sdaa" comes before "sdb".
        std::sort(disks.begin(), disks.end(), [](const Disk& a, const Disk& b) { return a.id < b.id; });
        return disks;
    } catch (const std::exception& error) {
        // nlohmann's own parse errors and the strict reader's both end up here.
        throw DiskListError(std::string("lsblk gave an unreadable answer: ") + error.what());
    }
}

std::vector<Disk> LsblkDiskService::listDisks() {
    const QString tool = QStandardPaths::findExecutable("lsblk");
    if (tool.isEmpty())
        throw DiskListError("lsblk was not found (install util-linux)");
    ToolRunOptions options;
    options.timeout = timeout_;
    options.extraEnvironment = {{"LC_ALL", "C"}};
    ToolRunResult result;
    try {
        // Standard error joins the output, which is how lsblk's own complaint is at hand for the
        // failure message below.
        result = runTool(tool.toStdString(), arguments(), true, outputCap, options);
    } catch (const ToolRunError& error) {
        // A failed launch, a timeout and a stop all become the one error type callers of this
        // service handle.
        throw DiskListError(error.what());
    }
    // Checked before parsing, because JSON cut off at the cap would be reported as unreadable
    // instead of too long.
    if (result.droppedBytes > 0)
        throw DiskListError("lsblk answered with more than 50 MiB");
    if (result.endedBySignal || result.status != 0) {
        // Its complaint is more use to the user than a JSON parse error.
        std::string said(result.output.begin(), result.output.end());
        // Keeps the first line, at most 300 characters; without a line break find gives npos and
        // the limit of 300 applies.
        said = said.substr(0, std::min(said.find('\n'), size_t{300}));
        throw DiskListError(
            "lsblk " + std::string(result.endedBySignal ? "was ended by signal " : "ended with status ") +
            std::to_string(result.status) + (said.empty() ? "" : ": " + said));
    }
    std::vector<Disk> disks = parse(result.output, admitLoopDevices_);
    // Read now, beside the answer it belongs to: lsblk does not report it.
    for (Disk& disk : disks)
        disk.diskSeq = diskSequenceOf(disk.majMin);
    return disks;
}

} // namespace Orvane
