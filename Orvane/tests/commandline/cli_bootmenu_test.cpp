// The command-line build of a PiStorm card with a boot menu, run as the program: a profile with a
// system imported from an image (its own Kickstart), the rescue shell and an exchange partition,
// Emu68 from the assets' boot template. A blank card fetches nothing; a bootable card takes what
// its rows download from the cache an earlier online build filled from a loopback release host.
// The card is read back with sfdisk, fsck.fat, mtools, parted, dd and diskwright.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/HeadlessOrvane.hpp"
#include "amigapkg/signing/IndexSigning.hpp"
#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/model/BootMenuPlan.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/PackageIndexBridge.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"
#include "buildkit/steps/emu68/EmuToolsStep.hpp"
#include "buildkit/steps/emu68/GenetDriverStep.hpp"
#include "buildkit/tests/Emu68TestSupport.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PeerTool.hpp"
#include "testing/Picasso96StandIns.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"

namespace fs = std::filesystem;
using AppCoreTestSupport::IsolatedUser;

namespace {

OrvaneTesting::ToolResult cliMenuTool(const std::vector<std::string>& argv, const std::string& package) {
    return OrvaneTesting::runTool(argv, package, 300);
}

void cliMenuDiskwright(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ORVANE_DISKWRIGHT};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = cliMenuTool(argv, "diskwright (build the diskwright target)");
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

// A load file of `size` bytes, as the stand-ins of Amiga programs we cannot ship.
std::string cliMenuHunk(size_t size, char fill) {
    std::string bytes(size, fill);
    bytes.replace(0, 4, std::string("\x00\x00\x03\xF3", 4));
    return bytes;
}

// An imported system: a bootable DH0 with a Startup-Sequence, L/fat95 and Devs.
fs::path cliMenuImportedSystem(const fs::path& dir) {
    const fs::path image = dir / "imported.hdf";
    cliMenuDiskwright(
        {"disk", "rdb-build", image.string(), std::to_string(200 * 1048576), "--part", "DH0:DOS1:300:1"});
    cliMenuDiskwright({"disk", "rdb-format", image.string(), "DH0", "System"});
    const fs::path tree = dir / "imported-tree";
    OrvaneTesting::writeText(tree / "S/Startup-Sequence", "C:SetPatch QUIET\nLoadWB\nEndCLI >NIL:\n");
    OrvaneTesting::writeText(tree / "L/fat95", cliMenuHunk(2000, 'F'));
    OrvaneTesting::writeText(tree / "Devs/system-configuration", "conf");
    for (const char* top : {"S", "L", "Devs"})
        cliMenuDiskwright({"disk", "fs", "copy", image.string(), "DH0", (tree / top).string(), top});
    return image;
}

// `Orvane --build-profile` as a terminal without a desktop starts it, nothing reaching past `lo`.
OrvaneTesting::ToolResult cliMenuBuild(const fs::path& profile, const fs::path& image, const fs::path& assets,
                                       const fs::path& kickstart, const fs::path& adfs) {
    // A whole bootable build under eight parallel builds takes minutes.
    return OrvaneTesting::runTool(
        OrvaneCoreTesting::headlessOrvane({"--build-profile", profile.string(), "--output", image.string(),
                                           "--assets", assets.string(), "--kickstart", kickstart.string(),
                                           "--adf-dir", adfs.string()}),
        "orvane (build the Orvane target)", 1200);
}

// The boot files of Emu68 as the assets' template carries them.
void cliMenuEmu68Template(const fs::path& assets) {
    OrvaneTesting::writeText(assets / "AmigaFiles/EMU68Boot/config.txt",
                             "[all]\nkernel=Emu68-pistorm32lite\n");
    OrvaneTesting::writeText(assets / "AmigaFiles/EMU68Boot/Emu68-pistorm32lite", std::string(8192, 'E'));
    OrvaneTesting::writeText(assets / "AmigaFiles/EMU68Boot/start4.elf", std::string(4096, 'S'));
}

std::string cliMenuProfile(const fs::path& system, const fs::path& ownRom) {
    return R"json({
  "formatVersion" : 2,
  "name" : "PiStorm boot menu",
  "configuration" : {
    "build" : { "mode" : "buildBlank" },
    "hardware" : { "targetPlatform" : "pistorm", "pistormBoard" : "pistorm32lite" },
    "options" : { "bootManagerEnabled" : true, "bootMenuRescue" : true,
                  "exchangePartitionEnabled" : true, "exchangePartitionMiB" : 64 },
    "partitions" : {
      "totalImageGB" : 4,
      "fatPartitionMiB" : 256,
      "amigaPartitions" : [
        { "id" : "0C1D2E3F-4A5B-4C6D-8E7F-0A1B2C3D4E5F", "name" : "SDH0", "label" : "System",
          "sizeMiB" : 300, "fileSystemID" : "FFS (DOS1)", "blockSize" : 512, "bootable" : true,
          "bootPriority" : 0, "usesRemainingSpace" : false, "autoSizeFromSource" : false,
          "menuTitle" : "Imported 3.1", "kickstartPath" : ")json" +
           ownRom.string() + R"json(",
          "imageSource" : { "imagePath" : ")json" +
           system.string() + R"json(", "partitionName" : "DH0",
                            "volumeName" : "System", "dosType" : 1146049281,
                            "contentBytes" : 4096, "entryCount" : 6 } },
        { "id" : "1C1D2E3F-4A5B-4C6D-8E7F-0A1B2C3D4E5F", "name" : "SDH1", "label" : "Work",
          "sizeMiB" : 0, "fileSystemID" : "FFS (DOS1)", "blockSize" : 512, "bootable" : false,
          "bootPriority" : 0, "usesRemainingSpace" : true, "autoSizeFromSource" : false }
      ]
}
}
})json";
}

// A load file holding a marker text, as the stand-ins of the downloaded Amiga programs.
DiskKit::Bytes cliMenuProgram(const std::string& marker) {
    DiskKit::Bytes bytes(1200, 0);
    bytes[2] = 0x03;
    bytes[3] = 0xF3;
    std::copy(marker.begin(), marker.end(), bytes.begin() + 32);
    return bytes;
}

// An Aminet archive a row of the build downloads, and where its program lands on the system.
struct CliMenuAminetArchive {
    std::string cacheKey;
    std::string path;   // below the Aminet root
    std::string member; // the program's path in the archive
    std::string target; // its place on the built system
};

const std::vector<CliMenuAminetArchive>& cliMenuAminetArchives() {
    static const std::vector<CliMenuAminetArchive> archives{
        {"fat95.lha", "/disk/misc/fat95.lha", "fat95/L/fat95", "L/fat95"},
        {"CLICon.lha", "/util/wb/CLICon.lha", "CLICon/CLICon", "System/CLICon"},
        {"mecho.lha", "/util/batch/mecho.lha", "mecho/mecho", "C/mecho"},
        {"ScreenNotify10.lha", "/util/libs/ScreenNotify10.lha", "ScreenNotify/Libs/screennotify.library",
         "Libs/screennotify.library"},
        {"CFD133.lha", "/driver/media/CFD133.lha", "CFD/Devs/compactflash.device",
         "Devs/compactflash.device"},
        {"prism2v2.lha", "/driver/net/prism2v2.lha", "prism2v2/c/wirelessmanager", "C/wirelessmanager"},
        {"sntp.lha", "/comm/net/sntp.lha", "sntp/c/sntp", "C/sntp"},
    };
    return archives;
}

// What an earlier online build left in the user's download cache: the Aminet archives of the
// rows, the newest Emu68-tools and genet.device, each fetched by the product's own download code
// from a loopback host standing in for Aminet and GitHub.
void cliMenuPrimeDownloadCache(const fs::path& dataHome, const fs::path& scratch) {
    using namespace BuildKit;
    // Release documents name https addresses only.
    Emu68TestSupport::ReleaseHost host(OrvaneTesting::LoopbackHttpServer::Scheme::https);
    overrideApplicationSupportDirectory(dataHome);
    const BuildDownloadPolicy online{true, false};
    std::vector<std::string> log{""};
    const auto keep = [&log](const std::string& line) { log.push_back(line); };

    for (const auto& archive : cliMenuAminetArchives()) {
        const fs::path packed = scratch / archive.cacheKey;
        OrvaneTesting::writeLha(packed, {{archive.member, cliMenuProgram(archive.target)}});
        host.server.addFile("/aminet" + archive.path,
                            Emu68TestSupport::text(OrvaneTesting::readFile(packed)));
        const auto fetched = EngineDownloadCache::fetch(
            emu68AssetRequest(archive.cacheKey, archive.cacheKey,
                              {Emu68Endpoints::current().aminetMain + archive.path}, std::nullopt),
            online, keep);
        ASSERT_TRUE(fs::exists(fetched.fileURL)) << archive.cacheKey;
    }

    const fs::path tools = scratch / "tools" / "Emu68-tools";
    OrvaneTesting::writeFile(tools / "C/Emu68Info", cliMenuProgram("Emu68Info"));
    OrvaneTesting::writeFile(tools / "Devs/Networks/wifipi.device", cliMenuProgram("wifipi"));
    OrvaneTesting::writeFile(tools / "Tools/WaitUntilConnected", cliMenuProgram("wait"));
    OrvaneTesting::writeText(tools / "Devs/Firmware/brcmfmac43455-sdio.txt", "firmware text");
    const std::string zipPath = "/emu/Emu68-tools/releases/download/v1.3/emu68-tools.zip";
    host.server.addFile(zipPath, Emu68TestSupport::text(Emu68TestSupport::zipFolder(tools.parent_path(),
                                                                                    scratch / "tools.zip")));
    host.server.addFile("/repos/emu/Emu68-tools/releases/latest",
                        "{\"tag_name\": \"v1.3\", \"assets\": [{\"name\": \"emu68-tools.zip\",\n"
                        "  \"browser_download_url\": \"" +
                            host.server.url(zipPath) + "\"}]}");
    ASSERT_TRUE(EmuToolsStep::obtainRelease(scratch / "tools-unzipped", online, keep)) << log.back();

    const std::string genetPath = "/genet/emu68-genet-driver/releases/download/v0.3/genet.device";
    host.server.addFile(genetPath, Emu68TestSupport::text(cliMenuProgram("genet")));
    host.server.addFile("/repos/genet/emu68-genet-driver/releases/latest",
                        "{\"assets\": [{\"browser_download_url\": \"" + host.server.url(genetPath) + "\"}]}");
    const auto genet = EngineDownloadCache::fetchVersioned(
        "genet", EngineDownloadTransport::emu68Fetch, EngineAssetRequirement::optional, online, keep,
        [] { return GenetDriverStep::resolveLatestRelease(); });
    ASSERT_TRUE(fs::exists(genet.fileURL));
    overrideApplicationSupportDirectory(std::nullopt);
}

// The stand-in 3.2 install set, its Workbench disk carrying the commands and the library the
// menu's ENV: and rescue shell take.
std::vector<OrvaneTesting::StandInAdf> cliMenuInstallMedia() {
    auto set = StandInBuildInputs::installMedia();
    for (auto& adf : set) {
        if (adf.volumeName != "Workbench3.2")
            continue;
        for (const char* command : {"Copy", "Delete", "Dir", "Ed", "Info", "List", "Protect", "Rename",
                                    "Type", "MakeDir", "Search", "Version", "Avail", "Assign"})
            adf.files.push_back(
                {std::string("C/") + command, OrvaneTesting::handlerBinary("$VER: " + std::string(command) +
                                                                           " 47.1 " + std::string(64, '.'))});
        const std::string asl = cliMenuHunk(4096, 'A');
        adf.files.push_back({"Libs/asl.library", DiskKit::Bytes(asl.begin(), asl.end())});
    }
    return set;
}

// A bootable PiStorm build: the built system first, then a work partition and one system imported
// from `system` with its own Kickstart.
std::string cliMenuFullProfile(const fs::path& system, const fs::path& ownRom, const fs::path& picasso96) {
    return R"json({
  "formatVersion" : 2,
  "name" : "PiStorm bootable with a boot menu",
  "configuration" : {
    "build" : { "mode" : "buildBootable" },
    "hardware" : { "targetPlatform" : "pistorm", "pistormBoard" : "pistorm32lite" },
    "packages" : { "selectedPackageIDs" : [], "p96IcompArchiveURL" : "file://)json" +
           picasso96.string() + R"json(" },
    "options" : { "bootManagerEnabled" : true, "bootMenuRescue" : true,
                  "exchangePartitionEnabled" : true, "exchangePartitionMiB" : 64 },
    "partitions" : {
      "totalImageGB" : 4,
      "sizeReductionMB" : 0,
      "fatPartitionMiB" : 256,
      "amigaPartitions" : [
        { "id" : "2C1D2E3F-4A5B-4C6D-8E7F-0A1B2C3D4E5F", "name" : "DH0", "label" : "Workbench",
          "sizeMiB" : 512, "fileSystemID" : "FFS (DOS1)", "blockSize" : 512, "bootable" : true,
          "bootPriority" : 0, "usesRemainingSpace" : false, "autoSizeFromSource" : false },
        { "id" : "3C1D2E3F-4A5B-4C6D-8E7F-0A1B2C3D4E5F", "name" : "DH1", "label" : "Work",
          "sizeMiB" : 0, "fileSystemID" : "FFS (DOS1)", "blockSize" : 512, "bootable" : false,
          "bootPriority" : 0, "usesRemainingSpace" : true, "autoSizeFromSource" : false },
        { "id" : "4C1D2E3F-4A5B-4C6D-8E7F-0A1B2C3D4E5F", "name" : "DH2", "label" : "System",
          "sizeMiB" : 300, "fileSystemID" : "FFS (DOS1)", "blockSize" : 512, "bootable" : true,
          "bootPriority" : 0, "usesRemainingSpace" : false, "autoSizeFromSource" : false,
          "menuTitle" : "Imported 3.1", "kickstartPath" : ")json" +
           ownRom.string() + R"json(",
          "imageSource" : { "imagePath" : ")json" +
           system.string() + R"json(", "partitionName" : "DH0",
                            "volumeName" : "System", "dosType" : 1146049281,
                            "contentBytes" : 4096, "entryCount" : 6 } }
      ]
}
}
})json";
}

// The SYSTEM lines of the menu's configuration: stored partition name -> the rest of the line.
std::map<std::string, std::string> cliMenuSystems(const std::string& config) {
    std::map<std::string, std::string> systems;
    for (size_t at = config.find("\nSYSTEM "); at != std::string::npos;
         at = config.find("\nSYSTEM ", at + 1)) {
        const size_t name = at + 8;
        const size_t space = config.find(' ', name);
        const size_t end = config.find('\n', name);
        if (space == std::string::npos || end == std::string::npos || space > end)
            break;
        systems[config.substr(name, space - name)] = config.substr(space + 1, end - space - 1);
    }
    return systems;
}

// A file of an Amiga partition of the image as diskwright extracts it; nothing when it is not there.
std::optional<std::string> cliMenuFileIfAny(const fs::path& image, const std::string& partition,
                                            const std::string& path, const fs::path& scratch) {
    fs::remove(scratch);
    const auto result = cliMenuTool(
        {ORVANE_DISKWRIGHT, "disk", "fs", "extract", image.string(), partition, path, scratch.string()},
        "diskwright (build the diskwright target)");
    if (result.exitCode != 0)
        return std::nullopt;
    return AppCoreTestSupport::readText(scratch);
}

std::string cliMenuFile(const fs::path& image, const std::string& partition, const std::string& path,
                        const fs::path& scratch) {
    const auto text = cliMenuFileIfAny(image, partition, path, scratch);
    EXPECT_TRUE(text) << partition << ":" << path << " is not on the card";
    return text.value_or("");
}

// The card's two FAT partitions as fsck.fat and mtools read them: both clean, the imported
// system's ROM as KICK1.ROM and config.txt ending on the Kickstart slot. Returns the slot file.
std::string cliMenuBootPartitions(const fs::path& image, const OrvaneTesting::SfdiskTable& mbr,
                                  const fs::path& ownRom, const fs::path& scratch) {
    for (const size_t slot : {size_t(0), size_t(2)}) {
        OrvaneTesting::ddExtract(image, mbr.partitions[slot].start, mbr.partitions[slot].size, scratch);
        const auto fsck = cliMenuTool({"fsck.fat", "-n", scratch.string()}, "dosfstools");
        EXPECT_EQ(fsck.exitCode, 0) << slot << ": " << fsck.out << fsck.err;
        fs::remove(scratch);
    }
    const std::string fat = image.string() + "@@" + std::to_string(mbr.partitions[0].start * 512);
    const auto kick = cliMenuTool({"mtype", "-i", fat, "::KICK1.ROM"}, "mtools");
    EXPECT_TRUE(kick.out == AppCoreTestSupport::readText(ownRom)) << "KICK1.ROM is the imported system's ROM";
    const auto configTxt = cliMenuTool({"mtype", "-i", fat, "::config.txt"}, "mtools");
    EXPECT_TRUE(configTxt.out.ends_with("[all]\ninitramfs kick.rom\ninclude kickstart.cfg\n"))
        << configTxt.out;
    const auto slot = cliMenuTool({"mtype", "-i", fat, "::kickstart.cfg"}, "mtools");
    EXPECT_EQ(slot.out, "initramfs kick.rom\n" + std::string(44, '#') + "\n");
    return slot.out;
}

} // namespace

TEST(CliBootMenuPeer, ABlankPiStormCardWithAnImportedSystemEndsOnAWorkingMenu) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    const fs::path assets = dir / "assets";
    OrvaneTesting::writeText(assets / "AmigaFiles/Kestrand/Kestrand", cliMenuHunk(3000, 'K'));
    OrvaneTesting::writeText(assets / "AmigaFiles/Kestrand/BootMenuPrefs", cliMenuHunk(2000, 'P'));
    cliMenuEmu68Template(assets);
    OrvaneTesting::writeFile(dir / "kick.rom", OrvaneTesting::pseudoRandomBytes(524288, 7));
    const fs::path ownRom = dir / "own.rom";
    OrvaneTesting::writeFile(ownRom, OrvaneTesting::pseudoRandomBytes(524288, 31));
    // The install floppy: FastFileSystem for the card's partitions, the commands of the menu's ENV:.
    const fs::path adfs = dir / "adfs";
    fs::create_directories(adfs);
    OrvaneTesting::makeAdf(
        adfs / "Workbench3.2.adf", "Workbench3.2",
        {{"L/FastFileSystem", OrvaneTesting::handlerBinary("$VER: FastFileSystem 46.1")},
         {"C/MakeDir", OrvaneTesting::handlerBinary("$VER: MakeDir 47.1 " + std::string(64, '.'))},
         {"C/Assign", OrvaneTesting::handlerBinary("$VER: Assign 47.1 " + std::string(64, '.'))}});
    const fs::path profile = dir / "menu.json";
    OrvaneTesting::writeText(profile, cliMenuProfile(cliMenuImportedSystem(dir), ownRom));

    const fs::path image = dir / "card.img";
    const auto run = cliMenuBuild(profile, image, assets, dir / "kick.rom", adfs);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("not built yet"), std::string::npos) << run.out;

    const auto mbr = OrvaneTesting::sfdiskTable(image);
    ASSERT_EQ(mbr.partitions.size(), 3u) << run.out;
    const std::string slot = cliMenuBootPartitions(image, mbr, ownRom, dir / "fat-slot.img");

    const std::string config = cliMenuFile(image, "BOOTMENU", "S/Kestrand.cfg", dir / "extracted");
    const auto at = config.find("\nKICKSLOT ");
    ASSERT_NE(at, std::string::npos) << config;
    const std::string block = config.substr(at + 10, config.find(' ', at + 10) - at - 10);
    const auto dd = cliMenuTool(
        {"dd", "if=" + image.string(), "bs=512", "skip=" + block, "count=1", "status=none"}, "coreutils");
    EXPECT_EQ(dd.out.substr(0, 64), slot);
    const auto system = config.find("\nSYSTEM ");
    ASSERT_NE(system, std::string::npos) << config;
    const std::string stored = config.substr(system + 8, config.find(' ', system + 8) - system - 8);
    EXPECT_NE(config.find("\"Imported 3.1\"\nKICK KICK1.ROM\n"), std::string::npos) << config;
    EXPECT_EQ(cliMenuFile(image, "BOOTMENU", "S/Kestrand.last", dir / "extracted"), stored + "\n");

    // The imported system comes back to the menu and mounts the exchange partition.
    const std::string startup = cliMenuFile(image, stored, "S/Startup-Sequence", dir / "extracted");
    EXPECT_NE(startup.find("  BootMenu:C/Kestrand RESET CONFIG=BootMenu:S/Kestrand.cfg\n"), std::string::npos)
        << startup;
    const std::string exchange = cliMenuFile(image, stored, "Devs/DOSDrivers/EXCHANGE", dir / "extracted");
    EXPECT_EQ(exchange.rfind("Device          = brcm-emmc.device\n", 0), 0u) << exchange;
}

// The README's main job on a PiStorm card: the built system and an imported one with its own
// Kickstart on the menu, the rescue shell and an exchange partition, offline.
TEST(CliBootMenuPeer, ABootablePiStormCardEndsOnAWorkingMenu) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    cliMenuPrimeDownloadCache(dir / "data", dir / "served");
    if (HasFatalFailure())
        return;
    user.defaults->setBool("emu68.offlinePackageMode", true);
    // A signed index an earlier online build kept, signed by a repository the user chose in the
    // settings: only that key makes the build seed it.
    const auto keys = AmigaPkg::IndexSigning::generateKeyPair();
    const std::string index = BuildKit::PackageIndexBridge::generateIndex(
                                  *BuildKit::PackageInstallCatalog::packages(), 5, "then", std::nullopt)
                                  .encoded();
    OrvaneTesting::writeText(dir / "data/Orvane/packages.json", index);
    OrvaneTesting::writeText(dir / "data/Orvane/packages.json.sig",
                             AmigaPkg::IndexSigning::signatureBase64(
                                 std::vector<uint8_t>(index.begin(), index.end()), keys.privateKeyBase64));
    user.defaults->setString("emu68.packageRepoPublicKey", QString::fromStdString(keys.publicKeyBase64));
    ASSERT_TRUE(user.defaults->synchronize());

    const fs::path assets = dir / "assets";
    StandInBuildInputs::writeAssets(assets);
    OrvaneTesting::writeText(assets / "AmigaFiles/Kestrand/Kestrand", cliMenuHunk(3000, 'K'));
    OrvaneTesting::writeText(assets / "AmigaFiles/Kestrand/BootMenuPrefs", cliMenuHunk(2000, 'P'));
    cliMenuEmu68Template(assets);
    // The card's network, Roadshow's demo, as the assets carry it for a build that cannot fetch it.
    OrvaneTesting::writeLha(
        assets / "AmigaFiles/Packages/Roadshow/roadshow-demo.lha",
        {{"Roadshow/Workbench/Libs/bsdsocket.library", OrvaneTesting::hunkStub("bsdsocket 4.364")}});
    OrvaneTesting::writeFile(dir / "Kick 3.2.rom", OrvaneTesting::pseudoRandomBytes(524288, 32));
    const fs::path ownRom = dir / "Kick 3.1.rom";
    OrvaneTesting::writeFile(ownRom, OrvaneTesting::pseudoRandomBytes(524288, 31));
    const fs::path adfs = dir / "adfs";
    OrvaneTesting::writeStandInSet(adfs, cliMenuInstallMedia());
    OrvaneTesting::writeLha(dir / "Picasso96.lha", OrvaneTesting::picasso96Archive());
    // The LhA every system gets, and the package row that puts it into C:, where a command-line
    // build looks for the assets' package list.
    OrvaneTesting::writeCachedLha(dir / "data/Orvane/EngineDownloadCache");
    OrvaneTesting::writeText(assets / "InputFiles/ListofPackagestoInstall.CSV",
                             "Source;PackageName;FileDownloadName;FilesToInstall;DriveToInstall;"
                             "LocationToInstall;NewFileName\nWeb;LhA;lha_68k.lha;lha_68k;SYS;C;lha\n");
    const fs::path profile = dir / "bootable.json";
    OrvaneTesting::writeText(profile,
                             cliMenuFullProfile(cliMenuImportedSystem(dir), ownRom, dir / "Picasso96.lha"));

    const fs::path image = dir / "card.img";
    const auto run = cliMenuBuild(profile, image, assets, dir / "Kick 3.2.rom", adfs);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("not built yet"), std::string::npos) << run.out;
    // Nothing the rows download was missed (the card needs no network), and the menu found every
    // command it takes on the install disks.
    EXPECT_EQ(run.out.find(" not cached"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("WARN: boot menu"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("WARN: rescue shell"), std::string::npos) << run.out;
    for (const char* line : {"==> fat95: installing -> SYS:L/fat95 (from Aminet fat95.lha)\n",
                             "==> Emu68-tools: installing Emu68Info -> C/EMU68INFO\n",
                             "==> genet: installed genet.device -> Devs/Networks/\n",
                             "==> Boot menu: rescue shell with 13 commands from the ADFs\n",
                             "==> Seeded package index (signed repo index v5): ",
                             "==> [native-engine] Other systems on this image: 1 partition to copy\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;

    const auto mbr = OrvaneTesting::sfdiskTable(image);
    ASSERT_EQ(mbr.partitions.size(), 3u) << run.out;
    const std::string slot = cliMenuBootPartitions(image, mbr, ownRom, dir / "fat-slot.img");

    // The menu: both systems, the imported one with its Kickstart and its first cylinder as parted
    // reads the Rigid Disk Block; the slot block holds what config.txt includes.
    const std::string config = cliMenuFile(image, "BOOTMENU", "S/Kestrand.cfg", dir / "extracted");
    const auto systems = cliMenuSystems(config);
    ASSERT_EQ(systems.size(), 2u) << config;
    std::string built, imported;
    for (const auto& [name, rest] : systems)
        (rest.find("\"Imported 3.1\"") != std::string::npos ? imported : built) = name;
    ASSERT_FALSE(built.empty()) << config;
    ASSERT_FALSE(imported.empty()) << config;
    const fs::path slice = dir / "slice.img";
    OrvaneTesting::ddExtract(image, mbr.partitions[1].start, mbr.partitions[1].size, slice);
    int64_t importedCylinder = -1;
    for (const auto& p : OrvaneTesting::partedTable(slice).partitions)
        if (p.name == imported)
            importedCylinder = p.start / 1008;
    fs::remove(slice);
    EXPECT_NE(config.find("\nSYSTEM " + imported + " " + systems.at(imported) + "\nKICK KICK1.ROM\nPART " +
                          imported + " DH0 " + std::to_string(importedCylinder) + " BOOT\n"),
              std::string::npos)
        << config;
    const auto at = config.find("\nKICKSLOT ");
    ASSERT_NE(at, std::string::npos) << config;
    const std::string block = config.substr(at + 10, config.find(' ', at + 10) - at - 10);
    const auto dd = cliMenuTool(
        {"dd", "if=" + image.string(), "bs=512", "skip=" + block, "count=1", "status=none"}, "coreutils");
    EXPECT_EQ(dd.out.substr(0, 64), slot);

    // The built system has the downloads and comes back to the menu; the imported one too, and
    // it mounts the exchange partition.
    const fs::path scratch = dir / "extracted";
    EXPECT_EQ(cliMenuFile(image, built, "C/EMU68INFO", scratch),
              Emu68TestSupport::text(cliMenuProgram("Emu68Info")));
    EXPECT_EQ(cliMenuFile(image, built, "Devs/Networks/genet.device", scratch),
              Emu68TestSupport::text(cliMenuProgram("genet")));
    for (const auto& archive : cliMenuAminetArchives())
        EXPECT_EQ(cliMenuFile(image, built, archive.target, scratch),
                  Emu68TestSupport::text(cliMenuProgram(archive.target)))
            << archive.target;
    const std::string marker = BuildKit::BootMenuPlan::resetMarker;
    const std::string userStartup = cliMenuFileIfAny(image, built, "S/User-Startup", scratch).value_or("");
    const std::string ownStartup = cliMenuFile(image, built, "S/Startup-Sequence", scratch);
    EXPECT_TRUE(userStartup.find(marker) != std::string::npos || ownStartup.find(marker) != std::string::npos)
        << userStartup << "\n---\n"
        << ownStartup;
    const std::string startup = cliMenuFile(image, imported, "S/Startup-Sequence", scratch);
    EXPECT_NE(startup.find(BuildKit::BootMenuPlan::resetBlock()), std::string::npos) << startup;
    const std::string exchange = cliMenuFile(image, imported, "Devs/DOSDrivers/EXCHANGE", scratch);
    EXPECT_EQ(exchange.rfind("Device          = brcm-emmc.device\n", 0), 0u) << exchange;
}
