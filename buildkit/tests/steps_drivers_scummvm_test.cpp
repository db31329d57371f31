// The "scummvm-games" row: the chosen freeware games from the ScummVM file server into Games/,
// each registered in Programs/ScummVM/scummvm.ini.

#include <gtest/gtest.h>

#include "buildkit/steps/drivers/ScummVMGamesStep.hpp"
#include "buildkit/tests/StepHarness.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

using Step = ClassicScummVMGamesStep;

// Searches the catalogue for the exact package id. An unknown id throws, so a typing error in a
// test stops it at once. Callers keep the returned reference, so the catalogue's entries must
// outlive the call.
const Step::Game& scummGame(const std::string& id) {
    for (const auto& game : Step::catalogue())
        if (game.pkgID == id)
            return game;
    throw std::logic_error(id);
}

// The server path of an edition as the loopback server sees it (the address decoded).
std::string servedPath(const std::string& path) {
    std::string decoded = StepDownloads::endpointPath("scummvm-files") + path;
    // Only "%20" is decoded: "a%20b" becomes "a b", and other escapes stay as they are. A pass
    // replaces three characters with one, so the text shrinks and the loop ends.
    for (size_t at = decoded.find("%20"); at != std::string::npos; at = decoded.find("%20"))
        decoded.replace(at, 3, " ");
    return decoded;
}

// Writes the ZIP to disk and reads it back, because downloads are served from memory. The folder
// is the test's own temporary one and must outlive only this call, not the served bytes.
DiskKit::Bytes gameZip(const fs::path& folder, const std::string& name, const OrvaneTesting::FileMap& files) {
    OrvaneTesting::writeZip(folder / name, files);
    return OrvaneTesting::readFile(folder / name);
}

// Chooses the games the way a build receives them, as resolved packages. "lure" is handed over as
// "LURE", so a test that installs it also proves that package ids are matched without regard to
// case.
struct ScummBuild {
    explicit ScummBuild(const std::vector<std::string>& games) : image(TargetPlatform::classic) {
        image.settings.classicMachine = "A1200";
        for (const auto& id : games) {
            ResolvedPackage package;
            package.id = id == "lure" ? "LURE" : id;
            image.settings.resolvedPackages.push_back(package);
        }
    }
    StepImage image;
};

// Ends in a newline, and an added section begins with one, so the expected file is simply the old
// text followed by the new section, with a blank line between them.
const char* const scummIni = "[scummvm]\ngfx_mode=1x\n";

} // namespace

// Covers the pure helpers without an image: which edition is chosen, how the locale list is read,
// what the ini section looks like and which files count as documentation.
TEST(StepsDriversScummVM, EditionsLocalesAndSections) {
    struct Case {
        std::string game, locales;
        int64_t size;
        std::string zip;
    };
    // The first usable locale decides: " DE , EN " gives the German Lure, and the list that starts
    // with a comma gives the Spanish one. For bass the size decides, and the limit itself counts
    // as enough: 4294967296 bytes (4 GiB) gives the CD edition, one byte less the floppy one. At 8
    // GiB dreamweb still gets the same edition, and "de" changes nothing for it or fotaq. The LL
    // suffix keeps 8 << 30 from overflowing an int.
    for (const Case& c : std::vector<Case>{{"lure", " DE , EN ", 0, "lure-de-1.1.zip"},
                                           {"lure", "en", 0, "lure-1.1.zip"},
                                           {"lure", ", es ,, fr ,", 0, "lure-es-1.1.zip"},
                                           {"bass", "", 4294967296LL, "bass-cd-1.2.zip"},
                                           {"bass", "", 4294967295LL, "BASS-Floppy-1.3.zip"},
                                           {"fotaq", "de", 8LL << 30, "FOTAQ_Talkie-1.1.zip"},
                                           {"dreamweb", "de", 8LL << 30, "dreamweb-uk-1.1.zip"}}) {
        EXPECT_EQ(Step::chooseVariant(scummGame(c.game), Step::localeCodes(c.locales), c.size).zip, c.zip)
            << c.game << "/" << c.locales << "/" << c.size;
    }
    // Blanks are trimmed, letters lowered and empty entries dropped, while the order is kept,
    // since the order ranks the languages.
    EXPECT_EQ(Step::localeCodes(", de ,, EN ,"), (std::vector<std::string>{"de", "en"}));
    const auto& lure = scummGame("lure");
    EXPECT_EQ(
        Step::iniSection(lure, lure.localized.at("de")),
        "\n[lure]\nengineid=lure\ngameid=lure\ndescription=Lure of the Temptress (German)\nlanguage=de\n"
        "platform=pc\npath=SYS:Games/LureOfTheTemptress\n");
    // The newline straight after the title is the point of the search: it fails if a language in
    // brackets follows the name of an edition that is not localized.
    EXPECT_NE(Step::iniSection(lure, lure.floppy).find("description=Lure of the Temptress\n"),
              std::string::npos);
    // A file counts by its extension or, like "License", by its whole name, in any case. "txt" is
    // no documentation because it is a name without an extension, and the game data sky.dsk and
    // queen.1c must not be dropped.
    for (const auto& [name, documentation] : std::vector<std::pair<std::string, bool>>{{"README.TXT", true},
                                                                                       {"License", true},
                                                                                       {"manual.pdf", true},
                                                                                       {"protect.ion", true},
                                                                                       {"run.bat", true},
                                                                                       {"sky.dsk", false},
                                                                                       {"queen.1c", false},
                                                                                       {"txt", false}}) {
        EXPECT_EQ(Step::isDocumentationFile(name), documentation) << name;
    }
}

// An archive may wrap its files in one top folder, and that folder is then the root. Hidden files
// beside it do not count, but a second folder or an ordinary file at the top leaves the root where
// it is.
TEST(StepsDriversScummVM, ContentRoot) {
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeTree(dir / "one", {{"Game/a", {}}, {".hidden", {}}});
    OrvaneTesting::writeTree(dir / "two", {{"A/a", {}}, {"B/b", {}}});
    OrvaneTesting::writeTree(dir / "file", {{"a", {}}});
    EXPECT_EQ(Step::contentRoot(dir / "one"), dir / "one" / "Game");
    EXPECT_EQ(Step::contentRoot(dir / "two"), dir / "two");
    EXPECT_EQ(Step::contentRoot(dir / "file"), dir / "file");
    // A folder that does not exist is returned unchanged rather than causing an exception.
    EXPECT_EQ(Step::contentRoot(dir / "missing"), dir / "missing");
}

// German Lure from one top folder (read-me and licence left out), a game whose archive has two
// top folders failing its check, and scummvm.ini gaining only the section it lacks.
TEST(StepsDriversScummVM, GamesInstalledAndRegistered) {
    StepDownloads downloads;
    OrvaneTesting::TempDir zips;
    const auto& lure = scummGame("lure");
    // The German edition is served because " DE , EN " is set below. Of the seven files only the
    // four disks should arrive: the read-me and the licence are documentation, and extra/notes
    // lies in a sub-folder, which is not copied.
    downloads.serve(servedPath(lure.localized.at("de").path),
                    gameZip(zips.path(), "lure.zip",
                            {{"lure-de/disk1.vga", OrvaneTesting::bytesOfText("1")},
                             {"lure-de/disk2.vga", OrvaneTesting::bytesOfText("2")},
                             {"lure-de/DISK3.VGA", OrvaneTesting::bytesOfText("3")},
                             {"lure-de/disk4.vga", OrvaneTesting::bytesOfText("4")},
                             {"lure-de/README.TXT", OrvaneTesting::bytesOfText("read me")},
                             {"lure-de/License", OrvaneTesting::bytesOfText("licence")},
                             {"lure-de/extra/notes", OrvaneTesting::bytesOfText("sub-folder")}}));
    downloads.serve(servedPath(scummGame("bass").floppy.path),
                    gameZip(zips.path(), "bass.zip",
                            {{"sky.dnr", OrvaneTesting::bytesOfText("dnr")},
                             {"sky.dsk", OrvaneTesting::bytesOfText("dsk")}}));
    // With both a and b at the top, the archive itself stays the content root. dreamweb.r00 is not
    // directly in it, so the check for required files fails although the file exists one level
    // down.
    downloads.serve(servedPath(scummGame("dreamweb").floppy.path),
                    gameZip(zips.path(), "dreamweb.zip",
                            {{"a/dreamweb.r00", OrvaneTesting::bytesOfText("r00")},
                             {"b/x", OrvaneTesting::bytesOfText("x")}}));
    // "other" is in no catalogue entry and must be ignored without a log line.
    ScummBuild build({"lure", "bass", "dreamweb", "other"});
    build.image.settings.localesCSV = " DE , EN ";
    build.image.seedSystem();
    // The ini already has a [sky] section with a different path. It is left as it stands although
    // bass is installed to Games/BeneathASteelSky, so a user's own entry is not overwritten and no
    // second one is added.
    build.image.put("Programs/ScummVM/scummvm.ini", std::string(scummIni) + "\n[sky]\npath=SYS:Games/Old\n");
    ASSERT_TRUE(build.image.runRow("scummvm-games"));
    const auto tree = build.image.reopen();
    EXPECT_EQ(tree.at("Games/LureOfTheTemptress/DISK3.VGA"), "3");
    EXPECT_EQ(tree.count("Games/LureOfTheTemptress/README.TXT"), 0u);
    EXPECT_EQ(tree.count("Games/LureOfTheTemptress/License"), 0u);
    EXPECT_EQ(tree.count("Games/LureOfTheTemptress/extra"), 0u);
    EXPECT_EQ(tree.at("Games/BeneathASteelSky/sky.dsk"), "dsk");
    // The required files are checked before anything is copied to the image, so a game that fails
    // leaves no folder behind.
    EXPECT_EQ(tree.count("Games/DreamWeb"), 0u);
    EXPECT_EQ(tree.at("Programs/ScummVM/scummvm.ini"), std::string(scummIni) +
                                                           "\n[sky]\npath=SYS:Games/Old\n" +
                                                           Step::iniSection(lure, lure.localized.at("de")));
    // bass comes before lure here although lure was chosen first, so the order of the log is not
    // the order of choice. Registration comes last, once for lure only: bass has its section
    // already and dreamweb was not installed.
    EXPECT_EQ(
        build.image.linesStarting("==> "),
        (std::vector<std::string>{
            "==> ScummVM game: downloading BASS-Floppy-1.3.zip",
            "==> ScummVM game: 2 file(s) installed to BeneathASteelSky",
            "==> ScummVM game: lure — (German) variant", "==> ScummVM game: downloading lure-de-1.1.zip",
            "==> ScummVM game: 4 file(s) installed to LureOfTheTemptress",
            "==> ScummVM game: downloading dreamweb-uk-1.1.zip",
            "==> WARN: ScummVM game: dreamweb-uk-1.1.zip missing required file(s): dreamweb.r00",
            "==> ScummVM: registered [lure] path=SYS:Games/LureOfTheTemptress in scummvm.ini"}));
    EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
}

// No scummvm.ini: the games stay, unregistered, with a warning; an archive that is no ZIP, one
// that cannot be had and one that lacks a file the engine needs are warnings too.
TEST(StepsDriversScummVM, WarningsLeaveTheBuildGoing) {
    StepDownloads downloads;
    OrvaneTesting::TempDir zips;
    // Four games with four outcomes: bass is good, lure is no ZIP, fotaq lacks a required file,
    // and dreamweb is not served at all. No locale is set, so the floppy editions are the ones to
    // serve.
    downloads.serve(servedPath(scummGame("bass").floppy.path),
                    gameZip(zips.path(), "bass.zip",
                            {{"sky.dnr", OrvaneTesting::bytesOfText("dnr")},
                             {"sky.dsk", OrvaneTesting::bytesOfText("dsk")}}));
    downloads.serve(servedPath(scummGame("lure").floppy.path), OrvaneTesting::bytesOfText("not a zip"));
    downloads.serve(servedPath(scummGame("fotaq").floppy.path),
                    gameZip(zips.path(), "fotaq.zip", {{"queen.tbl", OrvaneTesting::bytesOfText("tbl")}}));
    ScummBuild build({"bass", "lure", "fotaq", "dreamweb"});
    build.image.seedSystem();
    ASSERT_TRUE(build.image.runRow("scummvm-games"));
    // The good game is installed although the three others fail and there is no scummvm.ini to
    // register it in.
    EXPECT_TRUE(build.image.has("Games/BeneathASteelSky/sky.dnr"));
    // The server's address is taken from downloads.url() because the warning quotes the full
    // address, which belongs to the test's own loopback server. The ini warning comes last and
    // appears once, not once per game.
    EXPECT_EQ(build.image.linesStarting("==> WARN:"),
              (std::vector<std::string>{
                  "==> WARN: ScummVM game: FOTAQ_Floppy.zip missing required file(s): queen.1",
                  "==> WARN: ScummVM game: extraction failed for lure-1.1.zip",
                  "==> WARN: ScummVM game: download failed from " +
                      downloads.url(StepDownloads::endpointPath("scummvm-files")) +
                      "/frs/extras/Dreamweb/dreamweb-uk-1.1.zip",
                  "==> WARN: ScummVM: scummvm.ini not found on image — game entries not applied"}));
    EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));

    // Emulator builds run the row too, but not with the mister profile, and only if a chosen
    // package is a game of the catalogue: "DreamWeb" matches in mixed case, while "whdload" is a
    // package but no game.
    for (const auto& [profile, game, runs] : std::vector<std::tuple<EmulatorProfile, std::string, bool>>{
             {EmulatorProfile::uae, "bass", true},
             {EmulatorProfile::amiberry, "DreamWeb", true},
             {EmulatorProfile::mister, "bass", false},
             {EmulatorProfile::uae, "whdload", false}}) {
        StepImage emulator(TargetPlatform::emulator);
        emulator.settings.emulatorProfile = profile;
        emulator.settings.resolvedPackages.push_back(ResolvedPackage{});
        emulator.settings.resolvedPackages.back().id = game;
        auto step = FullBuildSteps::makeClassicScummVMGamesStep();
        EXPECT_EQ(step->shouldRun(emulator.context()), runs) << game;
        EXPECT_EQ(step->isApplicable(emulator.context()), runs) << game;
    }
}
