/*
 * Finds the rows of a semicolon-separated install table that belong to a package archive, and
 * copies the files they name from the extracted archive into a staging tree. installRows reads the
 * header to locate its columns, then picks rows by download name or by the package name that
 * archivePackageTable gives for the archive. stageRows takes such rows, keeps those for the system
 * drive and returns a count of what it copied. Names are compared through matchKey after
 * lower-casing, so case, spaces and punctuation do not matter.
 */
#include "buildkit/packages/AminetRules.hpp"
#include "amigapkg/text/UnicodeText.hpp"

#include <algorithm>

#include "buildkit/packages/HostFileOperations.hpp"
#include "buildkit/packages/IconCSV.hpp"
#include "diskkit/volume/HostPathResolver.hpp"

namespace fs = std::filesystem;

namespace BuildKit::AminetRules {

namespace {

// The parts are views into `text`, which must outlive them. Empty text still gives one empty part,
// so the result is never empty and front() can be used on it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Compares whole components, so "a/../b" is caught while a file called "a..b" is not.
bool hasParentComponent(const std::string& path) {
    for (const auto part : split(path, '/'))
        if (part == "..")
            return true;
    return false;
}

// A path that ends in a slash gives an empty name, which callers have to handle.
std::string lastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string trimmedWhite(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

} // namespace

// Expects lower-cased text, since capitals are dropped like punctuation: "mui38usr.lha" gives
// "mui38usrlha", but "MUI" would give an empty key.
std::string matchKey(std::string_view text) {
    std::string key;
    for (const char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            key.push_back(c);
    return key;
}

const std::map<std::string, std::string>& archivePackageTable() {
    static const std::map<std::string, std::string> table = [] {
        // Keys must be written in lower case, because packageName lowers the archive name before
        // the lookup and would never find a key with a capital. Several archives may share one
        // package name.
        const std::vector<std::pair<std::string, std::string>> list{
            {"roadie.lha", "Roadie"},
            {"mui38usr.lha", "MUI38"},
            {"hippoplayer.lha", "HippoPlayer"},
            {"imp3.lha", "IMP3"},
            {"picasso96.lha", "Picasso96"},
            {"reqtoolsusr.lha", "ReqTools"},
            {"reqtoolswide.lha", "ReqTools"},
            {"reqtools-wide.lha", "ReqTools"},
            {"guigfxlib.lha", "guigfxlib"},
            {"renderlib.lha", "renderlib"},
            {"toolsdaemon21a.lha", "ToolsDaemon"},
            {"sysinfo.lha", "SysInfo"},
            {"dopus414jrbin.lha", "DOpus416"},
            {"dopus416jrbin.lha", "DOpus416"},
            {"whdload_usr.lha", "WHDLoad"},
            {"whdload-user.lha", "WHDLoad"},
            {"whdload.lha", "WHDLoad"},
            {"remlib.lha", "RemLib"},
            {"cpublit.lha", "CpuBlit"},
            {"patchram.lha", "PatchRAM"},
            {"noclick.lha", "NoClick"},
            {"copyicon44.lha", "CopyIcon44"},
            {"lha_68040.lha", "LhA"},
            {"lha_68020.lha", "LhA"},
            {"lha_68k.lha", "LhA"},
            {"ahiusr_4.18.lha", "AHI"},
            {"amigaamp.lha", "AmigaAMP"},
            {"amigaamp3-68k.lha", "AmigaAMP"},
            {"riva-0.54.lha", "RiVA"},
            {"stackattack2.lha", "StackAttack"},
            {"asyncio.lha", "asyncio"},
            {"mpega_library.lha", "mpega"},
            {"poseidonv4.lha", "Poseidon"},
            {"poseidonmain.lha", "PoseidonDrivers"},
            {"akpng-dt.lha", "akPNG"},
            {"akgif-dt.lha", "akGIF"},
            {"akjfif-dt.lha", "akJFIF"},
            {"tankmouse.lha", "TankMouse"},
            {"hid2ami.lha", "Hid2Ami"},
            {"ryswheel_installer_v0.14.2.lha", "RysMKII"},
            {"igame.lha", "iGame"},
            {"rovik-0.3.0.lha", "rovik"},
            {"rovik-0.5.3.lha", "rovik"},
            {"rovik-0.5.4.lha", "rovik"},
            {"rovik-0.5.5.lha", "rovik"},
            {"rovik-0.10.0.lha", "rovik"},
            {"rovik-0.13.1.lha", "rovik"},
            {"rovik-0.14.0.lha", "rovik"},
            {"lumiftp_1.0.201.lha", "LumiFTP"},
            {"lumiftp_1.0.258.lha", "LumiFTP"},
            {"lumiftp_1.1.lha", "LumiFTP"},
            {"lumiftp.lha", "LumiFTP"},
            {"solas.lha", "Solas"},
            {"lumiweather_1.0.lha", "LumiWeather"},
            {"lumiweather.lha", "LumiWeather"},
            {"lumipass_1.1.lha", "LumiPass"},
            {"lumipass.lha", "LumiPass"},
            {"lumireg_1.1.lha", "LumiReg"},
            {"wbdock2.lha", "WBDock2"},
            {"iconlib_46.4.lha", "IconLib"},
            {"xadmaster020.lha", "xadmaster"},
            {"uhctools.lha", "UHCTools"},
            {"newmeter.lha", "NewMeter"},
        };
        return std::map<std::string, std::string>(list.begin(), list.end());
    }();
    return table;
}

std::optional<std::string> packageName(std::string_view archive) {
    const auto& table = archivePackageTable();
    const auto it = table.find(AmigaPkg::lowercased(archive));
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

std::vector<InstallRow> installRows(std::string_view archive, std::string_view csv) {
    const auto lines = split(csv, '\n');
    std::map<std::string, size_t> columns;
    const auto header = split(lines.front(), ';');
    for (size_t i = 0; i < header.size(); ++i)
        columns[matchKey(AmigaPkg::lowercased(IconCSV::cleanCell(header[i])))] =
            i; // a later column of one key wins

    const std::string archiveKey = matchKey(AmigaPkg::lowercased(archive));
    const auto package = packageName(archive);
    // Stays empty for an archive the table does not know; its rows can then be found by download
    // name only.
    const std::optional<std::string> packageKey =
        package ? std::optional<std::string>(matchKey(AmigaPkg::lowercased(*package))) : std::nullopt;

    std::vector<InstallRow> rows;
    for (size_t l = 1; l < lines.size(); ++l) {
        const auto cells = split(lines[l], ';');
        // Looks a cell up by its column's matchKey form, so a header "File Download Name" is asked
        // for as "filedownloadname". A column the table lacks, or a row too short to reach it,
        // gives an empty string.
        auto value = [&](const char* key) -> std::string {
            const auto it = columns.find(key);
            if (it == columns.end() || it->second >= cells.size())
                return {};
            return IconCSV::cleanCell(cells[it->second]);
        };
        if (!AmigaPkg::lowercased(value("source")).starts_with("web"))
            continue;
        // Either name is enough. "rovik-0.3.0.lha" has the key "rovik030lha", but through the
        // package name "rovik" it also finds rows whose download name is that of another version.
        const bool matches =
            matchKey(AmigaPkg::lowercased(value("filedownloadname"))) == archiveKey ||
            (packageKey && matchKey(AmigaPkg::lowercased(value("packagename"))) == *packageKey);
        if (!matches)
            continue;
        // The values are given by position, and since each is a string, two swapped ones would go
        // unnoticed by the compiler; keep this order in step with InstallRow.
        InstallRow row{value("drivetoinstall"), value("locationtoinstall"),  value("filestoinstall"),
                       value("newfilename"),    value("copyrecursive"),      value("scriptbeingmodified"),
                       value("modifyscript"),   value("scriptpathtochanges")};
        // A row that names no files is still kept when it carries script changes.
        if (row.src.empty() && row.scriptChanges.empty())
            continue;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Compares the whole trimmed name without regard to case: " dh0 " matches, while "SYS:" with its
// colon does not.
bool isSystemDrive(std::string_view drive) {
    std::string d = trimmedWhite(drive);
    std::transform(d.begin(), d.end(), d.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return d == "SYS" || d == "SYSTEM" || d == "DH0" || d == "SDH0" || d == "WORKBENCH";
}

int64_t stageRows(const std::vector<InstallRow>& rows, const fs::path& extracted,
                  const fs::path& stagingRoot) {
    int64_t count = 0;
    for (const auto& row : rows) {
        // Rows that carry only script changes end here, as do rows for other drives; neither adds
        // to the count.
        if (trimmedWhite(row.src).empty() || !isSystemDrive(row.drive))
            continue;
        const std::string loc = IconCSV::normalizeRelativePath(row.loc);
        const std::string src = IconCSV::normalizeRelativePath(row.src);
        // The table comes with the assets, which users replace: a path that climbs out of the
        // archive or the staging tree is not followed.
        if (src.empty() || hasParentComponent(src) || hasParentComponent(loc))
            continue;
        // An empty location means the root of the staging tree.
        const fs::path destination = loc.empty() ? stagingRoot : stagingRoot / loc;
        std::error_code ec;
        fs::create_directories(destination, ec);
        // A pattern can match several files, so the row's new file name is not used here and the
        // count grows by what copyMatching returns.
        if (src.find('*') != std::string::npos) {
            count += copyMatching(src, extracted, destination);
            continue;
        }
        // A file the archive does not contain skips its row without stopping the others; the only
        // trace is a lower count.
        const auto resolved = DiskKit::HostPathResolver::resolve(src, extracted);
        if (!resolved)
            continue;
        const std::string newName = trimmedWhite(row.newFilename);
        // Only the last component of the new name is used, as the folder comes from the location
        // column: "C/Foo" is stored as "Foo". Without a new name the file keeps its own.
        std::string stored = lastComponent(newName.empty() ? src : IconCSV::normalizeRelativePath(newName));
        // A new name that ends in a slash or comes down to a dot entry is no file name and could
        // point at the folder itself or its parent, so the source's name is used instead.
        if (stored.empty() || stored == "." || stored == "..")
            stored = lastComponent(src);
        copyItemReplacing(*resolved, destination / stored);
        // Counts one for the row's item, even if that item is a folder with many files.
        ++count;
    }
    return count;
}

} // namespace BuildKit::AminetRules
