// Packages chosen for a bootable build on the command line with the assets Orvane ships (no
// --assets: the installed assets folder the window uses too), the user's downloaded from a host on
// this machine and the catalog's from the package cache: what the shipped package list installs reaches the
// image, what it cannot install is a finding before the build and named at its end, and the LhA every such
// system needs is checked.

#include <gtest/gtest.h>

#include <sstream>

#include "Orvane/core/commandline/CommandLineBuild.hpp"
#include "Orvane/core/manage/ManageSoftwareModel.hpp"
#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/LoopbackAminet.hpp"
#include "Orvane/tests/support/SmallBootableBuild.hpp"
#include "amigapkg/receipts/ReceiptDB.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/packages/HostPackageManager.hpp"
#include "buildkit/packages/PackageCache.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"
#include "buildkit/packages/PackageRepoSync.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/VolumeTree.hpp"

using namespace Orvane;
using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;
namespace fs = std::filesystem;

namespace {

const std::string ownListHeader =
    "Source;PackageName;FileDownloadName;FilesToInstall;DriveToInstall;"
    "LocationToInstall;NewFileName;CopyRecursive;ScriptBeingModified;ModifyScript;"
    "ScriptPathToChanges\n";

std::string asText(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A user, stand-in AmigaOS 3.2 disks, a user package "My Tool" and the Aminet archives on one
// loopback host; the profile of a bootable UAE image choosing the given packages.
struct PackageRun {
    IsolatedUser user;
    OrvaneTesting::ScopedEnvironment confined{"ORVANE_LOOPBACK_ONLY", "1"};
    OrvaneTesting::LoopbackHttpServer server;
    AppCoreTestSupport::LoopbackAminet aminet{server};
    const DiskKit::Bytes program = OrvaneTesting::hunkStub("MyTool 1.0");
    const DiskKit::Bytes readMe = OrvaneTesting::bytesOfText("My own tool.\n");

    explicit PackageRun(const std::set<std::string>& packages) {
        OrvaneTesting::writeStandInSet(user.dir / "adf", StandInBuildInputs::installMedia());
        serve("/files/MyTool.lha", {{"MyTool/MyTool", program}, {"MyTool/ReadMe", readMe}});
        // The catalog's Aminet archives as an earlier build left them in the package cache.
        OrvaneTesting::writeLha(
            PackageCache::directory() / "renderlib.lha",
            {{"renderlib/libs/render.library", OrvaneTesting::hunkStub("render.library 31")}});
        OrvaneTesting::writeLha(PackageCache::directory() / "SysInfo.lha",
                                {{"SysInfo/SysInfo", OrvaneTesting::hunkStub("SysInfo 4.4")}});
        saveCustomPackages(*user.defaults,
                           {CustomPackageDefinition::make("My Tool", server.url("/files/MyTool.lha"))});

        BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
        c.packages.selectedPackageIDs = packages;
        OrvaneTesting::writeText(profile(), BuildProfileFile("UAE with packages", c, {}).encoded());
    }

    void serve(const std::string& path, const OrvaneTesting::FileMap& files) {
        server.addFile(path, asText(OrvaneTesting::lhaArchive(files)));
    }
    // The Aminet LhA archive: its programs at the top, as the install disks carry them.
    void serveLhA() {
        serve("/util/arc/lha_68k.lha", {{"lha_68k", OrvaneTesting::hunkStub("LhA 2.15 (68000)")},
                                        {"lha_68020", OrvaneTesting::hunkStub("LhA 2.15 (68020)")},
                                        {"LhA.guide", OrvaneTesting::bytesOfText("@database LhA\n")}});
    }
    fs::path profile() const { return user.dir / "packages.json"; }
    fs::path image() const { return user.dir / "packages.hdf"; }
    // The user's own package list, where the build reads it before the shipped one.
    void ownList(const std::string& rows) {
        OrvaneTesting::writeText(MainViewModel::inputFilesFolder() / "ListofPackagestoInstall.CSV",
                                 ownListHeader + rows);
    }

    int run(std::string& out, std::string& err) {
        CLIBuildInvocation invocation;
        invocation.profileURL = profile();
        invocation.outputURL = image();
        invocation.adfFolderURL = user.dir / "adf";
        std::ostringstream o, e;
        const int status = runCommandLineBuild(invocation, *user.defaults, user.secrets, o, e);
        out = o.str();
        err = e.str();
        return status;
    }
};

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string fileOnImage(const fs::path& image, const std::string& path) {
    auto device = DiskKit::BlockDevice::open(image, 512, true);
    auto volume = DiskKit::openAmigaVolume(device, "DH0", std::nullopt, false);
    return asText(volume->readFile(path));
}

std::string sha256OfText(const std::string& bytes, const fs::path& scratch) {
    OrvaneTesting::writeText(scratch, bytes);
    return OrvaneTesting::runTool({"sha256sum", scratch.string()}, "coreutils").out.substr(0, 64);
}

} // namespace

// The user package and render.library (the shipped list has its row) reach the image, the user
// package with its files' digests in its receipt; SysInfo (no row) is a warning before the build
// and named at its end with the reason, which is no plain "Build complete" (status 3); C/lha is the
// 68000 LhA.
TEST(CliPackagesPeer, TheShippedAssetsInstallWhatTheirListCoversAndNameTheRest) {
    PackageRun r({"user-mytool", "renderlib", "sysinfo"});
    r.serveLhA();
    std::string out, err;
    ASSERT_EQ(r.run(out, err), 3) << out << err;
    // Named before the build with the reason its summary gives.
    const std::string why = "SysInfo — no row of ListofPackagestoInstall.CSV installs any of its files";
    EXPECT_TRUE(holds(out, "[warning] Packages that will not be installed (1): " + why +
                               ". Deselect them, or put your own ListofPackagestoInstall.CSV with rows for "
                               "them into " +
                               MainViewModel::inputFilesFolder().string()))
        << out;
    EXPECT_TRUE(holds(out, "  Installed: render.library, My Tool, LhA\n")) << out;
    EXPECT_TRUE(holds(out, "  Left out: " + why + "\n")) << out;
    EXPECT_TRUE(holds(out, "⚠️ Build complete without SysInfo: ")) << out;
    EXPECT_FALSE(holds(out, "✅ Build complete")) << out;
    EXPECT_FALSE(holds(out, "rules CSV not found")) << out;

    EXPECT_EQ(fileOnImage(r.image(), "Programs/MyTool/MyTool"), asText(r.program));
    EXPECT_EQ(fileOnImage(r.image(), "Programs/MyTool/ReadMe"), asText(r.readMe));
    EXPECT_EQ(fileOnImage(r.image(), "C/lha"), asText(OrvaneTesting::hunkStub("LhA 2.15 (68000)")));
    EXPECT_EQ(fileOnImage(r.image(), "Libs/render.library"),
              asText(OrvaneTesting::hunkStub("render.library 31")));
    const auto files = AmigaPkg::ReceiptDB::parseFiles(
        fileOnImage(r.image(), AmigaPkg::ReceiptDBLayout::filesPath("user-mytool")));
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].path, "DH0:Programs/MyTool/MyTool");
    EXPECT_EQ(files[0].sha256, sha256OfText(asText(r.program), r.user.dir / "sum"));
    EXPECT_EQ(files[1].path, "DH0:Programs/MyTool/ReadMe");
    EXPECT_EQ(files[1].sha256, sha256OfText(asText(r.readMe), r.user.dir / "sum"));
    // The drawer icon the build made for it is the package's too.
    EXPECT_EQ(files[2].path, "DH0:Programs/MyTool.info");
    EXPECT_EQ(files[2].sha256,
              sha256OfText(fileOnImage(r.image(), "Programs/MyTool.info"), r.user.dir / "sum"));
}

// A list of the user's own (read before the shipped one) without an LhA row stops the build before
// anything is written, with a package chosen or none (every bootable system gets LhA); with the
// row but no LhA to be had, the LhA check fails the build.
TEST(CliPackagesPeer, TheLhAEveryPackageBuildNeedsIsCheckedBeforeAndAfter) {
    for (const std::set<std::string>& packages :
         {std::set<std::string>{"user-mytool"}, std::set<std::string>{}}) {
        SCOPED_TRACE(packages.empty() ? "no package chosen" : "a package chosen");
        PackageRun r(packages);
        r.serveLhA();
        r.ownList("Web;SysInfo;SysInfo.lha;SysInfo;SYS;Programs;;;;;\n");
        std::string out, err;
        EXPECT_EQ(r.run(out, err), 2) << out << err;
        EXPECT_TRUE(holds(err, "[error] LhA cannot be installed: Every bootable system gets C:lha, and "
                               "no row of ListofPackagestoInstall.CSV installs lha_68k.lha"))
            << err;
        EXPECT_FALSE(fs::exists(r.image()));
        EXPECT_EQ(r.server.requestCount("/files/MyTool.lha"), 0);
    }
    PackageRun r({"user-mytool"});
    r.ownList("Web;LhA;lha_68k.lha;lha_68k;SYS;C;lha;;;;\n");
    std::string out, err;
    EXPECT_EQ(r.run(out, err), 1) << out << err;
    EXPECT_TRUE(holds(out + err, "Mandatory package LhA missing in SYS:C (no lha_68040/68020/68k.lha staged "
                                 "and the download failed)"))
        << out << err;
    EXPECT_TRUE(holds(out, "  -> processing user package: MyTool.lha (-> Programs/MyTool)")) << out;
    EXPECT_EQ(r.server.requestCount("/util/arc/lha_68k.lha"), 1);
}

// A catalog package the shipped list covers but whose archive cannot be had (not in the package
// cache, and Aminet out of reach) leaves the build without it: its end names it by its name with the
// reason, as it names an archive that installed nothing, and is no plain "Build complete".
TEST(CliPackagesPeer, APackageWhoseDownloadFailedIsNamedAtTheBuildsEnd) {
    PackageRun r({"user-mytool", "renderlib"});
    r.serveLhA();
    fs::remove(PackageCache::directory() / "renderlib.lha");
    std::string out, err;
    ASSERT_EQ(r.run(out, err), 3) << out << err;
    EXPECT_TRUE(holds(out, "Packages: failed to prepare render.library: ")) << out;
    EXPECT_TRUE(holds(out, "  Left out: render.library — it could not be had: ")) << out;
    EXPECT_TRUE(holds(out, "⚠️ Build complete without render.library: ")) << out;
    EXPECT_FALSE(holds(out, "✅ Build complete")) << out;
    EXPECT_EQ(fileOnImage(r.image(), "Programs/MyTool/MyTool"), asText(r.program));
}

// GoVD as the build installs it (its drawer, its icon and the user's key file) is taken off the
// image again by the package manager the software manager works through, file for file: nothing
// of it is left, and every other file of the image, read back from the image file, is as the
// build left it. The LhA the build added of itself is listed as the build's own.
TEST(CliPackagesPeer, APackageTheBuildInstalledIsRemovedFileForFile) {
    PackageRun r({"govd"});
    r.serveLhA();
    OrvaneTesting::writeText(r.user.dir / "GoVD.key", "registered to a test");
    OrvaneTesting::writeLha(PackageCache::directory() / "GoVD.lha",
                            {{"GoVD/GoVD", OrvaneTesting::hunkStub("GoVD 1.2")},
                             {"GoVD/Docs/GoVD.guide", OrvaneTesting::bytesOfText("@database GoVD\n")},
                             {"GoVD.info", OrvaneTesting::buildIcon({})}});
    {
        BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
        c.packages.selectedPackageIDs = {"govd"};
        c.packages.govdKeyFileURL = r.user.dir / "GoVD.key";
        OrvaneTesting::writeText(r.profile(), BuildProfileFile("UAE with GoVD", c, {}).encoded());
    }
    std::string out, err;
    ASSERT_EQ(r.run(out, err), 0) << out << err;

    const auto files =
        AmigaPkg::ReceiptDB::parseFiles(fileOnImage(r.image(), AmigaPkg::ReceiptDBLayout::filesPath("govd")));
    std::set<std::string> recorded;
    for (const auto& file : files) {
        recorded.insert(file.path);
        EXPECT_TRUE(file.sha256) << file.path;
    }
    EXPECT_EQ(recorded, (std::set<std::string>{"DH0:Programs/GoVD/GoVD", "DH0:Programs/GoVD/Docs/GoVD.guide",
                                               "DH0:Programs/GoVD.info", "DH0:l/GoVD.key"}));

    auto treeOf = [&] {
        auto volume = DiskKit::openAmigaVolume(r.image(), "DH0", std::nullopt, true);
        return OrvaneTesting::volumeTree(*volume);
    };
    const OrvaneTesting::VolumeTree built = treeOf();
    ASSERT_TRUE(built.contains("Programs/GoVD/GoVD"));
    ASSERT_TRUE(built.contains("Programs/GoVD.info"));
    {
        std::vector<std::string> log;
        auto volume = DiskKit::openAmigaVolume(r.image(), "DH0", std::nullopt, false);
        HostPackageManager manager(volume, "DH0", "1", [&](const std::string& l) { log.push_back(l); });
        // The software manager lists GoVD as installed and the LhA the build added as the build's own.
        const auto loaded = PackageCatalogLoader::loadIndex(std::nullopt, std::nullopt, "",
                                                            *PackageInstallCatalog::packages());
        std::map<std::string, Orvane::ManageRowStatus::Kind> status;
        for (const auto& row :
             Orvane::ManageSoftwareModel::buildRows(manager.loadDB().receipts(), loaded.index.packages, {}))
            status[row.name] = row.status.kind;
        EXPECT_EQ(status["GoVD"], Orvane::ManageRowStatus::Kind::installed);
        EXPECT_EQ(status["LhA"], Orvane::ManageRowStatus::Kind::installedByBuild);
        const auto outcome = manager.remove("govd", false);
        EXPECT_TRUE(outcome.performed);
        EXPECT_EQ(outcome.deleted.size(), 4u);
        EXPECT_FALSE(manager.loadDB().receipt("govd"));
    }
    OrvaneTesting::VolumeTree expected = built;
    for (const char* gone : {"Programs/GoVD", "Programs/GoVD/GoVD", "Programs/GoVD/Docs",
                             "Programs/GoVD/Docs/GoVD.guide", "Programs/GoVD.info", "L/GoVD.key"})
        EXPECT_EQ(expected.erase(gone), 1u) << gone;
    OrvaneTesting::VolumeTree left = treeOf();
    // The record of what is installed changes with the removal, and only that.
    for (auto* tree : {&expected, &left})
        std::erase_if(*tree, [](const auto& item) { return item.first.starts_with("Tools/Orvane/db/"); });
    EXPECT_EQ(left, expected);
}
