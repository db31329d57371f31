// The step-test harness itself, the stand-in archives checked by other tools, and the helpers every
// install step leans on: fetching through the cache, finding files in unpacked archives, reading
// image files for an edit, and the check of a build's inputs before it starts.

#include <gtest/gtest.h>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/graphics/P96InstallStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/archives/ZipCryptoArchive.hpp"
#include "testing/PeerTool.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

std::string harnessText(const fs::path& file) {
    const auto bytes = OrvaneTesting::readFile(file);
    return std::string(bytes.begin(), bytes.end());
}

// A row that lacks what it is told to lack, and counts its runs.
class NeedyStep : public GatedBuildStep {
public:
    // The gate is passed in, so one class serves for rows that take part in a build and rows that
    // do not.
    NeedyStep(std::string name, StepCondition gate, std::vector<MissingInput> missing, int* runs)
        : GatedBuildStep(std::move(name), gate), missing_(std::move(missing)), runs_(runs) {}
    void run(FullBuildContext&) override { ++*runs_; }
    // The list is the same for every context and ignores the gate. Leaving out what a closed row
    // lacks is thus the engine's work, which is what the test of missing inputs checks.
    std::vector<MissingInput> missingInputs(const FullBuildContext&) const override { return missing_; }
    void plannedWrites(FullBuildContext&, BuildWrites&) const override {}

private:
    std::vector<MissingInput> missing_;
    // Not owned: the counter belongs to the test and must outlive the step. Several rows share it,
    // so zero at the end means that none of them ran.
    int* runs_;
};

// A row that cannot go without one download, and says in its run whether the build had it then.
class DownloadingStep : public GatedBuildStep {
public:
    // The gate is open for every context, so whether this row runs depends only on the download.
    DownloadingStep(RequiredDownload download, std::vector<std::string>* seen)
        : GatedBuildStep("downloading", [](const FullBuildContext&) { return true; }),
          download_(std::move(download)), seen_(seen) {}
    // Adds two entries for each run, the state of the image and then that of the cache. The state
    // is taken at the moment of the run, so it shows what the engine did before it called the row.
    void run(FullBuildContext& context) override {
        seen_->push_back(fs::exists(context.imageURL) ? "image made" : "no image yet");
        seen_->push_back(EngineDownloadCache::cachedFile(download_.request) ? "cached" : "not cached");
    }
    std::vector<RequiredDownload> requiredDownloads(const FullBuildContext&) const override {
        return {download_};
    }
    void plannedWrites(FullBuildContext&, BuildWrites&) const override {}

private:
    RequiredDownload download_;
    // Borrowed from the test. It stays empty when the build is stopped before its rows.
    std::vector<std::string>* seen_;
};

bool always(const FullBuildContext&) {
    return true;
}
bool never(const FullBuildContext&) {
    return false;
}

} // namespace

// One request per file, reused from the cache afterwards, none at all offline, and an address
// anywhere but on this machine refused without trying.
TEST(StepsHarness, DownloadsComeFromTheLoopbackServerOnly) {
    StepDownloads downloads;
    StepImage image;
    downloads.serve("/util/arc/lha_68k.lha", OrvaneTesting::lhaArchive(OrvaneTesting::lha68kArchive()));
    downloads.serve(StepDownloads::endpointPath("acatool"),
                    OrvaneTesting::lhaArchive(OrvaneTesting::acatoolArchive()));
    // Both addresses are taken from the endpoint tables in force while the harness is up, not
    // written out, so the requests counted below show that the tables lead to the loopback server.
    const auto aminet = Emu68Endpoints::current().aminetMain + "/util/arc/lha_68k.lha";
    const auto acatool = StepEndpoints::current().endpoint("acatool").address;

    const auto first = obtainCachedDownload(aminet, "lha_68k.lha", image.context());
    EXPECT_EQ(first, downloads.cacheDir() / "lha_68k.lha");
    // The second call must give the same path without a second request; the count of 1 below
    // covers both calls.
    EXPECT_EQ(obtainCachedDownload(aminet, "lha_68k.lha", image.context()), first);
    obtainCachedDownload(acatool, "Acatool-3.5.lha", image.context());
    EXPECT_EQ(downloads.requests("/util/arc/lha_68k.lha"), 1);
    EXPECT_EQ(downloads.requests(StepDownloads::endpointPath("acatool")), 1);
    // The "obtaining" line is written before the cache is looked at, so a reused file leaves two
    // lines. Two calls for lha_68k.lha make three lines, and the one for Acatool makes the fourth.
    EXPECT_EQ(image.logged.lines,
              (std::vector<std::string>{"==> Download: obtaining lha_68k.lha (cache/127.0.0.1)",
                                        "==> Download: obtaining lha_68k.lha (cache/127.0.0.1)",
                                        "==> cache: reusing lha_68k.lha",
                                        "==> Download: obtaining Acatool-3.5.lha (cache/127.0.0.1)"}));

    // A second image with its own settings and log, but the same download cache. The file fetched
    // above is therefore found offline, while other.lha, which was never fetched, must throw
    // without a request.
    StepImage offline;
    offline.settings.downloadPolicy = BuildDownloadPolicy{true, true};
    EXPECT_EQ(obtainCachedDownload(aminet, "lha_68k.lha", offline.context()), first);
    EXPECT_THROW(obtainCachedDownload(downloads.url("/other.lha"), "other.lha", offline.context()),
                 EngineDownloadError);
    EXPECT_EQ(downloads.requests("/util/arc/lha_68k.lha"), 1);
    EXPECT_EQ(downloads.requests("/other.lha"), 0);

    // 127.0.0.2 is reached over this machine's loopback interface, so a download the harness let
    // through would arrive there and be counted.
    OrvaneTesting::LoopbackHttpServer elsewhere(OrvaneTesting::LoopbackHttpServer::Scheme::http, "127.0.0.2");
    elsewhere.addFile("/util/arc/lha_68k.lha", "an archive from another machine");
    // The file name "away.lha" is not in the cache, so a copy from an earlier download cannot hide
    // a refusal. The second server does hold the first address, so a count of zero means it was
    // not asked, not that it had nothing to give.
    for (const std::string& address :
         {elsewhere.url("/util/arc/lha_68k.lha"), std::string("https://aminet.net/util/arc/lha_68k.lha")})
        EXPECT_THROW(obtainCachedDownload(address, "away.lha", image.context()), EngineDownloadError)
            << address;
    EXPECT_EQ(elsewhere.requestCount("/util/arc/lha_68k.lha"), 0);
}

TEST(StepsHarness, AddressesThatAreNoneFailBeforeAnyLine) {
    StepDownloads downloads;
    StepImage image;
    // An empty address, a scheme without a host and a scheme without a path. Each must fail with
    // the same kind of error, and the identifier in it is made from the file name asked for:
    // "x.lha" gives "rtg-x.lha".
    for (const char* address : {"", "http://", "file:"}) {
        try {
            obtainCachedDownload(address, "x.lha", image.context());
            ADD_FAILURE() << address;
        } catch (const EngineDownloadError& e) {
            EXPECT_EQ(e.kind(), EngineDownloadError::Case::assetUnavailable);
            EXPECT_EQ(e.logicalID(), "rtg-x.lha");
        }
    }
    // One image serves all three attempts, so a single "obtaining" line from any of them would
    // show here.
    EXPECT_TRUE(image.logged.lines.empty());
    OrvaneTesting::writeText(image.dir / "local.lha", "local");
    const auto local =
        obtainCachedDownload("file://" + (image.dir / "local.lha").string(), "local.lha", image.context());
    EXPECT_EQ(harnessText(local), "local");
    // A file address has no host to name the cache folder after, so the line says "net" where a
    // server's download has its host, such as 127.0.0.1.
    EXPECT_EQ(image.logged.lines.front(), "==> Download: obtaining local.lha (cache/net)");
}

TEST(StepsHarness, RowsRunAsTheEngineRunsThemAndImagesReopenClean) {
    StepImage image(TargetPlatform::classic);
    image.seedSystem();
    // An unknown name throws, while a row whose gate is closed only returns false. A misspelt row
    // in a test can thus not pass for one that had nothing to do.
    EXPECT_THROW(image.runRow("no such row"), std::logic_error);
    // One pending row is enough for the check, so the loop stops at the first. With no such row in
    // the pipeline it checks nothing.
    for (const auto& step : FullEmulatorBuildEngine::pipeline())
        if (dynamic_cast<const PendingBuildStep*>(step.get())) {
            EXPECT_THROW(image.runRow(step->name()), std::logic_error) << "a pending row fails the test";
            break;
        }
    EXPECT_FALSE(image.runRow("emulator-cpu-libs")) << "its gate is closed on a classic machine";
    // The tree maps each path to its content, with "<dir>" standing for a directory, so files and
    // folders are checked in one map.
    const auto tree = image.reopen();
    EXPECT_EQ(tree.at("S/Startup-Sequence"), StepImage::startupSequence);
    EXPECT_EQ(tree.at("C"), "<dir>");
    // Asked after the reopening on purpose: the image must be usable through the context again,
    // not only through the tree that was returned.
    EXPECT_TRUE(image.isScript("S/User-Startup")) << "the context opens the image again";
}

TEST(StepsHarness, FindingFilesInUnpackedArchives) {
    OrvaneTesting::TempDir dir;
    // Two files share a name but for case, and a directory bears the same name, so the search has
    // to ignore case, choose between two hits and pass over what is not a file.
    OrvaneTesting::writeTree(dir.path(),
                             {{"Drivers/Old/VAMPIREGFX.CARD", OrvaneTesting::bytesOfText("old")},
                              {"Drivers/Vampire/VampireGFX.card", OrvaneTesting::bytesOfText("new")},
                              {"Folder/vampiregfx.card/inside", OrvaneTesting::bytesOfText("x")},
                              {"tool", OrvaneTesting::bytesOfText("tool")}});
    // The target is relative to Drivers and leads to the real file "tool". The link is not broken,
    // so it is refused for being a link.
    fs::create_symlink("../tool", dir / "Drivers/link.card");
    const auto found = findFile(dir.path(), "vampiregfx.card");
    // "Drivers/Old" sorts before "Drivers/Vampire", so the result does not depend on the order in
    // which the file system lists the entries.
    EXPECT_EQ(found, dir / "Drivers/Old/VAMPIREGFX.CARD") << "of two, the path that sorts first";
    // Only the names on disk are lowered before they are compared. A wanted name with capitals
    // matches nothing, even a file spelt exactly like it.
    EXPECT_FALSE(findFile(dir.path(), "VampireGFX.card")) << "the name is expected in lower case";
    // The third argument narrows the search by folder and ignores case. The file in Drivers/Old
    // has VAMPIRE in its own name and would sort first, yet it is not taken, so the file name does
    // not count for this.
    EXPECT_EQ(findFile(dir.path(), "vampiregfx.card", "VAMPIRE"), dir / "Drivers/Vampire/VampireGFX.card");
    EXPECT_FALSE(findFile(dir.path(), "link.card")) << "links are not files";
    EXPECT_FALSE(findFile(dir.path(), "vampiregfx.card", "nowhere"));
    // With a list, the order of the names decides and not the order of the paths: "missing" has no
    // match, "tool" has one, and the card is no longer looked for although its path sorts earlier.
    EXPECT_EQ(findFile(dir.path(), std::vector<std::string>{"missing", "tool", "vampiregfx.card"}),
              dir / "tool");
    EXPECT_FALSE(findFile(dir.path(), std::vector<std::string>{}));
    EXPECT_FALSE(findFile(dir / "missing", "tool"));
    // The second call finds nothing to remove and must still return quietly.
    removeItemIgnoringErrors(dir / "Drivers");
    removeItemIgnoringErrors(dir / "Drivers");
    EXPECT_FALSE(fs::exists(dir / "Drivers"));
}

TEST(StepsHarness, ApolloSystemsLoseTheMMULibraryPayload) {
    StepImage image(TargetPlatform::classic);
    image.seedSystem();
    // A system without the payload is no error: the line is logged all the same, with a count of
    // 0.
    removeMMULibsForApollo(image.context(), "Classic 68080");
    EXPECT_EQ(
        image.logged.lines.back(),
        "==> Classic 68080: removed MMULibs payload — Apollo 68080 is not a standard MMU target (0 item(s))");
    // What makes up the 6 in the next line: the library, the two C commands starting with "Mu",
    // and the MMUlib folder with its subfolder and the guide in it, 1 + 2 + 3. Folders count as
    // items too.
    image.put("Libs/mmu.library", "mmu");
    image.put("C/MuFastRom", "a");
    image.put("C/MuSetCacheMode", "b");
    image.put("C/muLower", "c");
    image.put("C/Dir", "d");
    image.put("Locale/Help/MMUlib/Sub/file.guide", "guide");
    removeMMULibsForApollo(image.context(), "Vampire SAGA");
    EXPECT_EQ(
        image.logged.lines.back(),
        "==> Vampire SAGA: removed MMULibs payload — Apollo 68080 is not a standard MMU target (6 item(s))");
    // The prefix is matched with its case, so muLower stays. The rest of C is not touched.
    EXPECT_EQ(image.list("C"), (std::vector<std::string>{"Dir", "muLower"}));
    EXPECT_FALSE(image.has("Libs/mmu.library"));
    // Only the payload's own folder goes; the parent, which other help files may use, has to stay.
    EXPECT_FALSE(image.has("Locale/Help/MMUlib"));
    EXPECT_TRUE(image.has("Locale/Help"));
}

// What an edit finds: nothing, a text (Latin-1, or UTF-8 when it is valid UTF-8), or something it
// cannot read, which it must not write over.
TEST(StepsHarness, ImageTextsAreAbsentReadableOrUnreadable) {
    StepImage image;
    // A lone E9 byte before a line end is not valid UTF-8, so this file can only be read as
    // Latin-1. The next one holds the same word as the valid pair C3 A9.
    image.put("S/latin", "caf\xE9\n");
    image.put("S/utf8", "caf\xC3\xA9\n");
    // A directory in the place of a script: the path exists but cannot be read as a file. It must
    // not be reported as absent, or an edit would go on to create a file there.
    image.context().fs().makeDirectory(image.context().bootPart, "S/User-Startup");
    using State = StepFiles::ImageText::State;
    auto& context = image.context();
    const auto absent = StepFiles::readImageText(context, context.bootPart, "S/none", "pull-");
    EXPECT_EQ(absent.state, State::absent);
    const auto latin = StepFiles::readImageText(context, context.bootPart, "S/latin", "pull-",
                                                StepFiles::ScriptDecoding::utf8OrLatin1);
    EXPECT_EQ(latin.state, State::text);
    // The text is handed over in UTF-8 whatever the file held, so both files give equal text. The
    // encoding kept beside it is what tells them apart when the text has to be written back.
    EXPECT_EQ(latin.text, "caf\xC3\xA9\n");
    EXPECT_EQ(latin.encoding, DiskKit::TextEncoding::latin1);
    const auto utf8 = StepFiles::readImageText(context, context.bootPart, "S/utf8", "pull-",
                                               StepFiles::ScriptDecoding::utf8OrLatin1);
    EXPECT_EQ(utf8.text, "caf\xC3\xA9\n");
    EXPECT_EQ(utf8.encoding, DiskKit::TextEncoding::utf8);
    EXPECT_EQ(StepFiles::readImageText(context, context.bootPart, "S/User-Startup", "pull-").state,
              State::unreadable);
    // Checked after all four reads, so the unreadable path has to clear up after itself as well as
    // the ones that gave a text.
    EXPECT_TRUE(fs::is_empty(context.stageDir)) << "no working file is left";
}

// Before the first row: what the rows whose gate holds lack stops the build before the image
// exists, each named with where to supply it; what an option lacks is only a warning, and only
// when the option is part of this build, and it names the option as the settings do, never by the
// row's name.
TEST(StepsHarness, ABuildThatLacksInputsStopsBeforeItStarts) {
    StepImage image;
    // The outcome is shared with the settings, so the test can still read what was left out after
    // the build has thrown.
    image.settings.outcome = std::make_shared<BuildOutcome>();
    int runs = 0;
    // The steps are owned by the list and the list is given to the engine, so it is built in a
    // function. The four rows after the format step pair an open or closed gate with a required or
    // optional input; only "needy" may stop the build, and only "option" may warn.
    auto rows = [&] {
        std::vector<FullBuildStepPtr> steps;
        steps.push_back(FullBuildSteps::makeRDBFormatStep());
        steps.push_back(std::make_unique<NeedyStep>(
            "needy", always,
            std::vector<MissingInput>{{"the address of \"x\"", "/data/StepEndpoints.tsv", false}}, &runs));
        steps.push_back(std::make_unique<NeedyStep>(
            "closed", never,
            std::vector<MissingInput>{{"the address of \"y\"", "/data/StepEndpoints.tsv", false}}, &runs));
        steps.push_back(std::make_unique<NeedyStep>(
            "option", always,
            std::vector<MissingInput>{{"the program z", "/data/UserFiles/z", true, "the Z option"}}, &runs));
        // The gate is closed and the input optional, so this row must leave neither an error nor a
        // warning. The exact lists below would show it.
        steps.push_back(std::make_unique<NeedyStep>(
            "other-board", never, std::vector<MissingInput>{{"the driver w", "/data/UserFiles/w", true}},
            &runs));
        return steps;
    };
    FullEmulatorBuildEngine engine([](const std::vector<std::string>&) {});
    const auto error = NativeCoreTestSupport::nativeErrorOf(
        [&] { engine.build(image.settings, image.logged.log(), {}, rows()); });
    EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::refused);
    // A required input is reported under the row's name and an optional one under the option's
    // name, so "needy" appears here and "the Z option" in the warning.
    EXPECT_EQ(error.detail(), "This build needs what it does not have, so nothing was written:\n"
                              "- needy: the address of \"x\" — /data/StepEndpoints.tsv");
    EXPECT_EQ(
        image.linesStarting("==> WARN:"),
        std::vector<std::string>{"==> WARN: the Z option is missing the program z — /data/UserFiles/z"});
    // The same loss is also recorded for the account of the build, so it is not only in the log.
    EXPECT_EQ(
        image.settings.outcome->account().leftOut,
        (std::vector<BuildOutcome::LeftOut>{{"the Z option", "it lacks the program z — /data/UserFiles/z"}}));
    EXPECT_FALSE(fs::exists(image.settings.imagePath)) << "the image is never made";
    EXPECT_EQ(runs, 0);
}

// What a row cannot go without is downloaded before the first row runs; what the build cannot have
// stops it before the image exists, naming the feature that needs it and what to do. The PiStorm
// card's Picasso96 is such a download when the user gave no archive of their own.
TEST(StepsHarness, DownloadsABuildCannotGoWithoutComeBeforeTheImage) {
    StepDownloads downloads;
    downloads.serve("/driver/tool.lha", OrvaneTesting::lhaArchive(OrvaneTesting::lha68kArchive()));
    // The cache key is the file name that the cache and the error message both use; the address
    // points at the loopback server, which counts the requests.
    CachedEngineAssetRequest request;
    request.logicalID = "tool";
    request.cacheKey = "tool.lha";
    request.candidateURLs = {downloads.url("/driver/tool.lha")};
    // The two texts become the start and the end of the refusal: the feature, then "needs
    // tool.lha" with the reason, then the advice. Both must therefore read as whole phrases.
    const RequiredDownload tool{request, "The tool set-up", "Go online and build again."};
    FullEmulatorBuildEngine engine([](const std::vector<std::string>&) {});
    std::vector<std::string> seen;
    // Called once for each build, because the engine takes the steps over. Both builds write to
    // the same list, which the offline one must leave empty.
    const auto rows = [&] {
        std::vector<FullBuildStepPtr> steps;
        steps.push_back(std::make_unique<DownloadingStep>(tool, &seen));
        return steps;
    };

    // The offline build goes first, while tool.lha is not yet cached. After the online build it
    // would find the file and not be refused.
    StepImage offline;
    offline.settings.downloadPolicy = BuildDownloadPolicy{true, true};
    auto error = NativeCoreTestSupport::nativeErrorOf(
        [&] { engine.build(offline.settings, offline.logged.log(), {}, rows()); });
    EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::refused);
    EXPECT_EQ(error.detail(),
              "This build cannot go without files it could not get, so nothing was written:\n"
              "- The tool set-up needs tool.lha, which is not in the download cache, and this "
              "build works offline. Go online and build again.");
    EXPECT_FALSE(fs::exists(offline.settings.imagePath));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(downloads.requests("/driver/tool.lha"), 0);

    StepImage online;
    engine.build(online.settings, online.logged.log(), {}, rows());
    // "cached" shows that the file was fetched before the row ran. The image does not exist at
    // that point because this list has no row that makes one. The single request below means the
    // row's own look at the cache fetched nothing again.
    EXPECT_EQ(seen, (std::vector<std::string>{"no image yet", "cached"}));
    EXPECT_EQ(downloads.requests("/driver/tool.lha"), 1);

    StepImage card(TargetPlatform::pistorm);
    card.settings.downloadPolicy = BuildDownloadPolicy{true, true};
    std::vector<FullBuildStepPtr> p96;
    p96.push_back(FullBuildSteps::makePiStormP96Step());
    error = NativeCoreTestSupport::nativeErrorOf(
        [&] { engine.build(card.settings, card.logged.log(), {}, std::move(p96)); });
    EXPECT_EQ(
        error.detail(),
        "This build cannot go without files it could not get, so nothing was written:\n"
        "- The PiStorm RTG set-up (Picasso96) needs Picasso96-shareware.lha, which is not in the download "
        "cache, and this build works offline. Go online and build again, or choose your Picasso96 archive "
        "(iComp) in the Packages section.");
    EXPECT_FALSE(fs::exists(card.settings.imagePath));
    // The card's Emu68 boot bundle, a release download, is one too.
    std::vector<FullBuildStepPtr> boot;
    // Here the bundle is reported as a missing input, so the message opens differently and names
    // the row and the folder where a copy can be put. The folder is taken from the settings, since
    // it differs from one run to the next.
    boot.push_back(FullBuildSteps::makePiStormFatBootStep());
    error = NativeCoreTestSupport::nativeErrorOf(
        [&] { engine.build(card.settings, card.logged.log(), {}, std::move(boot)); });
    EXPECT_EQ(error.detail(),
              "This build needs what it does not have, so nothing was written:\n"
              "- pistorm-fat-boot: the Emu68 PiStorm boot bundle, of which this offline build "
              "finds no copy in the download cache (build once online) — " +
                  (fs::path(card.settings.assetsRootPath) / "AmigaFiles/EMU68Boot").string());
    EXPECT_FALSE(fs::exists(card.settings.imagePath));
    // The content does not matter: an archive path in the settings that leads to a file is enough
    // to empty the list of downloads.
    OrvaneTesting::writeText(card.dir / "Picasso96.lha", "the user's own");
    card.settings.p96IcompArchivePath = (card.dir / "Picasso96.lha").string();
    EXPECT_TRUE(P96InstallStep::sharewareWhenNoOtherSource(card.settings, "x").empty());
}

// Each kind of stand-in archive as other tools read it, and an archive of another LHA writer as
// the steps unpack it.
TEST(StepsHarnessPeer, StandInArchivesAreWhatOtherToolsRead) {
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeLha(dir / "codesets.lha", OrvaneTesting::codesetsArchive());
    // The outside tool unpacks in test mode and its exit code is the verdict; its output is shown
    // only when that is not zero.
    const auto lha = OrvaneTesting::runTool({"lhasa", "-t", (dir / "codesets.lha").string()}, "lhasa");
    EXPECT_EQ(lha.exitCode, 0) << lha.out << lha.err;
    OrvaneTesting::writeZip(dir / "a314-amiga.zip", OrvaneTesting::a314Bundle());
    const auto zip = OrvaneTesting::runTool({"unzip", "-t", (dir / "a314-amiga.zip").string()}, "unzip");
    EXPECT_EQ(zip.exitCode, 0) << zip.out << zip.err;
    EXPECT_EQ(DiskKit::ZipCryptoArchive::extractArchive(dir / "a314-amiga.zip", dir / "a314"), 8);
    EXPECT_EQ(harnessText(dir / "a314/a314-amiga/devs/MountList"), OrvaneTesting::a314MountList());

    // This is the other direction: the archive comes from a different writer and the steps' own
    // unpacker has to read it. The returned list must be empty and the file must match byte for
    // byte.
    OrvaneTesting::writeJLha(dir / "lha_68k.lha", OrvaneTesting::lha68kArchive());
    EXPECT_EQ(EngineUnpack::lha(dir / "lha_68k.lha", dir / "lha"), std::vector<std::string>{});
    EXPECT_EQ(OrvaneTesting::readFile(dir / "lha/LhA/lha_68k"), OrvaneTesting::hunkStub("LhA 2.15 (68000)"));

    OrvaneTesting::writeBigMigGuestDisk(dir / "guest.hdf",
                                        {{"Devs/zz9000net.device", OrvaneTesting::hunkStub("zz")}});
    auto volume = DiskKit::openAmigaVolume(dir / "guest.hdf", "BMG0", std::nullopt, true);
    EXPECT_EQ(volume->readFile("Devs/zz9000net.device"), OrvaneTesting::hunkStub("zz"));
}
