// The package steps on a built image: staging the asset packages, the receipt database and the
// package index.

#include <gtest/gtest.h>

#include "amigapkg/signing/IndexSigning.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/packages/PackageCache.hpp"
#include "buildkit/packages/PackageIndexBridge.hpp"
#include "buildkit/steps/packages/PackageSteps.hpp"
#include "buildkit/tests/BuiltImageFixture.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/CountingVolume.hpp"
#include "testing/PeerTool.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

using namespace BuildKit;
using namespace EngineTestSupport;
using namespace NativeCoreTestSupport;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

// Gives each test a data folder of its own and no package repository in the environment. A test
// sets up files, settings and variables first, then calls build(), then runs a step on the
// context.
class StepsPackagesPeer : public BuiltImageFixture {
protected:
    void SetUp() override {
        // Done before the base SetUp, so whatever that looks up already finds the test's folder
        // and not the one of the user running the tests.
        overrideApplicationSupportDirectory(dir / "support");
        ::unsetenv("ORVANE_PACKAGE_REPO_URL");
        ::unsetenv("ORVANE_PACKAGE_REPO_PUBKEY");
        BuiltImageFixture::SetUp();
    }
    void TearDown() override {
        // The base is taken down first, while the override still holds. The variables are cleared
        // too: setenv works on the whole process, so a repository set by one test would otherwise
        // be seen by the next.
        BuiltImageFixture::TearDown();
        overrideApplicationSupportDirectory(std::nullopt);
        ::unsetenv("ORVANE_PACKAGE_REPO_URL");
        ::unsetenv("ORVANE_PACKAGE_REPO_PUBKEY");
    }
    // Runs the seeding step with a fetch that only counts what it is asked.
    int seedCountingRequests() {
        int requests = 0;
        // The fetch answers nullopt, as if nothing came back, so the step has to manage with what
        // is stored locally. It counts through a reference, which is sound because the step lives
        // no longer than this function.
        IndexSeedStep step([&](const std::string&) -> std::optional<std::vector<uint8_t>> {
            ++requests;
            return std::nullopt;
        });
        step.run(*context);
        return requests;
    }
};

} // namespace

// Covers which names of the CSV become a drawer under S/OneTimeRunWB. Good and MyPkg are folders
// inside Packages; the others are a path that climbs out, a link and a plain file.
TEST_F(StepsPackagesPeer, StagingCopiesOnlyAssetFoldersInsideThePackagesFolder) {
    const fs::path packages = dir / "assets" / "AmigaFiles" / "Packages";
    // The comma operator makes the folder before the file path beside it is handed to writeText.
    OrvaneTesting::writeText((fs::create_directories(packages / "Good"), packages / "Good" / "Install"),
                             "echo good\n");
    OrvaneTesting::writeText((fs::create_directories(packages / "MyPkg"), packages / "MyPkg" / "Install"),
                             "echo my\n");
    OrvaneTesting::writeText((fs::create_directories(dir / "outside"), dir / "outside" / "secret"),
                             "host secret");
    // Nothing in the name "Link" gives it away, as the dots do in "../../outside"; it has to be
    // turned down for being a link out of the Packages folder.
    fs::create_directory_symlink(dir / "outside", packages / "Link");
    OrvaneTesting::writeText(packages / "Plain", "a file, not a package");
    // "My Pkg" reaches the folder MyPkg because white space is dropped inside a name too. Good
    // stands twice on purpose, for the count below.
    settings.packagesCSV = "Good, ../../outside,Link,My Pkg,Plain,Good";
    build();
    FullBuildSteps::makePackageStagingStep()->run(*context);
    EXPECT_EQ(text("S/OneTimeRunWB/Good/Install"), "echo good\n");
    EXPECT_EQ(text("S/OneTimeRunWB/MyPkg/Install"), "echo my\n");
    EXPECT_FALSE(present("S/OneTimeRunWB/Link"));
    EXPECT_FALSE(present("S/OneTimeRunWB/Plain"));
    EXPECT_TRUE(logged("==> WARN: skipping package \"../../outside\": not a usable package name"));
    // A name listed twice is staged twice, not folded into one; the second copy leaves the same
    // contents.
    EXPECT_EQ(std::count(log.begin(), log.end(), "  -> staging package: Good"), 2);
    // The list on the image is the CSV as the user gave it plus a line end, with refused and
    // repeated names still in it, not the parsed names.
    EXPECT_EQ(text("Install/orvane-packages.txt"), settings.packagesCSV + "\n");

    // Split at the commas this gives " a ", "", " b\tc\r\n" and "". With spaces, tabs and line
    // ends taken out, "a" and "bc" remain, and the empty pieces are dropped.
    EXPECT_EQ(PackageStagingStep::packageNames(" a ,, b\tc\r\n,"), (std::vector<std::string>{"a", "bc"}));
    restart();
    settings.packagesCSV = " , ,";
    build();
    FullBuildSteps::makePackageStagingStep()->run(*context);
    // A CSV of mere separators parses to no names, yet it is not an empty setting: the step does
    // not report an empty selection, and it still writes the text out.
    EXPECT_FALSE(logged("==> No packages selected"));
    EXPECT_EQ(text("Install/orvane-packages.txt"), " , ,\n");
}

// Follows the receipts step from what it finds of each package to the database on the image, then
// checks the file digests on the reopened image.
TEST_F(StepsPackagesPeer, ReceiptsOnlyForWhatReachedTheImage) {
    const fs::path staging = dir / "downloads";
    OrvaneTesting::writeText((fs::create_directories(staging), staging / "CpuBlit.lha"), "archive");
    settings.packagesStagingDirPath = staging.string();
    // Each package has a different trace: roadie a recorded file, cpublit an archive in the
    // staging folder under another letter case, ibrowse a touched path that exists, staged a
    // drawer in S/OneTimeRunWB. hippoplayer and bass have none, and "../etc" is no id.
    settings.packagesCSV = "roadie, hippoplayer,bass,cpublit, staged ,../etc";
    ResolvedPackage ibrowse;
    ibrowse.id = "ibrowse";
    ibrowse.touchedPaths = {"Programs/Ibrowse"};
    settings.resolvedPackages = {ibrowse};
    build();
    context->fs().writeText("program bytes\n", "DH0", "Programs/Roadie/Roadie");
    context->fs().makeDirectory("DH0", "Programs/Ibrowse");
    context->fs().makeDirectory("DH0", "S/OneTimeRunWB/staged");
    context->receipts.recordFiles("roadie", {{"DH0:Programs/Roadie/Roadie", std::string(64, '0')}});
    context->receipts.recordScriptEdit("roadie", "S:User-Startup", "Roadie", "1.0");

    FullBuildSteps::makePackageReceiptsDBStep()->run(*context);
    const std::string installed = text("Tools/Orvane/db/installed.txt");
    // Lines are sorted by id, not kept in CSV order: roadie is asked for first and comes third.
    // The second field is the version, a dash if none is known; the 1.0 of roadie's script edit
    // does not count as one.
    EXPECT_EQ(installed, "cpublit|-|0|0\nibrowse|3.0a|0|0\nroadie|-|0|0\nstaged|-|0|0\n");
    EXPECT_TRUE(logged("==> WARN: no receipt for hippoplayer: nothing of it was installed on this image"));
    EXPECT_TRUE(logged("==> WARN: no receipt for \"../etc\": not a usable package id"));
    // Four receipts, but one inventory: roadie is the one package here for which files were
    // recorded.
    EXPECT_TRUE(logged("==> Package receipts: 4 package(s) recorded (1 with file inventories) → BUNDRA:db/"));
    EXPECT_EQ(text("Tools/Orvane/db/scripts/roadie.edits"), "S:User-Startup|Roadie|1.0\n");
    // The build's sessions are let go before the image is opened a second time, so that the checks
    // below read what is in the image file and not what a session still holds.
    context->sessions.releaseAll();

    // The recorded digest is replaced by that of the file on the finished image, as sha256sum sees
    // the copy the kit extracts from the reopened image.
    auto volume = DiskKit::openAmigaVolume(settings.imagePath, "DH0", std::nullopt, true);
    // The receipt is stored as Latin-1, so it is turned into UTF-8 before it is compared with a
    // string of this source.
    const std::string files = DiskKit::latin1ToUtf8(volume->readFile("Tools/Orvane/db/files/roadie.files"));
    volume->extractToHost("Programs/Roadie/Roadie", dir / "roadie-copy");
    // An outside tool works out the digest, so a mistake in the kit's own hashing cannot confirm
    // itself. sha256sum prints 64 hex digits and then the file name, hence the cut at 64.
    const auto sum = OrvaneTesting::runTool({"sha256sum", (dir / "roadie-copy").string()}, "coreutils");
    EXPECT_EQ(files, "DH0:Programs/Roadie/Roadie|" + sum.out.substr(0, 64) + "\n");
    EXPECT_THROW(volume->readFile("Tools/Orvane/db/files/bass.files"), std::exception);
}

// What another step installed is on its receipt under that step's spelling of the id: the package
// the build was asked for in another letter case is that receipt, never "nothing of it was
// installed", and it is written once.
TEST_F(StepsPackagesPeer, AReceiptAnotherStepRecordedIsFoundInAnyLetterCase) {
    settings.packagesCSV = "Picasso96";
    build();
    context->fs().writeText("rtg bytes\n", "DH0", "Libs/Picasso96/rtg.library");
    // The receipt is opened under "picasso96", while the CSV and the outcome say "Picasso96".
    context->receipts.replaceFile("picasso96", "DH0:Libs/Picasso96/rtg.library", std::string(64, '0'));
    context->outcome.installed("Picasso96");

    FullBuildSteps::makePackageReceiptsDBStep()->run(*context);
    // Searches for a part of the message, so a warning under either spelling of the id would be
    // caught.
    EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("no receipt for") != std::string::npos;
    })) << log.back();
    // The receipt's spelling wins over that of the CSV, and there is one line, not one for each
    // spelling.
    EXPECT_EQ(text("Tools/Orvane/db/installed.txt"), "picasso96|-|0|0\n");
    EXPECT_TRUE(logged("==> Package receipts: 1 package(s) recorded (1 with file inventories) → BUNDRA:db/"));
}

// Refreshing a receipt's digests reads each recorded file from the image once, and the digest
// comes from that read whatever was recorded; a file that is gone keeps its recorded digest.
TEST_F(StepsPackagesPeer, RehashingReadsEachRecordedFileFromTheImageOnce) {
    settings.packagesCSV = "roadie";
    build();
    std::vector<AmigaPkg::PackageFileRecord> records;
    std::string expected;
    // Sizes run from 100 bytes (i = 0) to 5613 (i = 149), so no two bodies are alike and a digest
    // given to the wrong file would show. Odd numbers go into Data/, which spreads the files over
    // two drawers.
    for (int i = 0; i < 150; ++i) {
        const std::string path =
            std::string("Programs/Roadie/") + (i % 2 ? "Data/" : "") + "f" + std::to_string(i);
        const std::string body(size_t(100 + i * 37), char('a' + i % 26));
        context->fs().writeText(body, "DH0", path);
        records.push_back({"DH0:" + path, std::string(64, '0')});
        expected += "DH0:" + path + "|" + OrvaneTesting::sha256Hex(DiskKit::amigaLatin1Bytes(body)) + "\n";
    }
    // This path is never written to the image, so its recorded digest of ones has to come through
    // unchanged.
    records.push_back({"DH0:Programs/Roadie/gone", std::string(64, '1')});
    expected += "DH0:Programs/Roadie/gone|" + std::string(64, '1') + "\n";
    context->receipts.recordFiles("roadie", records);
    // The counter wraps the open DH0 session and takes its place after the files are written, so
    // what it counts comes from the step. The test keeps its own pointer to ask for the counts
    // afterwards.
    const auto counting =
        std::make_shared<OrvaneTesting::CountingVolume>(context->sessions.sessions().at("DH0"));
    context->sessions.adopt("DH0", counting);

    FullBuildSteps::makePackageReceiptsDBStep()->run(*context);
    for (const auto& r : records) {
        // Cuts the four characters of "DH0:", since the volume counts paths without the drive. The
        // missing file is in this list too: one attempt to read it is expected, with no second
        // try.
        const std::string path = r.path.substr(4);
        EXPECT_EQ(counting->reads(path), 1) << path;
    }
    // The inventory keeps the order in which files were recorded (f0, Data/f1, f2 and so on);
    // unlike installed.txt it is not sorted.
    EXPECT_EQ(text("Tools/Orvane/db/files/roadie.files"), expected);
}

// With nothing selected, installed.txt still exists but is empty, no files drawer is made, and the
// summary drops its part about inventories.
TEST_F(StepsPackagesPeer, NoPackagesStillWritesAnEmptyDatabase) {
    build();
    FullBuildSteps::makePackageReceiptsDBStep()->run(*context);
    EXPECT_EQ(text("Tools/Orvane/db/installed.txt"), "");
    EXPECT_FALSE(present("Tools/Orvane/db/files"));
    EXPECT_EQ(log.back(), "==> Package receipts: 0 package(s) recorded → BUNDRA:db/");
}

// Without a repository the index comes from the built-in catalog, and archives already on this
// machine supply digests: two of the 58 packages, roadie and cpublit, have one here.
TEST_F(StepsPackagesPeer, SeedingTheBuiltInIndexWithLocalDigests) {
    const fs::path staging = dir / "downloads";
    OrvaneTesting::writeText((fs::create_directories(staging), staging / "roadie.LHA"), "staged roadie");
    OrvaneTesting::writeText(PackageCache::directory() / "Roadie.lha", "cached roadie");
    OrvaneTesting::writeText(PackageCache::directory() / "CpuBlit.lha", "cached cpublit");
    settings.packagesStagingDirPath = staging.string();
    // The install rules as users edit them: a byte-order mark, CR-LF line ends, a Latin-1 "ß".
    OrvaneTesting::writeText(dir / "assets" / "ListofPackagestoInstall.CSV",
                             "\xEF\xBB\xBFSource;PackageName;FileDownloadName;FilesToInstall;DriveToInstall;"
                             "LocationToInstall\r\nWeb;Roadie;roadie.lha;Roadie;SYS;Programs\r\n"
                             "Web;Stra\xDF"
                             "e;x.lha;x;SYS;C\r\n");
    build();
    EXPECT_EQ(seedCountingRequests(), 0); // no key configured: nothing is asked of the network
    EXPECT_EQ(
        log.back(),
        "==> Seeded package index (built-in catalog): 58 packages, 2 with SHA-256 → BUNDRA:packages.json");
    const auto index = AmigaPkg::PackageIndex::decode(boot().readFile("Tools/Orvane/packages.json"));
    EXPECT_EQ(index.packages.size(), 58u);
    // The copyGlob recipe shows that the Roadie row was read despite the byte-order mark before
    // the header and the CR-LF ends.
    for (const auto& e : index.packages)
        if (e.id == "roadie")
            EXPECT_TRUE(e.recipe && e.recipe->ops[0].opName() == "copyGlob" && e.tier == "A");
    // roadie lies both in the staging folder and in the cache, with different contents; the digest
    // is that of the cached archive.
    for (const auto& e : index.packages)
        if (e.id == "roadie")
            EXPECT_EQ(e.archive->sha256, OrvaneTesting::sha256Hex(OrvaneTesting::readFile(
                                             PackageCache::directory() / "Roadie.lha")));
    // The built-in index carries no signature, so none is put beside it on the image, and the step
    // leaves no working copy in the stage folder.
    EXPECT_FALSE(present("Tools/Orvane/packages.json.sig"));
    EXPECT_FALSE(fs::exists(context->stageDir / "packages.json"));
}

// A stored index with a good signature is used as it is when offline: a local archive may not
// change a digest that the signature covers.
TEST_F(StepsPackagesPeer, SeedingAStoredSignedIndexOfflineKeepsItsDigests) {
    const auto keys = AmigaPkg::IndexSigning::generateKeyPair();
    ::setenv("ORVANE_PACKAGE_REPO_URL", "http://127.0.0.1:9/repo", 1);
    ::setenv("ORVANE_PACKAGE_REPO_PUBKEY", keys.publicKeyBase64.c_str(), 1);
    auto index =
        PackageIndexBridge::generateIndex(*PackageInstallCatalog::packages(), 7, "then", std::nullopt);
    // The digest is set before the index is encoded, because the signature is made over the
    // encoded bytes; the same string is then signed and stored.
    for (auto& e : index.packages)
        if (e.id == "roadie")
            e.archive->sha256 = std::string(64, 'a');
    const std::string json = index.encoded();
    const fs::path support = orvaneDataDirectory();
    fs::create_directories(support);
    OrvaneTesting::writeText(support / "packages.json", json);
    OrvaneTesting::writeText(support / "packages.json.sig",
                             AmigaPkg::IndexSigning::signatureBase64(
                                 std::vector<uint8_t>(json.begin(), json.end()), keys.privateKeyBase64) +
                                 "\n");
    // Its digest cannot match the one in the signed index. In the built-in case above, a cached
    // archive like this would have supplied the digest.
    OrvaneTesting::writeText(PackageCache::directory() / "Roadie.lha", "not the signed archive");
    settings.downloadPolicy.offline = true;
    settings.downloadPolicy.cacheEnabled = true;
    build();
    EXPECT_EQ(seedCountingRequests(), 0);
    // The count is 0 although roadie has a digest in this index: digests that came with the signed
    // index are not counted.
    EXPECT_EQ(log.back(), "==> Seeded package index (signed repo index v7): 58 packages, 0 with SHA-256 → "
                          "BUNDRA:packages.json");
    EXPECT_TRUE(log[log.size() - 2].starts_with("==> WARN: ")) << log[log.size() - 2];
    const auto seeded = AmigaPkg::PackageIndex::decode(boot().readFile("Tools/Orvane/packages.json"));
    for (const auto& e : seeded.packages)
        if (e.id == "roadie")
            EXPECT_EQ(e.archive->sha256, std::string(64, 'a'));
}

// The sync fetches the index and its signature, stores them in the data folder, and the image is
// seeded from that.
TEST_F(StepsPackagesPeer, AnOnlineBuildSyncsTheSignedIndexFirst) {
    const auto keys = AmigaPkg::IndexSigning::generateKeyPair();
    const std::string json =
        PackageIndexBridge::generateIndex(*PackageInstallCatalog::packages(), 9, "now", std::nullopt)
            .encoded();
    OrvaneTesting::LoopbackHttpServer server;
    server.addFile("/repo/packages.json", json);
    server.addFile("/repo/packages.json.sig",
                   AmigaPkg::IndexSigning::signatureBase64(std::vector<uint8_t>(json.begin(), json.end()),
                                                           keys.privateKeyBase64));
    ::setenv("ORVANE_PACKAGE_REPO_URL", server.url("/repo").c_str(), 1);
    ::setenv("ORVANE_PACKAGE_REPO_PUBKEY", keys.publicKeyBase64.c_str(), 1);
    build();
    // Uses the step with its real fetch, not the counting one, so the request goes to the loopback
    // server.
    FullBuildSteps::makeIndexSeedStep()->run(*context);
    EXPECT_EQ(server.requestCount("/repo/packages.json"), 1);
    EXPECT_EQ(log.back(), "==> Seeded package index (signed repo index v9): 58 packages, 0 with SHA-256 → "
                          "BUNDRA:packages.json");
    // The stored copy is compared byte for byte with what was served; decoding and encoding it
    // again could change bytes and break the signature for later offline builds.
    EXPECT_EQ(OrvaneTesting::readFile(orvaneDataDirectory() / "packages.json"),
              DiskKit::Bytes(json.begin(), json.end()));

    // Offline, the next build asks nothing and seeds the stored pair.
    restart();
    settings.downloadPolicy.offline = true;
    build();
    FullBuildSteps::makeIndexSeedStep()->run(*context);
    // The server's count runs over both builds, so still 1 means that the second one sent no
    // request.
    EXPECT_EQ(server.requestCount("/repo/packages.json"), 1);
    EXPECT_TRUE(log.back().starts_with("==> Seeded package index (signed repo index v9)")) << log.back();
}

// The user's repository in the build's settings wins over the built-in one, for the sync and for
// the versions the receipts take from the signed index.
TEST_F(StepsPackagesPeer, TheRepositoryInTheSettingsComesBeforeTheBuiltInOne) {
    const auto keys = AmigaPkg::IndexSigning::generateKeyPair();
    auto index =
        PackageIndexBridge::generateIndex(*PackageInstallCatalog::packages(), 4, "now", std::nullopt);
    // A version set just for this index: when 9.9 turns up in the receipt, it can have come from
    // nowhere else.
    for (auto& e : index.packages)
        if (e.id == "cpublit")
            e.version = "9.9";
    const std::string json = index.encoded();
    OrvaneTesting::LoopbackHttpServer server;
    server.addFile("/mine/packages.json", json);
    server.addFile("/mine/packages.json.sig",
                   AmigaPkg::IndexSigning::signatureBase64(std::vector<uint8_t>(json.begin(), json.end()),
                                                           keys.privateKeyBase64));
    // The built-in repository gets a different key pair, so an index signed for one does not
    // verify with the key of the other.
    const auto other = AmigaPkg::IndexSigning::generateKeyPair();
    ::setenv("ORVANE_PACKAGE_REPO_URL", server.url("/builtin").c_str(), 1);
    ::setenv("ORVANE_PACKAGE_REPO_PUBKEY", other.publicKeyBase64.c_str(), 1);
    settings.packageRepository = {server.url("/mine"), keys.publicKeyBase64};
    const fs::path staging = dir / "downloads";
    OrvaneTesting::writeText((fs::create_directories(staging), staging / "CpuBlit.lha"), "archive");
    settings.packagesStagingDirPath = staging.string();
    settings.packagesCSV = "cpublit";
    build();

    FullBuildSteps::makeIndexSeedStep()->run(*context);
    EXPECT_EQ(server.requestCount("/mine/packages.json"), 1);
    EXPECT_EQ(server.requestCount("/builtin/packages.json"), 0);
    EXPECT_TRUE(log.back().starts_with("==> Seeded package index (signed repo index v4)")) << log.back();
    // Runs after the seeding, whose sync brought in the signed index from which this step takes
    // the version.
    FullBuildSteps::makePackageReceiptsDBStep()->run(*context);
    EXPECT_EQ(text("Tools/Orvane/db/installed.txt"), "cpublit|9.9|0|0\n");

    // Only the address chosen: the key stays the built-in one, which this index does not verify.
    restart();
    // The empty key falls back to the one in the environment by itself, apart from the address.
    // The signature then fails to verify, and the step goes on with the built-in catalog instead
    // of stopping the build.
    settings.packageRepository = {server.url("/mine"), ""};
    build();
    FullBuildSteps::makeIndexSeedStep()->run(*context);
    EXPECT_TRUE(log.back().starts_with("==> Seeded package index (built-in catalog)")) << log.back();
}

// The account holds to the image read back: a package a step called installed whose receipt lists
// a file the image lacks is left out, naming the file; one whose files are all there stays
// installed.
TEST_F(StepsPackagesPeer, APackageWhoseReceiptedFileIsNotOnTheImageIsLeftOut) {
    settings.packagesCSV = "roadie, amigaamp";
    build();
    context->outcome.expect(
        {{"roadie", "Roadie", std::nullopt, {}}, {"amigaamp", "AmigaAMP", std::nullopt, {}}});
    context->fs().writeText("tool", "DH0", "Programs/Roadie/Roadie");
    context->fs().writeText("amp", "DH0", "Programs/AmigaAMP/AmigaAMP");
    // One of roadie's three files was written above. The last path has no drive name and is still
    // looked up on the image like the others.
    context->receipts.recordFiles("roadie", {{"DH0:Programs/Roadie/Roadie", std::nullopt},
                                             {"DH0:Programs/Roadie/Roadie.info", std::nullopt},
                                             {"Programs/Roadie/Data/Map", std::nullopt}});
    context->receipts.recordFiles("amigaamp", {{"DH0:Programs/AmigaAMP/AmigaAMP", std::nullopt}});
    context->outcome.installed("roadie");
    context->outcome.installed("amigaamp");

    // Both packages have been reported as installed by now; it is this step that checks their
    // receipts against the image and takes roadie back.
    FullBuildSteps::makePackageReceiptsDBStep()->run(*context);
    const auto account = context->outcome.account();
    EXPECT_EQ(account.installed, (std::vector<std::string>{"AmigaAMP"}));
    // The reason names the first missing file and counts the rest: Roadie.info, then Data/Map as
    // "1 more". The account uses the display names given to expect(), not the ids.
    EXPECT_EQ(account.leftOut,
              (std::vector<BuildOutcome::LeftOut>{
                  {"Roadie", "DH0:Programs/Roadie/Roadie.info and 1 more is not on the image"}}));
}
