/*
 * Builds floppy images for tests, and the synthetic files that go on them. makeAdf formats a blank
 * image, gathers the files in a temporary host folder and copies that tree into the volume;
 * damageAdfEntry later spoils one entry of such an image by writing to it directly. The byte
 * makers (handlerBinary, unixCompress, standInIcon) feed the small helpers from which standIn32Set
 * assembles its disks in memory. Nothing reaches the disk folder until writeStandInSet passes each
 * of them to makeAdf.
 */
#include "testing/MakeAdf.hpp"

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace OrvaneTesting {

namespace fs = std::filesystem;
using namespace DiskKit;

// Replaces whatever file is at `path`. The image is formatted before the file paths are checked,
// so a bad path throws with an empty volume already written there.
void makeAdf(const fs::path& path, const std::string& volumeName, const std::vector<AdfFile>& files,
             uint32_t dosType) {
    constexpr int64_t blocks = 1760;
    {
        // Takes the error of the remove below, which is ignored: usually there is no old image to
        // delete.
        std::error_code ec;
        if (path.has_parent_path())
            fs::create_directories(path.parent_path());
        fs::remove(path, ec);
        // resize_file works only on a file that exists, so an empty one is made first. Growing it
        // then gives 1760 * 512 = 901,120 zero bytes.
        std::ofstream(path, std::ios::binary).close();
        fs::resize_file(path, blocks * 512);
    }
    FFSPartition floppy;
    floppy.driveName = "DF0";
    floppy.dosType = dosType;
    // Cylinders count from 0, so the last one is 1759.
    floppy.highCyl = blocks - 1;
    {
        // The device lives only in this block: it is closed before openADF opens the same image
        // below.
        auto device = BlockDevice::open(path);
        // clock-ok: a timestamp written into the new volume
        FFSFormatter::format(*device, 0, floppy, {volumeName, std::chrono::system_clock::now()});
    }
    // With no files the result is a formatted, empty volume.
    if (files.empty())
        return;
    TempDir staging;
    const fs::path root = staging / "root";
    fs::create_directories(root);
    for (const auto& file : files) {
        const fs::path relative(file.path);
        // An absolute path would replace `root` in `root / relative` and write outside the staging
        // folder; an empty one would name the folder itself.
        if (file.path.empty() || relative.is_absolute())
            throw std::invalid_argument("makeAdf: bad file path " + file.path);
        writeFile(root / relative, file.data);
    }
    auto volume = FFSFileSystem::openADF(path, false);
    // One call copies the whole tree, folders included, to the root of the volume, so a file's
    // path on the host below `root` is also its path on the floppy.
    volume->copyFromHost(root, "", false);
    // Protection is set on the volume's own entries, so it has to wait until the copy has made
    // them. Files without a value keep what the copy gave them.
    for (const auto& file : files)
        if (file.protection)
            volume->setProtection(file.path, *file.protection);
    // Comes last, so that it covers the copied files and their protection bits alike.
    volume->flush();
}

void damageAdfEntry(const fs::path& adf, const std::string& amigaPath) {
    uint32_t header = 0;
    {
        // Opened read-only, just to find the block, and closed at the end of this scope, so the
        // volume is not open while its image is changed underneath it.
        const auto volume = FFSFileSystem::openADF(adf, true);
        header = volume->entryHeaderBlock(amigaPath);
    }
    // `in` together with `out` keeps the existing contents; `out` alone would truncate the image.
    std::fstream file(adf, std::ios::in | std::ios::out | std::ios::binary);
    // A byte of the header block's checksum.
    file.seekp(std::streamoff(header) * 512 + 20);
    // The checksum is a big-endian longword at bytes 20 to 23 of the block, so this replaces its
    // highest byte. For a header in block 882 that is byte 882 * 512 + 20 = 451,604 of the image.
    file.put('\x5a');
}

// Example: "$VER: HDTools 47.3" has 18 characters, 19 with its zero byte, padded to 20, so `longs`
// is 5. The file is then 24 bytes of header, 8 of code hunk start, 20 of code and 4 of end: 56
// bytes.
Bytes handlerBinary(const std::string& versionText) {
    Bytes code(versionText.begin(), versionText.end());
    // The zero byte ends the version string even when the text already fills whole longwords; the
    // padding after it may add nothing.
    code.push_back(0);
    while (code.size() % 4 != 0)
        code.push_back(0);
    // Hunk files give sizes in longwords, not bytes, hence the padding above.
    const uint32_t longs = static_cast<uint32_t>(code.size() / 4);
    Bytes out;
    // Big-endian, as the 68000 reads it: 0x000003F3 goes out as 00 00 03 F3.
    auto put = [&out](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(value >> shift));
    };
    put(0x000003F3); // HUNK_HEADER
    put(0);          // no resident libraries
    put(1);          // one hunk
    put(0);          // first
    put(0);          // last
    put(longs);      // hunk size
    put(0x000003E9); // HUNK_CODE
    // The same size as in the header: there it tells the loader how much memory to allocate, here
    // how much code follows.
    put(longs);
    out.insert(out.end(), code.begin(), code.end());
    put(0x000003F2); // HUNK_END
    return out;
}

Bytes unixCompress(ByteView data) {
    // The data goes in on standard input and comes back on standard output (-c). -f makes compress
    // write its output even when the result is no smaller than the input, as happens with short
    // data.
    const auto result =
        runTool({"compress", "-c", "-f", "-b16"}, "ncompress", 60, std::string(data.begin(), data.end()));
    // A .Z file starts with a three-byte header, so shorter output cannot be one, even after exit
    // code 0.
    if (result.exitCode != 0 || result.out.size() < 3)
        throw std::runtime_error("compress failed: " + result.err);
    return Bytes(result.out.begin(), result.out.end());
}

Bytes standInIcon(bool withColourImage, bool borderless) {
    IconSpec spec;
    spec.normal = PlanarImageSpec{4, 2, 2, {0, 1, 2, 3, 3, 2, 1, 0}};
    if (withColourImage) {
        ColourImageSpec colour;
        colour.width = 2;
        colour.height = 2;
        // `borderless` matters only here: without a colour image it changes nothing.
        colour.faceFlags = borderless ? 1 : 0;
        colour.depth = 2;
        // Each of the four palette entries is used by exactly one pixel of the 2 by 2 image.
        colour.indices = {0, 1, 2, 3};
        colour.palette = {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}, {255, 136, 0}};
        spec.colour = colour;
    }
    return buildIcon(spec);
}

namespace {

Bytes text(const std::string& value) {
    return Bytes(value.begin(), value.end());
}

// Recognisable synthetic content: the path and the disk it came from.
AdfFile plain(const std::string& path, const std::string& disk) {
    // Naming the disk keeps equal paths apart: S/Startup-Sequence has different bytes on
    // Workbench3.2 and on Update3.2.2, so a test can tell which one it got.
    return {path, text("stand-in " + path + " from " + disk + "\n")};
}

// The version string carries the name without its folders: "L/FastFileSystem" with "47.2" gives
// "$VER: FastFileSystem 47.2". A path without a slash, such as "HDTools", is used whole.
AdfFile program(const std::string& path, const std::string& version) {
    const size_t slash = path.rfind('/');
    return {
        path,
        handlerBinary("$VER: " + path.substr(slash == std::string::npos ? 0 : slash + 1) + " " + version),
    };
}

AdfFile icon(const std::string& path, bool colour) {
    return {path, standInIcon(colour)};
}

// `path` must end in ".Z". The text inside names the path without that ending, which is the file's
// name once unpacked.
AdfFile compressed(const std::string& path, const std::string& disk) {
    const std::string plainPath = path.substr(0, path.size() - 2);
    Bytes body = text("stand-in " + plainPath + " (compressed on " + disk + ")\n");
    for (int i = 0; i < 40; ++i)
        body.insert(body.end(), body.begin(), body.begin() + 20);
    return {path, unixCompress(body)};
}

} // namespace

// Runs the real compress tool once for each .Z file, so it throws when compress fails.
std::vector<StandInAdf> standIn32Set() {
    std::vector<StandInAdf> set;
    const std::string wb = "Workbench3.2";
    set.push_back({"Workbench3.2.adf",
                   "Workbench3.2",
                   {program("L/FastFileSystem", "47.2"),
                    plain("S/Startup-Sequence", wb),
                    program("System/CLI", "47.1"),
                    icon("System/CLI.info", true),
                    program("System/Shell", "47.1"),
                    icon("System/Shell.info", true),
                    program("System/Format", "47.1"),
                    icon("System/Format.info", false),
                    program("System/Workbench", "47.1"),
                    icon("System/Workbench.info", true),
                    program("Prefs/Font", "47.1"),
                    icon("Prefs/Font.info", true),
                    program("C/Dir", "47.1"),
                    program("Libs/workbench.library", "47.1"),
                    compressed("Libs/asl.library.Z", wb),
                    plain("Devs/DOSDrivers/PIPE", wb),
                    plain("WBStartup/ClickToFront", wb),
                    icon("WBStartup/ClickToFront.info", false),
                    icon("Prefs.info", true),
                    icon("System.info", true),
                    plain("Disk.info", wb)}});
    const std::string in = "Install3.2";
    set.push_back({"Install3.2.adf",
                   "Install3.2",
                   {program("HDTools", "47.3"),
                    plain("Installer", in),
                    icon("Installer.info", false),
                    icon("Install.info", false),
                    plain("ReadMe", in),
                    icon("ReadMe.info", false),
                    plain("Liesmich", in),
                    plain("CLI", in),
                    plain("Shell", in),
                    plain("Format", in),
                    plain("lha_68k", in),
                    plain("background_PAL.png", in),
                    plain("default.pal.iff", in),
                    plain("topaz.font", in),
                    plain("topaz/8", in),
                    plain("Keymaps/d", in),
                    plain("Keymaps/gb", in),
                    icon("Keymaps.info", false),
                    plain("Env-Archive/deficons.prefs", in),
                    plain("Env-Archive/Pointer.prefs", in),
                    icon("DefIcons/def_text.info", false),
                    icon("DefIcons/def_ilbm.info", false),
                    plain("DefIcons/readme.txt", in),
                    plain("Monitors/PAL", in),
                    icon("Monitors.info", false),
                    plain("Devs/Monitors/PAL", in),
                    plain("Programs/Shell-Startup", in),
                    plain("IconUpdate/IconUpdate", in),
                    icon("IconUpdate.info", false),
                    compressed("C/Install.Z", in)}});
    const std::string ex = "Extras3.2.2";
    set.push_back({"Extras3.2.2.adf",
                   "Extras3.2.2",
                   {program("Tools/GraphicDump", "47.1"), icon("Tools/GraphicDump.info", true),
                    icon("Tools/DiskDoctor.info", false), plain("Storage/Keymaps/f", ex),
                    plain("Tools/IconUpdate/Readme", ex), compressed("Tools/Calculator.Z", ex)}});
    // System/Workbench and Libs/workbench.library are also on the Workbench disk, there as 47.1,
    // so the version strings show which disk a file came from.
    const std::string up = "Update3.2.2";
    set.push_back(
        {"Update3.2.2.adf",
         "Update3.2.2",
         {program("System/Workbench", "47.33"), program("Libs/workbench.library", "47.33"),
          program("C/Version", "47.33"), plain("S/Startup-Sequence", up), plain("WBStartup/Updater", up)}});
    // The Locale folder appears at the root and one, two and three folders down (Storage,
    // Storage/Deep, Storage/Deep/Er); Catalogs and Countries also stand at the root without it.
    const std::string de = "Locale-German3.2";
    set.push_back(
        {"Locale-German3.2.adf",
         "Locale-German3.2",
         {plain("Locale/Catalogs/deutsch/Sys/workbench.catalog", de),
          plain("Locale/Languages/deutsch.language", de), plain("Catalogs/deutsch/Sys/dos.catalog", de),
          plain("Countries/deutschland.country", de), plain("Storage/Locale/Help/deutsch/a.guide", de),
          plain("Storage/Deep/Locale/Catalogs/deutsch/deep.catalog", de),
          plain("Storage/Deep/Er/Locale/Catalogs/deutsch/tooDeep.catalog", de)}});
    // Prefs.info and System.info have the same paths and the same bytes as on the Workbench disk,
    // so their contents cannot show which disk they came from.
    set.push_back(
        {"GlowIcons3.2.adf",
         "GlowIcons3.2",
         {icon("Prefs.info", true), icon("System.info", true), icon("Tools/Calculator.info", true)}});
    for (const auto& [file, version] :
         std::vector<std::pair<std::string, std::string>>{{"ModulesA1200_3.2.adf", "47.1"},
                                                          {"ModulesA1200_3.2.2.adf", "47.3"},
                                                          {"ModulesA4000T_3.2.adf", "47.1"}}) {
        // Takes what stands between "Modules" (7 characters) and the underscore:
        // "ModulesA1200_3.2.adf" has it at 12, so 5 characters, "A1200". The volume name below is
        // the file name without ".adf".
        const std::string model = file.substr(7, file.find('_') - 7);
        // C/LoadModule is written out in full because program() cannot set protection bits; no
        // other file of the set has any. exec.library is there twice: in the model's folder with
        // the disk's version, and directly in LIBS as 0.0.
        set.push_back(
            {file,
             file.substr(0, file.size() - 4),
             {program("L/System-Startup", version), program("L/FastFileSystem", version),
              AdfFile{"C/LoadModule", handlerBinary("$VER: LoadModule " + version), 0x00000020},
              program("LIBS/dos.library", version), program("LIBS/Resources/battclock.resource", version),
              program("LIBS/" + model + "/exec.library", version),
              program("DEVS/" + model + "/scsi.device", version), program("LIBS/exec.library", "0.0")}});
    }
    set.push_back(
        {"HDSetup2.adf",
         "HDSetup2",
         {program("HDToolBox", "47.5"), icon("HDToolBox.info", true), plain("HDSetup", "HDSetup2")}});
    return set;
}

// Images with the same names are replaced; other files in the folder stay.
void writeStandInSet(const fs::path& folder, const std::vector<StandInAdf>& set) {
    fs::create_directories(folder);
    for (const auto& disk : set)
        makeAdf(folder / disk.fileName, disk.volumeName, disk.files);
}

} // namespace OrvaneTesting
