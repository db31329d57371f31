// The "aminet-packages" row on real images: staged stand-in archives installed by generated
// package-list rows, the LhA guarantee with its download from the loopback Aminet, dedicated and
// CPU-variant installers, User-Startup overlays, receipts and the faults of hostile input.

#include <gtest/gtest.h>

#include "buildkit/steps/packages/AminetPackageInstallStep.hpp"
#include "buildkit/steps/packages/CPUVariantInstallers.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"

using namespace BuildKit;
using OrvaneTesting::FileMap;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

// One row of the package list as the steps read it (source "Web", drive "SYS").
struct ListRow {
    std::string package;
    std::string download;
    std::string files;
    std::string location;
    std::string newName = "";
    std::string scriptTarget = "";
    std::string scriptMode = "";
    std::string scriptChanges = "";
};

std::string packageList(const std::vector<ListRow>& rows, const std::string& end = "\n") {
    std::string text = "Source;PackageName;FileDownloadName;FilesToInstall;DriveToInstall;LocationToInstall;"
                       "NewFileName;CopyRecursive;ScriptBeingModified;ModifyScript;ScriptPathToChanges" +
                       end;
    for (const auto& r : rows)
        text += "Web;" + r.package + ";" + r.download + ";" + r.files + ";SYS;" + r.location + ";" +
                r.newName + ";;" + r.scriptTarget + ";" + r.scriptMode + ";" + r.scriptChanges + end;
    return text;
}

// The row that makes the Aminet LhA archive C/lha.
const ListRow lhaRow{"LhA", "lha_68k.lha", "LhA/lha_68k", "C", "lha"};

DiskKit::Bytes lha(const FileMap& files) {
    return OrvaneTesting::lhaArchive(files);
}

std::string packageBytesText(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A formatted emulator image with a small system, the package list in the assets and the given
// archives staged.
struct PackageBuild {
    explicit PackageBuild(TargetPlatform target = TargetPlatform::emulator) : image(target) {}
    void prepare(const std::vector<ListRow>& rows,
                 const std::vector<std::pair<std::string, DiskKit::Bytes>>& staged) {
        OrvaneTesting::writeText(image.assets() / "ListofPackagestoInstall.CSV", packageList(rows));
        image.stagePackages(staged);
        image.seedSystem();
    }
    StepImage image;
};

std::string sha256sumOf(const std::string& bytes, const fs::path& scratch) {
    OrvaneTesting::writeText(scratch, bytes);
    const auto result = OrvaneTesting::runTool({"sha256sum", scratch.string()}, "coreutils");
    return result.out.substr(0, 64);
}

} // namespace

// Archives go in name order ("A.LHA" before "b.lha"), only ".lha" and ".LHA" count, a staged
// Aminet LhA is used as it is, and the receipts hold what reached the image with its real digests.
TEST(StepsAminetPackagesPeer, StagedArchivesInstallInOrderWithTheirReceipts) {
    StepDownloads downloads;
    PackageBuild build;
    build.prepare({lhaRow,
                   {"Alpha", "A.LHA", "C/alpha", ""},
                   {"Beta", "b.lha", "Libs/*.library", "Libs"},
                   {"Gamma", "c.Lha", "C/gamma", ""}},
                  {{"b.lha", lha({{"Libs/beta.library", OrvaneTesting::hunkStub("beta")},
                                  {"Libs/more.library", OrvaneTesting::hunkStub("more")}})},
                   {"A.LHA", lha({{"C/alpha", OrvaneTesting::hunkStub("alpha")}})},
                   {"c.Lha", lha({{"C/gamma", OrvaneTesting::hunkStub("gamma")}})},
                   {"LHA_68K.LHA", lha(OrvaneTesting::lha68kArchive())}});
    ASSERT_TRUE(build.image.runRow("aminet-packages"));
    EXPECT_EQ(build.image.linesStarting("    installed"),
              (std::vector<std::string>{"    installed 1 file at build time (A.LHA)",
                                        "    installed 1 file at build time (LHA_68K.LHA)",
                                        "    installed 2 files at build time (b.lha)"}))
        << "plain text order: capitals first";
    EXPECT_EQ(downloads.requests("/util/arc/lha_68k.lha"), 0) << "a staged LhA is the mandatory one";
    const auto tree = build.image.reopen();
    EXPECT_EQ(tree.at("C/lha"), packageBytesText(OrvaneTesting::hunkStub("LhA 2.15 (68000)")));
    EXPECT_EQ(tree.count("C/gamma"), 0u);

    const auto receipt = build.image.context().receipts.receipt("b");
    ASSERT_TRUE(receipt);
    ASSERT_EQ(receipt->files.size(), 2u);
    EXPECT_EQ(receipt->files[0].path, "DH0:Libs/beta.library");
    for (const auto& file : receipt->files)
        EXPECT_EQ(file.sha256, sha256sumOf(tree.at(file.path.substr(4)), build.image.dir / "sum"))
            << file.path;
}

// Without a staged LhA the Aminet one is fetched once (main site first), cached, used again by an
// offline build, and its digest named in the log; when it cannot be had, the build fails with the
// exact text and after one warning.
TEST(StepsAminetPackages, TheMandatoryLhAComesFromAminetOnceAndThenFromTheCache) {
    StepDownloads downloads;
    const auto archive = lha(OrvaneTesting::lha68kArchive());
    downloads.serve("/util/arc/lha_68k.lha", archive);
    {
        PackageBuild build;
        build.prepare({lhaRow, {"Alpha", "alpha.lha", "C/alpha", ""}},
                      {{"alpha.lha", lha({{"C/alpha", OrvaneTesting::hunkStub("alpha")}})}});
        ASSERT_TRUE(build.image.runRow("aminet-packages"));
        EXPECT_EQ(build.image.read("C/lha"), packageBytesText(OrvaneTesting::hunkStub("LhA 2.15 (68000)")));
        EXPECT_TRUE(build.image.logged.has("==> Downloading mandatory LhA package: lha_68k.lha"));
        EXPECT_TRUE(build.image.logged.has("==> lha_68k.lha: SHA-256 " + OrvaneTesting::sha256Hex(archive) +
                                           " (no published digest to check it against)"));
        EXPECT_EQ(build.image.linesStarting("    installed").back(),
                  "    installed 1 file at build time (lha_68k.lha)")
            << "the downloaded archive comes after every staged one";
    }
    {
        PackageBuild offline;
        offline.image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
        offline.prepare({lhaRow}, {{"other.lha", lha({{"x", OrvaneTesting::bytesOfText("x")}})}});
        ASSERT_TRUE(offline.image.runRow("aminet-packages"));
        EXPECT_TRUE(offline.image.has("C/lha"));
        EXPECT_TRUE(offline.image.logged.has("==> cache: offline — using cached lha_68k.lha"));
    }
    EXPECT_EQ(downloads.requests("/util/arc/lha_68k.lha"), 1);
    EXPECT_EQ(downloads.requests("/pub/aminet/util/arc/lha_68k.lha"), 0);

    std::filesystem::remove_all(downloads.cacheDir());
    downloads.server.addReplies("/util/arc/lha_68k.lha", {{404}});
    PackageBuild failing;
    failing.prepare({lhaRow}, {{"other.lha", lha({{"x", OrvaneTesting::bytesOfText("x")}})}});
    const auto error = NativeCoreTestSupport::nativeErrorOf([&] { failing.image.runRow("aminet-packages"); });
    EXPECT_EQ(error.detail(),
              "Mandatory package LhA missing in SYS:C (no lha_68040/68020/68k.lha staged and the "
              "download failed)");
    EXPECT_EQ(failing.image.linesStarting("==> WARN:"),
              (std::vector<std::string>{
                  "==> WARN: mandatory LhA archive not staged and could not be downloaded",
                  "==> WARN: other.lha installed NOTHING — no rule in ListofPackagestoInstall.CSV matched "
                  "any file in the archive. Rows may well EXIST and simply not match: the FilestoInstall "
                  "pattern is compared against the path RELATIVE to the extract root (renderlib's rules said "
                  "'Libs\\render.library' for an archive holding 'renderlib/libs/render.library'). Check the "
                  "archive's real layout before adding rows, and add a packageHint entry if the filename "
                  "carries a version."}));
    EXPECT_EQ(downloads.requests("/pub/aminet/util/arc/lha_68k.lha"), 1) << "the mirror is tried second";
}

// A cached LhA archive cut short, offline: the build names the copy and says it is damaged, not
// that a download failed; none cached at all is said as that.
TEST(StepsAminetPackages, ADamagedCachedLhAIsNamedAsDamaged) {
    StepDownloads downloads;
    auto archive = lha(OrvaneTesting::lha68kArchive());
    archive.resize(archive.size() * 2 / 3);
    const fs::path cached = downloads.cacheDir() / "lha_68k.lha";
    OrvaneTesting::writeFile(cached, archive);
    PackageBuild offline;
    offline.image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
    offline.prepare({lhaRow}, {});
    const auto error = NativeCoreTestSupport::nativeErrorOf([&] { offline.image.runRow("aminet-packages"); });
    EXPECT_TRUE(
        error.detail().starts_with("Mandatory package LhA missing in SYS:C: the copy of lha_68k.lha at " +
                                   cached.string() + " is damaged (LHA: "))
        << error.detail();
    EXPECT_TRUE(error.detail().ends_with("). Delete it and build online again, or put a sound copy there."))
        << error.detail();

    fs::remove(cached);
    PackageBuild none;
    none.image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
    none.prepare({lhaRow}, {});
    EXPECT_EQ(NativeCoreTestSupport::nativeErrorOf([&] { none.image.runRow("aminet-packages"); }).detail(),
              "Mandatory package LhA missing in SYS:C (no lha_68040/68020/68k.lha staged, and this offline "
              "build found none in the download cache)");
    EXPECT_EQ(downloads.requests("/util/arc/lha_68k.lha"), 0);
}

// A build that chose no package still gets the LhA every system has.
TEST(StepsAminetPackages, ABuildWithoutPackagesStillGetsLhA) {
    StepDownloads downloads;
    downloads.serve("/util/arc/lha_68k.lha", lha(OrvaneTesting::lha68kArchive()));
    PackageBuild build;
    build.prepare({lhaRow}, {});
    ASSERT_TRUE(build.image.runRow("aminet-packages"));
    EXPECT_EQ(build.image.read("C/lha"), packageBytesText(OrvaneTesting::hunkStub("LhA 2.15 (68000)")));
}

// A simple application lands in its drawer with the system's drawer icon; LumiWeather brings
// codesets.library, the AmigaOS 3 build of the release archive; a borderless-icon action marks its
// icon borderless.
TEST(StepsAminetPackages, DedicatedInstallersCodesetsAndBorderlessIcons) {
    StepDownloads downloads;
    downloads.serve(StepDownloads::endpointPath("codesets"), lha(OrvaneTesting::codesetsArchive()));
    PackageBuild build;
    ResolvedPackage weather;
    weather.id = "LumiWeather";
    weather.postInstallActions = {"borderless-icon:Programs/LumiWeather/LumiWeather.info",
                                  "borderless-icon:"};
    build.image.settings.resolvedPackages = {weather};
    build.prepare({lhaRow}, {{"lumiweather_1.3.lha",
                              lha({{"LumiWeather/LumiWeather", OrvaneTesting::hunkStub("LumiWeather 1.3")},
                                   {"LumiWeather/LumiWeather.info", OrvaneTesting::standInIcon(true, false)},
                                   {"LumiWeather.info", OrvaneTesting::typedIcon(3)}})},
                             {"lha_68k.lha", lha(OrvaneTesting::lha68kArchive())}});
    ASSERT_TRUE(build.image.runRow("aminet-packages"));
    EXPECT_TRUE(build.image.logged.has("    installed LumiWeather (lumiweather_1.3.lha)"));
    EXPECT_EQ(build.image.read("Programs/LumiWeather/LumiWeather"),
              packageBytesText(OrvaneTesting::hunkStub("LumiWeather 1.3")));
    const fs::path icon = build.image.dir / "icon.info";
    OrvaneTesting::writeText(icon, build.image.read("Programs/LumiWeather.info"));
    EXPECT_EQ(DiskKit::IconPatcher::infoType(icon.string()) >> 8, 2)
        << "the default drawer icon, as a drawer";
    EXPECT_EQ(DiskKit::IconPatcher::iconPosition(icon.string()), std::nullopt) << "Workbench places it";
    const auto programIcon = build.image.read("Programs/LumiWeather/LumiWeather.info");
    const auto flag = DiskKit::IconPatcher::borderlessFlagOffset(
        DiskKit::ByteView(reinterpret_cast<const uint8_t*>(programIcon.data()), programIcon.size()));
    ASSERT_TRUE(flag);
    EXPECT_EQ(programIcon[*flag] & 1, 1) << "the FACE chunk says borderless";

    EXPECT_EQ(build.image.read("Libs/codesets.library"),
              packageBytesText(OrvaneTesting::hunkStub("codesets.library 6.22 (AmigaOS3)")));
    EXPECT_TRUE(build.image.logged.has("==> codesets.library installed to LIBS:"));
    EXPECT_EQ(downloads.requests(StepDownloads::endpointPath("codesets")), 1);
}

namespace {

// Runs `work` on a fresh image of the small system (made by `prepare`) once for each host call
// it makes, that call failing: `work` fails with the disk fault, or `check` finds its whole
// result on the image.
void sweepDiskFaults(const std::function<void(StepImage&)>& prepare,
                     const std::function<void(StepImage&)>& work,
                     const std::function<void(StepImage&)>& check) {
    OrvaneTesting::failEachCallInTurn([&](uint64_t, const std::function<void()>& arm) {
        StepImage image;
        image.seedSystem();
        prepare(image);
        image.context().sessions.flushAll();
        arm();
        if (!OrvaneTesting::threwForTheFault([&] {
                work(image);
                image.context().sessions.flushAll();
            }))
            check(image);
    });
}

} // namespace

// An application's drawer icon the disk failed to write is no name the volume refused: the
// install fails, or the drawer has the system's drawer icon, retyped and unplaced. The faults
// swept are those of the icon: the calls before it (the unpack and the folder copy) are counted
// by the same install on an image without a drawer icon to give.
TEST(StepsAminetPackages, ADiskThatFailsIsNoDrawerWithoutItsIcon) {
    const auto program = OrvaneTesting::hunkStub("LumiPass");
    const auto install = [](StepImage& image) {
        const fs::path archive = image.dir / "lumipass.lha";
        return installAppArchive(archive, "LumiPass", "Programs/LumiPass", "lumipass", image.context());
    };
    const auto prepare = [&](StepImage& image) {
        image.seedSystem();
        // A placed drawer icon, so that one the install gives as it is shows.
        OrvaneTesting::IconSpec placed;
        placed.type = 2;
        placed.drawerData = true;
        placed.currentX = 40;
        placed.currentY = 50;
        image.putIcon("Prefs/Env-Archive/Sys/def_drawer.info", placed);
        OrvaneTesting::writeFile(image.dir / "lumipass.lha", lha({{"LumiPass/LumiPass", program}}));
        image.context().sessions.flushAll();
    };
    uint64_t beforeIcon = 0;
    {
        StepImage image;
        prepare(image);
        image.boot().deleteItem("Prefs/Env-Archive/Sys/def_drawer.info");
        image.context().sessions.flushAll();
        DiskKit::HostIO::armForTest(0);
        ASSERT_TRUE(install(image));
        beforeIcon = DiskKit::HostIO::callsSoFar();
        DiskKit::HostIO::disarmForTest();
        ASSERT_FALSE(image.has("Programs/LumiPass.info"));
    }
    OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        StepImage image;
        prepare(image);
        arm();
        std::optional<bool> installed;
        try {
            installed = install(image);
            image.context().sessions.flushAll();
        } catch (const std::exception&) {
        }
        const bool faulted = DiskKit::HostIO::injectedKind().has_value();
        DiskKit::HostIO::disarmForTest();
        if (n != 0 && n <= beforeIcon)
            return;
        if (!installed) {
            EXPECT_TRUE(faulted) << "the install failed without a disk fault";
            return;
        }
        EXPECT_TRUE(*installed) << image.logged.text();
        ASSERT_TRUE(image.has("Programs/LumiPass.info")) << image.logged.text();
        EXPECT_EQ(image.read("Programs/LumiPass/LumiPass"), packageBytesText(program));
        const fs::path icon = image.dir / "icon.info";
        OrvaneTesting::writeText(icon, image.read("Programs/LumiPass.info"));
        EXPECT_EQ(DiskKit::IconPatcher::infoType(icon.string()) >> 8, 2);
        EXPECT_EQ(DiskKit::IconPatcher::iconPosition(icon.string()), std::nullopt);
    });
    EXPECT_GT(beforeIcon, 0u);
}

// A drawer whose icon's name the volume refuses (27 letters and ".info") still installs, without
// the icon.
TEST(StepsAminetPackages, ADrawerIconTheVolumeRefusesLeavesTheDrawerWithoutIt) {
    StepImage image;
    image.seedSystem();
    const std::string name(27, 'L');
    const auto program = OrvaneTesting::hunkStub("L");
    OrvaneTesting::writeFile(image.dir / "long.lha", lha({{name + "/" + name, program}}));
    ASSERT_TRUE(installAppArchive(image.dir / "long.lha", name, "Programs/" + name, "long", image.context()));
    EXPECT_EQ(image.read("Programs/" + name + "/" + name), packageBytesText(program));
    EXPECT_EQ(image.list("Programs"), std::vector<std::string>{name});
    EXPECT_TRUE(image.logged.has("    installed " + name + " (long.lha)")) << image.logged.text();
}

// A borderless icon the disk failed to write back is no icon that keeps its border for want of
// a flag: the action fails, or the icon is borderless.
TEST(StepsAminetPackages, ADiskThatFailsIsNoIconLeftWithItsBorder) {
    const std::string path = "Programs/LumiWeather/LumiWeather.info";
    sweepDiskFaults(
        [&](StepImage& image) {
            const auto icon = OrvaneTesting::standInIcon(true, false);
            image.put(path, packageBytesText(icon));
        },
        [&](StepImage& image) { patchBorderlessIcon(path, image.context()); },
        [&](StepImage& image) {
            const std::string icon = image.read(path);
            const auto flag = DiskKit::IconPatcher::borderlessFlagOffset(
                DiskKit::ByteView(reinterpret_cast<const uint8_t*>(icon.data()), icon.size()));
            ASSERT_TRUE(flag);
            EXPECT_EQ(icon[*flag] & 1, 1) << image.logged.text();
        });
}

// Without an address for codesets (as shipped) only a cached copy could serve; there is none, so
// the warning, and the build goes on.
TEST(StepsAminetPackages, CodesetsWithoutAnAddressWarnsAndGoesOn) {
    StepDownloads downloads;
    downloads.setEndpoint("codesets", "");
    PackageBuild build;
    ResolvedPackage ftp;
    ftp.id = "lumiftp";
    build.image.settings.resolvedPackages = {ftp};
    build.prepare({lhaRow}, {{"lha_68k.lha", lha(OrvaneTesting::lha68kArchive())}});
    ASSERT_TRUE(build.image.runRow("aminet-packages"));
    EXPECT_TRUE(build.image.logged.has(
        "==> WARN: codesets.library download failed; LumiFTP/LumiWeather may report missing library"));
    EXPECT_FALSE(build.image.has("Libs/codesets.library"));
}

// A package list saved as Latin-1 with CR LF line ends is the same list; one without data rows, or
// with a 10 MB line, installs nothing it does not name.
TEST(StepsAminetPackages, PackageListsInLatin1AndCRLFAreRead) {
    PackageBuild build;
    build.prepare({}, {{"lha_68k.lha", lha(OrvaneTesting::lha68kArchive())}});
    OrvaneTesting::writeText(build.image.assets() / "ListofPackagestoInstall.CSV",
                             packageList({lhaRow, {"M\xFCller", "mueller.lha", "x", "C"}}, "\r\n") +
                                 std::string(10 << 20, 'z') + "\r\n");
    ASSERT_TRUE(build.image.runRow("aminet-packages"));
    EXPECT_TRUE(build.image.has("C/lha"));
    EXPECT_FALSE(build.image.logged.has("==> Aminet: rules CSV not found; skipping package install"));

    PackageBuild headerOnly;
    headerOnly.prepare({}, {{"lha_68k.lha", lha(OrvaneTesting::lha68kArchive())}});
    const auto error =
        NativeCoreTestSupport::nativeErrorOf([&] { headerOnly.image.runRow("aminet-packages"); });
    EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::buildFailed) << "nothing installs the staged LhA";
}

// The package list Orvane ships, read where it lies among the shipped assets: the Aminet LhA archive
// (its programs at the top, as the install disks carry them) gives C/lha, the 68000 build, and
// render.library reaches LIBS:; the end of the build learns of nothing left out.
TEST(StepsAminetPackagesPeer, TheShippedPackageListInstallsLhAAndRenderLib) {
    StepDownloads downloads;
    PackageBuild build;
    build.image.settings.assetsRootPath = (fs::path(ORVANE_RESOURCES_DIR) / "Assets").string();
    build.image.stagePackages(
        {{"lha_68k.lha", lha({{"lha_68k", OrvaneTesting::hunkStub("LhA 2.15 (68000)")},
                              {"lha_68020", OrvaneTesting::hunkStub("LhA 2.15 (68020)")},
                              {"lha_68040", OrvaneTesting::hunkStub("LhA 2.15 (68040)")},
                              {"lha_68k.readme", OrvaneTesting::bytesOfText("LhA\n")},
                              {"LhA.guide", OrvaneTesting::bytesOfText("@database LhA\n")}})},
         {"renderlib.lha",
          lha({{"renderlib/libs/render.library", OrvaneTesting::hunkStub("render.library 31")},
               {"renderlib/docs/render.guide", OrvaneTesting::bytesOfText("guide\n")}})}});
    build.image.seedSystem();
    ASSERT_TRUE(build.image.runRow("aminet-packages"));
    EXPECT_EQ(build.image.read("C/lha"), packageBytesText(OrvaneTesting::hunkStub("LhA 2.15 (68000)")));
    EXPECT_EQ(build.image.read("Libs/render.library"),
              packageBytesText(OrvaneTesting::hunkStub("render.library 31")));
    EXPECT_EQ(build.image.list("C"), (std::vector<std::string>{"lha"}));
    EXPECT_EQ(downloads.requests("/util/arc/lha_68k.lha"), 0);
    const auto account = build.image.context().outcome.account();
    EXPECT_EQ(account.installed, (std::vector<std::string>{"LhA", "renderlib.lha"}));
    EXPECT_TRUE(account.complete());
    ASSERT_TRUE(build.image.context().receipts.receipt("renderlib"));
    EXPECT_EQ(build.image.context().receipts.receipt("renderlib")->files.size(), 1u);
}

// Each way an archive can stay off the image reaches the build's record with its reason, and each
// that got there is recorded installed: on an A1200 without an accelerator, a cut-short archive on
// the rows' way and as the user's own package, an archive no row installs, and RiVA.
TEST(StepsAminetPackages, WhatStaysOffTheImageIsRecordedWithItsReason) {
    PackageBuild build(TargetPlatform::classic);
    build.image.settings.classicMachine = "A1200";
    build.image.settings.classicAccelerator = "none";
    ResolvedPackage mine;
    mine.id = "user-mytool";
    mine.name = "My Tool";
    mine.archive = "MyTool.lha";
    mine.strategy = InstallStrategy::archiveTree;
    build.image.settings.resolvedPackages = {mine};
    build.image.settings.outcome = std::make_shared<BuildOutcome>();
    build.image.settings.outcome->expect({{"user-mytool", "My Tool", "MyTool.lha", {}}});
    const auto tool = lha({{"C/tool", OrvaneTesting::hunkStub("tool")}});
    auto cut = tool;
    cut.resize(cut.size() / 2);
    build.prepare({lhaRow, {"Tool", "tool.lha", "C/tool", "C"}, {"Tool", "cut.lha", "C/tool", "C"}},
                  {{"tool.lha", tool},
                   {"cut.lha", cut},
                   {"MyTool.lha", cut},
                   {"norow.lha", tool},
                   {"RiVA-0.54.lha", tool},
                   {"lha_68k.lha", lha(OrvaneTesting::lha68kArchive())}});
    ASSERT_TRUE(build.image.runRow("aminet-packages"));
    const auto account = build.image.settings.outcome->account();
    EXPECT_EQ(account.installed, (std::vector<std::string>{"LhA", "tool.lha"}));
    std::vector<std::string> names;
    for (const auto& item : account.leftOut)
        names.push_back(item.name);
    ASSERT_EQ(names, (std::vector<std::string>{"My Tool", "RiVA-0.54.lha", "cut.lha", "norow.lha"}));
    EXPECT_EQ(account.leftOut[0].reason.rfind("its archive could not be unpacked: ", 0), 0u)
        << account.leftOut[0].reason;
    EXPECT_EQ(account.leftOut[1].reason,
              "it needs a 68040, 68060 or 68080, which the A1200 without an accelerator does not have");
    EXPECT_EQ(account.leftOut[2].reason.rfind("its archive could not be unpacked: ", 0), 0u)
        << account.leftOut[2].reason;
    EXPECT_EQ(account.leftOut[3].reason, "no row of ListofPackagestoInstall.CSV installs any of its files");
    EXPECT_FALSE(account.complete());
}

// On a card whose Picasso96 its own step installs, the package rows do not try the archive (they
// would only install nothing and say so).
TEST(StepsAminetPackages, ThePicasso96ArchiveOfACardIsLeftToItsStep) {
    PackageBuild build(TargetPlatform::pistorm);
    build.prepare({lhaRow}, {{"Picasso96.lha",
                              lha({{"Picasso96Install/Libs/rtg.library", OrvaneTesting::hunkStub("rtg")}})},
                             {"lha_68k.lha", lha(OrvaneTesting::lha68kArchive())}});
    ASSERT_TRUE(build.image.runRow("aminet-packages"));
    EXPECT_TRUE(build.image.logged.has("  -> Picasso96.lha: left to the p96 step"))
        << build.image.logged.text();
    EXPECT_TRUE(build.image.context().outcome.account().complete());
}

// Without any package list the user's own package is still installed, its files' digests in its
// receipt, and the LhA guarantee still holds: a staged LhA needs its row, so the build fails rather
// than ending as if the system had its archiver.
TEST(StepsAminetPackagesPeer, WithoutAPackageListUserPackagesInstallAndTheLhACheckStillRuns) {
    StepDownloads downloads;
    const auto program = OrvaneTesting::hunkStub("MyTool 1.0");
    struct Case {
        std::string name;
        bool lhaStaged;
    };
    for (const Case& c : {Case{"LhA staged", true}, Case{"LhA not to be had", false}}) {
        SCOPED_TRACE(c.name);
        PackageBuild build;
        ResolvedPackage mine;
        mine.id = "user-mytool";
        mine.sourceType = PackageSourceType::custom;
        mine.strategy = InstallStrategy::archiveTree;
        mine.touchedPaths = {"Programs/MyTool"};
        mine.archive = "mytool.lha";
        build.image.settings.resolvedPackages = {mine};
        std::vector<std::pair<std::string, DiskKit::Bytes>> staged{
            {"mytool.lha", lha({{"MyTool/MyTool", program},
                                {"MyTool/Docs/ReadMe", OrvaneTesting::bytesOfText("Read me.\n")}})}};
        if (c.lhaStaged)
            staged.push_back({"lha_68k.lha", lha(OrvaneTesting::lha68kArchive())});
        build.image.stagePackages(staged);
        build.image.seedSystem();
        const auto error =
            NativeCoreTestSupport::nativeErrorOf([&] { build.image.runRow("aminet-packages"); });
        // A staged LhA that installs nothing is named with what became of it, not as a failed download.
        if (c.lhaStaged)
            EXPECT_EQ(error.detail(),
                      "Mandatory package LhA missing in SYS:C: " +
                          fs::weakly_canonical(fs::path(*build.image.settings.packagesStagingDirPath) /
                                               "lha_68k.lha")
                              .string() +
                          " gave no C/lha (the package list ListofPackagestoInstall.CSV was not found)");
        else
            EXPECT_EQ(error.detail(),
                      "Mandatory package LhA missing in SYS:C (no lha_68040/68020/68k.lha staged "
                      "and the download failed)");
        EXPECT_TRUE(build.image.logged.has(
            "==> Aminet: rules CSV not found; packages that need its rows are not installed"));
        EXPECT_EQ(downloads.requests("/util/arc/lha_68k.lha"), c.lhaStaged ? 0 : 1);
        EXPECT_EQ(build.image.read("Programs/MyTool/MyTool"), packageBytesText(program));
        EXPECT_EQ(build.image.read("Programs/MyTool/Docs/ReadMe"), "Read me.\n");
        const auto receipt = build.image.context().receipts.receipt("user-mytool");
        ASSERT_TRUE(receipt);
        // The drawer's icon the install made is the package's too.
        ASSERT_EQ(receipt->files.size(), 3u);
        EXPECT_EQ(receipt->files[0].path, "DH0:Programs/MyTool/Docs/ReadMe");
        EXPECT_EQ(receipt->files[1].path, "DH0:Programs/MyTool/MyTool");
        EXPECT_EQ(receipt->files[2].path, "DH0:Programs/MyTool.info");
        for (const auto& file : receipt->files)
            EXPECT_EQ(file.sha256,
                      sha256sumOf(build.image.read(file.path.substr(4)), build.image.dir / "sum"))
                << file.path;
    }
}

// Where a row's User-Startup overlay is found, how the script is named, and that a second run adds
// no second block but records the edit again.
TEST(StepsAminetPackages, UserStartupOverlaysOfPackageRows) {
    struct Case {
        std::string name;
        std::string archiveFile; // the overlay inside the archive, or ""
        std::string assetsFile;  // relative to the assets, or ""
        std::string existing;    // the image's user startup script: its name, or "" for none
        std::string expectedScript;
    };
    const std::vector<Case> cases = {
        {"from the assets", "", "AmigaFiles/User-Startup_FooTool.txt", "S/User-Startup", "S/User-Startup"},
        {"from the System fallback", "", "AmigaFiles/System/User-Startup_FooTool.txt", "S/user-startup",
         "S/user-startup"},
        {"from the archive", "User-Startup_FooTool.txt", "", "", "S/user-startup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackageBuild build;
        FileMap files = {{"C/foo", OrvaneTesting::hunkStub("foo")}};
        if (!c.archiveFile.empty())
            files.push_back(
                {c.archiveFile, OrvaneTesting::bytesOfText("Assign Foo: SYS:C\r\nRun >NIL: Foo\r\n")});
        if (!c.assetsFile.empty()) {
            fs::create_directories((build.image.assets() / c.assetsFile).parent_path());
            OrvaneTesting::writeText(build.image.assets() / c.assetsFile,
                                     "Assign Foo: SYS:C\r\nRun >NIL: Foo\r\n");
        }
        build.prepare({lhaRow,
                       {"FooTool", "footool.lha", "C/foo", "C", "", "S\\User-Startup", "TRUE",
                        "User-Startup_FooTool.txt"}},
                      {{"footool.lha", lha(files)}, {"lha_68k.lha", lha(OrvaneTesting::lha68kArchive())}});
        build.image.boot().deleteItem("S/User-Startup");
        if (!c.existing.empty())
            build.image.put(c.existing, "; mine\n", 0x40);
        ASSERT_TRUE(build.image.runRow("aminet-packages"));
        ASSERT_TRUE(build.image.runRow("aminet-packages"));
        const auto names = build.image.list("S");
        EXPECT_TRUE(std::find(names.begin(), names.end(), fs::path(c.expectedScript).filename().string()) !=
                    names.end());
        const std::string version = build.image.context().scriptVersion;
        const std::string block = "; FooTool - Orvane " + version +
                                  " - BEGIN\nFAILAT 30\nAssign Foo: SYS:C\n"
                                  "Run >NIL: Foo\nFAILAT 21\n; FooTool - Orvane " +
                                  version + " - END\n";
        EXPECT_EQ(build.image.read(c.expectedScript), (c.existing.empty() ? "\n" : "; mine\n\n") + block);
        EXPECT_TRUE(build.image.isScript(c.expectedScript));
        EXPECT_EQ(build.image.read("S/User-Startup_FooTool.txt"), "Assign Foo: SYS:C\r\nRun >NIL: Foo\r\n");
        const auto receipt = build.image.context().receipts.receipt("footool");
        ASSERT_TRUE(receipt);
        EXPECT_EQ(receipt->scriptEdits,
                  (std::vector<AmigaPkg::PackageScriptEdit>(2, {"S:User-Startup", "FooTool", version})));
    }
}

// An overlay named through ".." or by an absolute path is never read; a user startup script that
// cannot be read is left alone with one warning.
TEST(StepsAminetPackages, OverlaysNeverComeFromElsewhereNorOverwriteWhatCannotBeRead) {
    PackageBuild build;
    OrvaneTesting::writeText(build.image.dir / "secret.txt", "secret\n");
    build.prepare({lhaRow,
                   {"FooTool", "footool.lha", "", "", "", "S/User-Startup", "", "../../secret.txt"},
                   {"FooTool", "footool.lha", "", "", "", "S/User-Startup", "",
                    (build.image.dir / "secret.txt").string()},
                   {"FooTool", "footool.lha", "", "", "", "S/User-Startup", "", "User-Startup_Foo.txt"}},
                  {{"footool.lha", lha({{"User-Startup_Foo.txt", OrvaneTesting::bytesOfText("Foo\n")}})},
                   {"lha_68k.lha", lha(OrvaneTesting::lha68kArchive())}});
    build.image.boot().deleteItem("S/User-Startup");
    build.image.context().fs().makeDirectory(build.image.context().bootPart, "S/User-Startup/Inside");
    ASSERT_TRUE(build.image.runRow("aminet-packages"));
    EXPECT_EQ(build.image.linesStarting("==> WARN: S/User-Startup"),
              (std::vector<std::string>{
                  "==> WARN: S/User-Startup cannot be read; the Foo block of footool was not added"}));
    EXPECT_EQ(build.image.list("S/User-Startup"), (std::vector<std::string>{"Inside"}));
    EXPECT_EQ(build.image.list("S"),
              (std::vector<std::string>{"Startup-Sequence", "User-Startup", "User-Startup_Foo.txt"}));
    EXPECT_FALSE(build.image.context().receipts.receipt("footool").has_value());
}

// The CPU builds: which mpega.library a target gets (or none), wherever the archive keeps it.
TEST(StepsAminetPackages, MpegaLibraryFollowsTheCPU) {
    struct Case {
        std::string cpu;
        std::string machine;
        std::string expected; // the build's stub name, or "" for none
    };
    const std::vector<Case> cases = {{"", "A500", ""},
                                     {"none", "A1200", "mpega.library 2.4 (68020)"},
                                     {"68030", "A2000", "mpega.library 2.4 (68020)"},
                                     {"68080", "A500", "mpega.library 2.4 (68040 FPU)"},
                                     {"", "A4000T", "mpega.library 2.4 (68040 FPU)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cpu + "/" + c.machine);
        StepImage image(TargetPlatform::classic);
        image.settings.classicMachine = c.machine;
        OrvaneTesting::writeLha(image.dir / "mpega_library.lha", OrvaneTesting::mpegaArchive());
        image.seedSystem();
        installMPEGALibraryVariant(image.context(), image.dir / "mpega_library.lha", c.cpu);
        if (c.expected.empty()) {
            EXPECT_FALSE(image.has("Libs/mpega.library"));
            EXPECT_TRUE(image.logged.has("==> mpega.library: skipping (requires 68020+, target is 68000)"));
        } else {
            EXPECT_EQ(image.read("Libs/mpega.library"),
                      packageBytesText(OrvaneTesting::hunkStub(c.expected)));
            EXPECT_EQ(image.logged.lines.back().ends_with(c.expected.find("FPU") != std::string::npos
                                                              ? "(cpu_class=fpu)"
                                                              : "(cpu_class=020)"),
                      true);
        }
        EXPECT_TRUE(fs::is_empty(image.context().stageDir));
    }
}

// ScummVM: one top folder or none, the configuration pointed at the extras in the encoding it came
// in, and no install at all without a theme folder.
TEST(StepsAminetPackages, ScummVMBuildsAreCleanedConfiguredAndNeedATheme) {
    const std::string latin1Ini = "; caf\xE9\n[scummvm]\ngfx_mode=1\n";
    const std::string utf8Ini = "; caf\xC3\xA9\n[scummvm]\ngfx_mode=1\n";
    struct Case {
        bool topFolder;
        std::vector<std::string> themes;
        std::string ini;
        std::string expectedIni; // "" when nothing is installed
    };
    const std::vector<Case> cases = {
        {true,
         {"scummmodern"},
         latin1Ini,
         "; caf\xE9\n[scummvm]\nextrapath=SYS:Programs/ScummVM/extras\ngfx_mode=1\n"},
        {false,
         {"scummclassic", "residualvm"},
         utf8Ini,
         "; caf\xC3\xA9\n[scummvm]\nextrapath=SYS:Programs/ScummVM/extras\ngfx_mode=1\n"},
        {true, {"scummmodern"}, "[scummvm]\nextrapath=mine\n", "[scummvm]\nextrapath=mine\n"},
        {true, {}, latin1Ini, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        StepImage image(TargetPlatform::classic);
        OrvaneTesting::writeLha(image.dir / "scummvm-2.8-rtg.lha",
                                OrvaneTesting::scummvmArchive(c.topFolder, c.themes, c.ini));
        image.seedSystem();
        installScummVMVariant(image.context(), image.dir / "scummvm-2.8-rtg.lha");
        if (c.expectedIni.empty()) {
            EXPECT_FALSE(image.has("Programs/ScummVM"));
            EXPECT_TRUE(
                image.logged.has("==> ERROR: ScummVM: no theme directories found — ScummVM will not start"));
            continue;
        }
        EXPECT_EQ(image.read("Programs/ScummVM/scummvm.ini"), c.expectedIni);
        std::vector<std::string> expected = c.themes;
        expected.insert(expected.end(), {"scummvm", "scummvm.ini"});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(image.list("Programs/ScummVM"), expected);
        EXPECT_TRUE(image.logged.has(
            "==> ScummVM: installed Programs/ScummVM/ (themes=" + std::to_string(c.themes.size()) + ")"));
        EXPECT_TRUE(fs::is_empty(image.context().stageDir));
    }
}

// Hostile staged input: a hidden ".lha", a name holding a line feed, a truncated archive and a
// corrupted one are warnings; a member that climbs out stays inside; the rest installs.
TEST(StepsAminetPackages, HostileArchivesAreWarningsAndNothingElse) {
    PackageBuild build;
    auto good = lha({{"C/tool", OrvaneTesting::hunkStub("tool")}});
    auto truncated = good;
    truncated.resize(truncated.size() / 2);
    auto corrupt = good;
    corrupt[corrupt.size() - 8] ^= 0xFF;
    // A member that climbs out: the name patched into a written archive, the header checksum made
    // right again (level 0: byte 1 is the sum of the header bytes after the first two).
    auto escaping = lha({{"aa/evil", OrvaneTesting::bytesOfText("evil")}});
    const std::string needle = "aa\\evil";
    const auto at = std::search(escaping.begin(), escaping.end(), needle.begin(), needle.end());
    ASSERT_NE(at, escaping.end());
    at[0] = '.';
    at[1] = '.';
    uint8_t sum = 0;
    for (size_t i = 2; i < size_t(escaping[0]) + 2; ++i)
        sum = uint8_t(sum + escaping[i]);
    escaping[1] = sum;
    build.prepare({lhaRow,
                   {"Tool", "tool.lha", "C/tool", "C"},
                   {"Tool", "truncated.lha", "C/tool", "C"},
                   {"Tool", "corrupt.lha", "C/tool", "C"},
                   {"Tool", "escaping.lha", "evil", "C"}},
                  {{".lha", good},
                   {"line\nfeed.lha", good},
                   {"truncated.lha", truncated},
                   {"corrupt.lha", corrupt},
                   {"escaping.lha", escaping},
                   {"tool.lha", good},
                   {"lha_68k.lha", lha(OrvaneTesting::lha68kArchive())}});
    ASSERT_TRUE(build.image.runRow("aminet-packages"));
    for (const auto& line : build.image.logged.lines)
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_TRUE(
        build.image.logged.has("==> WARN: skipping a staged archive whose name holds a control character"));
    for (const char* name : {"truncated.lha", "corrupt.lha"}) {
        const auto warned =
            build.image.linesStarting(std::string("    WARN: Failed to extract ") + name + ": ");
        EXPECT_EQ(warned.size(), 1u) << name;
    }
    // The climbing member is unpacked inside the scratch folder, under its name without "..".
    EXPECT_EQ(build.image.read("C/evil"), "evil");
    for (const auto& item : fs::recursive_directory_iterator(build.image.dir.path()))
        EXPECT_NE(item.path().filename(), "evil") << item.path();
    EXPECT_EQ(build.image.read("C/tool"), packageBytesText(OrvaneTesting::hunkStub("tool")));
    EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
}
