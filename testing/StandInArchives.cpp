/*
 * Builds the inputs of install-step tests: lists of files in memory, and the LHA, ZIP or RDB image
 * made of them. The product functions return a FileMap and the writers take one. lhaArchive hands
 * the list straight to its packer, whereas writeJLha, writeZip and writeRdbImage first lay it out
 * in a temporary folder through writeTree.
 */
#include "testing/StandInArchives.hpp"

#include <chrono>
#include <stdexcept>

#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/JLha.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PartitionSpec.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace OrvaneTesting {

namespace fs = std::filesystem;

Bytes bytesOfText(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes hunkStub(const std::string& name) {
    return handlerBinary("$VER: " + name);
}

Bytes typedIcon(uint8_t type) {
    IconSpec spec;
    spec.type = type;
    // Only disks and drawers carry drawer data: typedIcon(2) sets it, typedIcon(3) does not.
    spec.drawerData = type == 1 || type == 2;
    return buildIcon(spec);
}

void writeTree(const fs::path& folder, const FileMap& files) {
    fs::create_directories(folder);
    for (const auto& [path, data] : files) {
        // Joining an absolute path to `folder` would drop the folder and write outside the tree.
        // Entries ahead of a bad one are already written when this throws.
        if (path.empty() || fs::path(path).is_absolute())
            throw std::invalid_argument("writeTree: bad path " + path);
        fs::create_directories((folder / path).parent_path());
        writeFile(folder / path, data);
    }
}

Bytes lhaArchive(const FileMap& files) {
    // One date for every member of every archive made here: the same files make the same bytes,
    // so a digest taken of an archive made again is the digest of the one served, whatever the
    // clock said in between (2024-01-01 00:00 UTC).
    DiskKit::LHAWriterOptions options;
    // clock-ok: a fixed date, no reading of the clock
    options.fixedDate = std::chrono::system_clock::time_point(std::chrono::seconds(1704067200));
    DiskKit::LHAWriter writer(options);
    for (const auto& [path, data] : files)
        writer.addFile(path, data);
    return writer.finish();
}

void writeLha(const fs::path& archive, const FileMap& files) {
    writeFile(archive, lhaArchive(files));
}

void writeJLha(const fs::path& archive, const FileMap& files) {
    TempDir source;
    writeTree(source.path(), files);
    // The list's own order is passed on, as the folder on disk does not keep it.
    std::vector<std::string> names;
    for (const auto& file : files)
        names.push_back(file.first);
    jlhaPack(source.path(), names, {{fs::absolute(archive), "-lh5-", 1}});
}

void writeZip(const fs::path& archive, const FileMap& files,
              const std::vector<std::pair<std::string, std::string>>& links) {
    TempDir source;
    writeTree(source.path(), files);
    for (const auto& [path, target] : links) {
        // A link may lie in a folder that holds no file, which writeTree has then not made. The
        // target is stored as given and need not exist.
        fs::create_directories((source / path).parent_path());
        fs::create_symlink(target, source / path);
    }
    std::error_code ec;
    // zip adds to an archive that already exists, so entries of an earlier one would survive.
    fs::remove(archive, ec);
    std::vector<std::string> argv = {"zip", "-q", "-r", "-X"};
    // Without -y, zip follows a link and stores the file it points to.
    if (!links.empty())
        argv.push_back("-y");
    // zip runs inside the source folder to get entry names relative to it, so a relative archive
    // path would be resolved there too.
    argv.push_back(fs::absolute(archive).string());
    argv.push_back(".");
    const auto result = runTool(argv, "zip", 120, std::nullopt, source.path());
    if (result.exitCode != 0)
        throw std::runtime_error("zip failed: " + result.err);
}

// The order matters: the partition table is written first, then the partitions are formatted, then
// the files are copied in. Formatting and opening both find a partition by its name, so each needs
// its own.
void writeRdbImage(const fs::path& image, int64_t bytes, const std::vector<StandInPartition>& partitions) {
    using namespace DiskKit;
    std::vector<PartitionSpec> specs;
    for (const auto& p : partitions) {
        specs.push_back(partitionSpec(p.name, KnownDosType::dos3, p.cylinders));
        // The entry has just been added, so the size is 1 for the first partition only: three
        // partitions get true, false, false.
        specs.back().isBootable = specs.size() == 1;
    }
    DiskBuilder::build(image, bytes, DiskLayout::pureRDB(specs));
    auto device = BlockDevice::open(image);
    const RigidDiskBlock rdb = RigidDiskBlock::scan(*device, 0);
    for (const auto& p : partitions)
        FFSFormatter::format(*device, 0, FFSPartition::from(*rdb.findPartition(p.name)),
                             // clock-ok: a timestamp written into the new volume
                             {p.name, std::chrono::system_clock::now()});
    for (const auto& p : partitions) {
        if (p.files.empty())
            continue;
        TempDir staging;
        writeTree(staging.path(), p.files);
        auto volume = openAmigaVolume(device, p.name, std::nullopt, false);
        volume->copyFromHost(staging.path(), "", false);
        volume->flush();
    }
}

FileMap lha68kArchive() {
    return {{"LhA/lha_68k", hunkStub("LhA 2.15 (68000)")},
            {"LhA/lha.doc", bytesOfText("LhA archiver: usage.\n")},
            {"LhA.info", typedIcon(2)}};
}

void writeCachedLha(const fs::path& cacheFolder) {
    writeLha(cacheFolder / "lha_68k.lha", {{"lha_68k", hunkStub("LhA 2.15 (68000)")}});
}

// Writes the same archive name as writeCachedLha, here with a 68020 program as well, so a cache
// folder needs one of the two calls, not both.
void writeCachedBuildTools(const fs::path& cacheFolder, bool scriptTools) {
    writeLha(cacheFolder / "lha_68k.lha",
             {{"lha_68k", hunkStub("LhA 2.15 (68000)")}, {"lha_68020", hunkStub("LhA 2.15 (68020)")}});
    if (!scriptTools)
        return;
    writeLha(cacheFolder / "mecho.lha", {{"mecho/mecho", hunkStub("mecho")}});
    writeLha(cacheFolder / "ScreenNotify10.lha",
             {{"ScreenNotify/Libs/screennotify.library", hunkStub("screennotify")}});
}

// The libraries share one file name and are told apart by folder. AmigaOS3 comes last, so a step
// taking the first codesets.library in the list would get the AmigaOS4 build.
FileMap codesetsArchive() {
    return {{"codesets/Libs/AmigaOS4/codesets.library", hunkStub("codesets.library 6.22 (AmigaOS4)")},
            {"codesets/Libs/MorphOS/codesets.library", hunkStub("codesets.library 6.22 (MorphOS)")},
            {"codesets/Libs/AmigaOS3/codesets.library", hunkStub("codesets.library 6.22 (AmigaOS3)")},
            {"codesets/ReadMe", bytesOfText("codesets.library\n")}};
}

FileMap acatoolArchive() {
    return {{"Acatool/acatool", hunkStub("acatool 3.5")},
            {"Acatool/acatool.readme", bytesOfText("ACATool\n")}};
}

// Each entry is a name line, indented settings and a closing "#" line. The a314fs and
// a314disk.device named here are files that a314Bundle packs, so a rename has to be made in both
// places.
std::string a314MountList() {
    auto entry = [](const std::string& name, const std::string& body) { return name + "\n" + body + "#\n"; };
    return entry("PI0:",
                 "    Handler = L:a314fs\n    Stacksize = 4096\n    Priority = 5\n    GlobVec = -1\n") +
           "\n" + entry("PD0:", "    Device = a314disk.device\n    Unit = 0\n    DosType = 0x444F5303\n") +
           entry("PD1:", "    Device = a314disk.device\n    Unit = 1\n    DosType = 0x444F5303\n") +
           entry("PD2:", "    Device = a314disk.device\n    Unit = 2\n    DosType = 0x444F5303\n") +
           entry("PD3:", "    Device = a314disk.device\n    Unit = 3\n    DosType = 0x444F5303\n");
}

// The clockport and trapdoor drivers differ in file name, yet both version texts say a314.device,
// so that text does not lead back to the file.
FileMap a314Bundle() {
    return {{"a314-amiga/devs/a314-cp.device", hunkStub("a314.device 1.2.3 (clockport)")},
            {"a314-amiga/devs/a314-td.device", hunkStub("a314.device 1.2.3 (trapdoor)")},
            {"a314-amiga/devs/a314eth.device", hunkStub("a314eth.device 1.2.3")},
            {"a314-amiga/devs/a314disk.device", hunkStub("a314disk.device 1.2.3")},
            {"a314-amiga/devs/MountList", bytesOfText(a314MountList())},
            {"a314-amiga/l/a314fs", hunkStub("a314fs 1.2.3")},
            {"a314-amiga/c/pi", hunkStub("pi 1.2.3")},
            {"a314-amiga/README.md", bytesOfText("A314 Amiga software\n")}};
}

FileMap ameliniumArchive() {
    return {{"Amelinium", hunkStub("Amelinium 1.2.9 (68000)")},
            {"Amelinium_020_JS", hunkStub("Amelinium 1.2.9 (68020)")},
            {"Amelinium_040_JS", hunkStub("Amelinium 1.2.9 (68040)")},
            {"Amelinium_060_JS", hunkStub("Amelinium 1.2.9 (68060)")},
            {"Emalinium", hunkStub("Emalinium 1.2.9")},
            {"Amelinium.readme", bytesOfText("Amelinium\n")},
            {"jsdemo.html", bytesOfText("<html></html>\n")},
            {"libavc-LICENSE.txt", bytesOfText("libavc licence\n")},
            {"mbedtls-LICENSE.txt", bytesOfText("mbedtls licence\n")}};
}

// The icon lies in "icons/" and has no CPU suffix, so its name matches neither diz2ur.020 nor
// diz2ur.000 exactly.
FileMap diz2urArchive() {
    return {{"diz2ur/diz2ur.020", hunkStub("diz2ur 0.1.1 (68020)")},
            {"diz2ur/diz2ur.000", hunkStub("diz2ur 0.1.1 (68000)")},
            {"diz2ur/icons/diz2ur.info", typedIcon(3)},
            {"diz2ur/diz2ur.guide", bytesOfText("@database diz2ur.guide\n")},
            {"diz2ur/Install", bytesOfText("; installer script\n")},
            {"diz2ur/Install.info", typedIcon(4)},
            {"diz2ur/.DS_Store", bytesOfText("junk")}};
}

FileMap scummvmArchive(bool topFolder, const std::vector<std::string>& themes, const std::string& ini) {
    // The prefix goes before every entry: theme "modern" gives "ScummVM/modern/THEMERC" holding
    // "[modern]", or "modern/THEMERC" without the top folder.
    const std::string root = topFolder ? "ScummVM/" : "";
    FileMap files = {{root + "scummvm", hunkStub("ScummVM 2.8.0")},
                     {root + "ScummVM_src.zip", bytesOfText("PK")},
                     {root + "scummtheme.py", bytesOfText("# theme tool\n")},
                     {root + "ScummVM_8bit/readme", bytesOfText("8 bit\n")}};
    // An empty text leaves the entry out altogether; it does not make an empty scummvm.ini.
    if (!ini.empty())
        files.push_back({root + "scummvm.ini", bytesOfText(ini)});
    for (const auto& theme : themes)
        files.push_back({root + theme + "/THEMERC", bytesOfText("[" + theme + "]\n")});
    return files;
}

// A case-sensitive search for ".library" file names finds nothing in this list.
FileMap mpegaArchive() {
    return {{"mpega/LIBS/MPEGA020.LIBRARY", hunkStub("mpega.library 2.4 (68020)")},
            {"mpega/LIBS/MPEGA040FPU.LIBRARY", hunkStub("mpega.library 2.4 (68040 FPU)")},
            {"mpega/mpega.doc", bytesOfText("mpega.library\n")}};
}

void writeBigMigGuestDisk(const fs::path& image, const FileMap& files) {
    // 8 << 20 is 8388608 bytes (8 MiB); with 0 cylinders the one partition takes the room up to
    // the end.
    writeRdbImage(image, 8LL << 20, {{"BMG0", files, 0}});
}

} // namespace OrvaneTesting
