/*
 * Drives sfdisk, parted and dd as child processes on a disk image and turns the tables they print
 * into structs. Every call goes through runTool, and a nonzero exit becomes an exception that
 * carries the tool's messages. The two readers parse by hand: one cuts brace-delimited objects out
 * of JSON and looks keys up in them, the other splits colon-separated lines.
 */
#include "testing/PartitionPeers.hpp"

#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "testing/PeerTool.hpp"

namespace OrvaneTesting {

namespace {
// Partition tools live in sbin, which is not on an ordinary user's PATH.
std::string sbinTool(const std::string& name) {
    for (const char* dir : {"/usr/sbin/", "/sbin/"}) {
        std::string full = std::string(dir) + name;
        if (::access(full.c_str(), X_OK) == 0)
            return full;
    }
    // The bare name leaves the search to PATH, and lets runTool name the package to install when
    // that fails too.
    return name;
}

// Value of "key" in a flat JSON object as sfdisk prints it: a quoted text or a bare token.
std::string field(const std::string& object, const std::string& key) {
    // The quotes are part of the search, so "size" is not found inside a longer key such as
    // "sectorsize".
    auto at = object.find("\"" + key + "\"");
    if (at == std::string::npos)
        return {};
    at = object.find(':', at);
    if (at == std::string::npos)
        return {};
    at = object.find_first_not_of(" \t\n", at + 1);
    if (at == std::string::npos)
        return {};
    if (object[at] == '"') {
        auto end = object.find('"', at + 1);
        return object.substr(at + 1, end - at - 1);
    }
    // With no delimiter left, end is npos and the rest of the text is taken.
    auto end = object.find_first_of(",}\n \t", at);
    return object.substr(at, end - at);
}
} // namespace

SfdiskTable sfdiskTable(const std::filesystem::path& image) {
    auto r = runTool({sbinTool("sfdisk"), "--json", image.string()}, "fdisk", 60);
    if (r.exitCode != 0)
        throw std::runtime_error("sfdisk --json failed: " + r.out + r.err);
    SfdiskTable table;
    table.label = field(r.out, "label");
    auto listAt = r.out.find("\"partitions\"");
    if (listAt == std::string::npos)
        return table;
    // Starting at the list skips the outer object's brace, so a '{' found from here on opens a
    // partition entry.
    size_t pos = listAt;
    while ((pos = r.out.find('{', pos)) != std::string::npos) {
        auto close = r.out.find('}', pos);
        std::string object = r.out.substr(pos, close - pos + 1);
        SfdiskEntry e;
        e.start = std::stoll(field(object, "start"));
        e.size = std::stoll(field(object, "size"));
        e.type = field(object, "type");
        // An entry without this key yields an empty text and so counts as not bootable.
        e.bootable = field(object, "bootable") == "true";
        table.partitions.push_back(e);
        pos = close;
    }
    return table;
}

void sfdiskWrite(const std::filesystem::path& image, const std::string& script) {
    auto r = runTool({sbinTool("sfdisk"), "--no-reread", "--no-tell-kernel", "-q", image.string()}, "fdisk",
                     60, script);
    if (r.exitCode != 0)
        throw std::runtime_error("sfdisk failed: " + r.out + r.err);
}

PartedTable partedTable(const std::filesystem::path& image) {
    auto r = runTool({sbinTool("parted"), "-m", "-s", image.string(), "unit", "s", "print"}, "parted", 60);
    if (r.exitCode != 0)
        throw std::runtime_error("parted print failed: " + r.out + r.err);
    PartedTable table;
    std::istringstream lines(r.out);
    std::string line;
    int row = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == ';')
            line.pop_back();
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, ':'))
            cols.push_back(col);
        // getline yields no column after a final ':', so "1:2048s:4095s:2048s:::" splits into six;
        // the empty seventh, the flags, is added here, or the size check below would drop the
        // partition.
        if (!line.empty() && line.back() == ':')
            cols.push_back("");
        ++row;
        if (row == 1)
            continue; // "BYT"
        if (row == 2) {
            if (cols.size() > 5)
                table.label = cols[5];
            continue;
        }
        if (cols.size() < 7)
            continue;
        // Cuts the unit letter off: "2048s" gives 2048.
        auto sectors = [](const std::string& s) { return std::stoll(s.substr(0, s.size() - 1)); };
        PartedEntry e;
        e.number = std::stoi(cols[0]);
        e.start = sectors(cols[1]);
        e.end = sectors(cols[2]);
        e.fileSystem = cols[4];
        e.name = cols[5];
        e.flags = cols[6];
        table.partitions.push_back(e);
    }
    return table;
}

void ddExtract(const std::filesystem::path& image, int64_t firstSector, int64_t count,
               const std::filesystem::path& out) {
    // The byte flags keep the 1 MiB block size from limiting the offset: sector 63 is skipped as
    // exactly 32256 bytes.
    auto r = runTool({"dd", "if=" + image.string(), "of=" + out.string(), "bs=1M",
                      "iflag=skip_bytes,count_bytes", "skip=" + std::to_string(firstSector * 512),
                      "count=" + std::to_string(count * 512), "conv=sparse", "status=none"},
                     "coreutils", 120);
    if (r.exitCode != 0)
        throw std::runtime_error("dd failed: " + r.err);
}

} // namespace OrvaneTesting
