/*
 * Sets up build configurations as fields of a BuildValidator and checks which findings validate()
 * returns, mostly as an exact list of titles, so a finding too many or in another place fails a
 * test. Bootable tests start from cleanBootable(), which yields no findings, and change a few
 * fields; blank-image tests fill an empty validator. The files live in a temporary folder for each
 * test, since many checks look at the disk. Some tests call the static message helpers or the
 * source-name check directly. Two tests change process-wide settings and put them back through a
 * local guard object.
 */
#include <gtest/gtest.h>

#include <QStandardPaths>

#include <sys/stat.h>

#include "Orvane/core/run/BuildValidator.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
using namespace BuildKit;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

// Keeps the order of the findings and their repeats, so a comparison with an expected list checks
// sequence and count too.
std::vector<std::string> titles(const std::vector<BuildIssue>& issues) {
    std::vector<std::string> out;
    for (const auto& issue : issues)
        out.push_back(issue.title);
    return out;
}

// Returns the first finding with that title, or nullptr. The pointer leads into the given vector,
// so it may be read only while that vector lives; a temporary one allows no more than a comparison
// with nullptr.
const BuildIssue* find(const std::vector<BuildIssue>& issues, const std::string& title) {
    for (const auto& issue : issues)
        if (issue.title == title)
            return &issue;
    return nullptr;
}

// An Assets folder with everything a bootable build looks for.
fs::path completeAssets(const TempDir& dir) {
    // These are the files whose absence shows up as findings: the System folder, the
    // ScreenMode.prefs template in it and the PFS3 archive.
    const fs::path assets = dir / "Assets";
    fs::create_directories(assets / "AmigaFiles/System/Prefs");
    OrvaneTesting::writeText(assets / "AmigaFiles/System/Prefs/ScreenMode.prefs", "x");
    fs::create_directories(assets / "AmigaFiles/LocalAmigaPackages");
    OrvaneTesting::writeText(assets / "AmigaFiles/LocalAmigaPackages/pfs3aio.lha", "x");
    return assets;
}

// A bootable OS 3.1 emulator build from an ADF folder with nothing to complain about.
BuildValidator cleanBootable(const TempDir& dir) {
    // The disk is taken by its file name, as the content is only a line of text. The ADF folder is
    // the temporary folder itself, so whatever else a test writes at its top lies in that folder
    // too.
    OrvaneTesting::writeText(dir / "Workbench3.1.adf", "stands for the Workbench disk");
    BuildValidator v;
    v.assetsRootURL = completeAssets(dir);
    // The image need not exist, but its folder has to, or the output folder would be reported as
    // missing.
    v.builtImageURL = dir / "out.hdf";
    v.adfFolderOverrideURL = dir.path();
    v.requiresInstallMediaForBuild = true;
    // Version 3.1 keeps out the findings about the 3.2.x Update disk, and the emulator keeps out
    // those about the Kickstart in a real machine. Tests of either set these fields anew.
    v.effectiveInstallMediaVersion = AmigaOSVersion::v31;
    v.targetPlatform = TargetPlatform::emulator;
    v.emulatorProfile = EmulatorProfile::uae;
    return v;
}

// A Kickstart image of `size` bytes whose header reads version `major`.40.
fs::path kickstartImage(const TempDir& dir, const std::string& name, int major, size_t size = 524288) {
    // The rest of the image stays zero. The major version goes into one byte, so it has to be
    // within 0 to 255, and size must be at least 16 for the header writes below to stay inside the
    // buffer.
    OrvaneTesting::Bytes rom(size, 0);
    const uint8_t header[] = {0x11, 0x14, 0x4E, 0xF9};
    std::copy(std::begin(header), std::end(header), rom.begin());
    rom[12] = 0;
    rom[13] = static_cast<uint8_t>(major);
    rom[15] = 40;
    OrvaneTesting::writeFile(dir / name, rom);
    return dir / name;
}

// Findings carry an identity, so a test that wants to see this very one come back has to compare
// with the stored copy and not with a second call.
BuildIssue engineRejection() {
    return BuildIssue::make(IssueSeverity::error, "This configuration can't be built", "Pick another card.");
}

} // namespace

TEST(BuildValidator, FindingOrderAndTheEngineVerdict) {
    TempDir dir;
    BuildValidator v = cleanBootable(dir);
    EXPECT_TRUE(v.validate().empty()) << testing::PrintToString(titles(v.validate()));

    // Without other errors the engine's verdict comes last, unchanged (identity included).
    v.vampireKickstartWarning = "No ROM chosen for the Vampire.";
    // The Vampire finding does not count as an error, so the verdict is still passed on and two
    // findings are expected.
    v.enginePreflightIssue = engineRejection();
    auto issues = v.validate();
    // A stop here keeps the two index accesses below from reading past the end when a finding is
    // absent.
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].title, "Vampire without Kickstart ROM");
    EXPECT_EQ(issues[1], *v.enginePreflightIssue);

    // One cause, several findings, in the order of the checks; any error drops the engine's verdict.
    v.assetsRootURL = dir / "missing-assets";
    // This one path causes two findings: nothing exists there, and its extension is not that of an
    // ISO. The ADF folder taken away below adds a third, the missing ADF source.
    v.installMediaURL = dir / "Workbench.adf";
    v.effectiveInstallMediaVersion = AmigaOSVersion::v32;
    v.adfFolderOverrideURL = std::nullopt;
    v.requiresKickstartForBuild = true;
    v.romValidationResult = OrvaneCore::ROMValidationResult::unknownHash("ab", 5);
    v.partitionLayoutIssues = {BuildIssue::make(IssueSeverity::warning, "Layout note", "x")};
    // enginePreflightIssue is still set from the step above, so its absence from the list shows
    // that the errors suppressed it.
    issues = v.validate();
    EXPECT_EQ(titles(issues),
              (std::vector<std::string>{
                  "Assets folder not accessible", "Install media not accessible", "Unknown ROM",
                  "Vampire without Kickstart ROM", "Invalid install ISO", "Missing ADF source",
                  "Missing System payload", "ScreenMode.prefs template missing",
                  "No 3.2.x Update disk — image won't boot on a 3.1 ROM", "Layout note"}));
    EXPECT_EQ(issues[0].detail,
              "Path does not exist or volume is not mounted: " + (dir / "missing-assets").string());
    EXPECT_EQ(issues[8].severity, IssueSeverity::warning) << "3.2 without Update disk only warns";
    // A set drops repeats, so it ends up smaller than the list if two findings share an id.
    std::set<Uuid> ids;
    for (const auto& issue : issues)
        ids.insert(issue.id);
    EXPECT_EQ(ids.size(), issues.size()) << "every finding has its own identity";
}

TEST(BuildValidator, BlankModeChecksOnlyWhatABlankImageNeeds) {
    // The downloaded PFS3 archive is looked for in the data folder: a test one, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    // The destructor also runs when a test leaves early, so test mode does not leak into the tests
    // that follow in the same process.
    struct Restore {
        ~Restore() { QStandardPaths::setTestModeEnabled(false); }
    } restore;
    TempDir dir;
    BuildValidator v;
    v.isBlankImageMode = true;
    v.assetsRootURL = dir.path(); // no System payload: not needed for a blank image
    // The folder in between is never created, which gives the first expected finding.
    v.builtImageURL = dir / "missing-folder" / "out.hdf";
    // The next four lines name add-on files that do not exist and a package. None of them may lead
    // to a finding, because a blank image installs no software.
    v.roadshowFullURL = dir / "nope.lha";
    v.boingBag1URL = dir / "nope.lha";
    v.selectedPackageIDs = {"ibrowse"};
    v.ibrowseKeyFileURL = dir / "nope.key";
    // No media is set on this validator, so the need alone is enough for the finding about the
    // filesystem source.
    v.blankBuildNeedsInstallMediaForFilesystemHandler = true;
    v.bootMenuLimitProblem = "17 systems";
    v.usesPFS3 = true;
    v.partitionLayoutIssues = {BuildIssue::make(IssueSeverity::info, "Layout note", "x")};
    // Absent from the expected list: the errors found here drop it, as in a bootable build.
    v.enginePreflightIssue = engineRejection();
    // The titles are the same for both platforms; only the detail of the blank-mode note changes,
    // and with PiStorm it opens with the FAT boot files.
    for (const auto platform : {TargetPlatform::pistorm, TargetPlatform::classic}) {
        v.targetPlatform = platform;
        const auto issues = v.validate();
        EXPECT_EQ(titles(issues),
                  (std::vector<std::string>{"Output folder missing", "Missing filesystem source media",
                                            "Boot menu too large", "Blank Amiga partitions mode",
                                            "PFS3 archive missing", "Layout note"}));
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // detail begins with this text.
        EXPECT_EQ(find(issues, "Blank Amiga partitions mode")
                      ->detail.rfind(platform == TargetPlatform::pistorm ? "PiStorm FAT boot files"
                                                                         : "Amiga partitions will be",
                                     0),
                  0u);
    }
}

// The downloaded PFS3 archive checked against its pin: a disk that fails to read it (or the pin) is
// an error of the check naming the file, never an exception out of it, nor the archive told as
// missing (it would be downloaded again over a copy the disk still holds).
TEST(BuildValidator, APFS3ArchiveTheDiskFailsToReadIsSaid) {
    TempDir dir;
    const fs::path archive = dir / "data" / "Orvane" / "Downloads" / "pfs3aio.lha";
    // The content is 11 bytes long, the size given in the pin below, and the digest there is taken
    // from this file. With no failed read the archive therefore matches its pin.
    OrvaneTesting::writeText(archive, "the archive");
    overrideApplicationSupportDirectory(dir / "data");
    // Starts from the current endpoints and replaces one entry, so the others stay as they were.
    StepEndpoints pinned = StepEndpoints::current();
    pinned.entries["pfs3aio"] = {"pfs3aio", "https://127.0.0.1/pfs3aio.lha", 11,
                                 OrvaneTesting::sha256HexOfFile(archive), "test"};
    StepEndpoints::override(pinned);
    // Both overrides hold for the whole process. The guard is declared after the TempDir and so is
    // destroyed before it: the overrides are gone by the time the folder object goes.
    struct Restore {
        ~Restore() {
            StepEndpoints::override(std::nullopt);
            overrideApplicationSupportDirectory(std::nullopt);
        }
    } restore;
    BuildValidator v;
    v.isBlankImageMode = true;
    v.assetsRootURL = dir.path();
    v.builtImageURL = dir / "out.hdf";
    v.usesPFS3 = true;
    // Counts the rounds in which the message named the archive itself. A failure can also hit
    // another read, so not each round is expected to add to it.
    int said = 0;
    OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        // Armed only now, right before the check, so that the failure falls into validate() and
        // not into the setup above.
        arm();
        const auto issues = v.validate();
        EXPECT_EQ(find(issues, "PFS3 archive missing"), nullptr) << "failed call " << n;
        if (const auto* fault = find(issues, "The disk failed while pfs3aio.lha was looked for")) {
            // The comparison adds 1 when the archive's path is in the detail and 0 when it is not.
            // The data folder, by contrast, must be named in every fault, as the last expectation
            // here demands.
            said += fault->detail.find(archive.string()) != std::string::npos;
            EXPECT_EQ(fault->severity, IssueSeverity::error);
            EXPECT_NE(fault->detail.find((dir / "data").string()), std::string::npos) << fault->detail;
        }
    });
    // Without this the test would pass even if no round had reached the branch above.
    EXPECT_GT(said, 0) << "no failed read of the archive itself was said";
}

TEST(BuildValidator, InstallMediaRules) {
    TempDir dir;
    // One file serves as the ISO and as both Boing Bags, since these rules ask only whether the
    // paths are there and not what the files hold.
    OrvaneTesting::writeText(dir / "OS39.ISO", "x");
    struct Case {
        AmigaOSVersion version;
        bool iso, adfFolder, bb1, bb2;
        std::vector<std::string> errors;
    };
    // For 3.9 the ISO is a must, and an ADF folder does not replace it; Boing Bag 2 asks for Boing
    // Bag 1. For 3.1 an ISO does replace the ADF folder. With an unknown version one source of
    // either kind is asked for, and the finding names no kind.
    const Case cases[] = {
        {AmigaOSVersion::v39, true, false, false, true, {"Missing Boing Bag 1"}},
        {AmigaOSVersion::v39, false, true, true, true, {"Missing AmigaOS 3.9 ISO"}},
        {AmigaOSVersion::unknown, false, false, false, false, {"No source media"}},
        {AmigaOSVersion::unknown, true, false, false, false, {}},
        {AmigaOSVersion::v31, false, false, false, false, {"Missing ADF source"}},
        {AmigaOSVersion::v31, true, false, false, false, {}},
    };
    for (const auto& c : cases) {
        BuildValidator v = cleanBootable(dir);
        v.effectiveInstallMediaVersion = c.version;
        v.installMediaURL = c.iso ? std::optional(dir / "OS39.ISO") : std::nullopt;
        v.adfFolderOverrideURL = c.adfFolder ? std::optional(dir.path()) : std::nullopt;
        v.boingBag1URL = c.bb1 ? std::optional(dir / "OS39.ISO") : std::nullopt;
        v.boingBag2URL = c.bb2 ? std::optional(dir / "OS39.ISO") : std::nullopt;
        // The version is shown as a number when a case fails, because the enum is cast for the
        // message.
        EXPECT_EQ(titles(v.validate()), c.errors) << static_cast<int>(c.version);
    }
}

TEST(BuildValidator, OS32KickstartGeneration) {
    TempDir dir;
    const fs::path v40 = kickstartImage(dir, "kick40.rom", 40);
    const fs::path v39 = kickstartImage(dir, "kick39.rom", 39);
    // One byte short of 512 KB (524288), so the header alone would read as V39 but the size rules
    // the file out.
    const fs::path wrongSize = kickstartImage(dir, "short.rom", 39, 524287);
    fs::create_directory(dir / "folder.rom");
    // Opening a FIFO for reading waits until a writer comes, so a check that opened the path
    // without looking at its type first would hang here.
    ASSERT_EQ(::mkfifo((dir / "fifo.rom").c_str(), 0600), 0);
    const fs::path sparse = dir / "sparse.rom";
    // The comma operator creates the empty file before it is resized. It then claims 4 GiB without
    // holding data, so a check that read the whole file before judging its size would use that
    // much memory.
    fs::resize_file((OrvaneTesting::writeText(sparse, ""), sparse), 4ull << 30);
    // The link has to be followed: its case expects the same findings as the V39 file it leads to.
    fs::create_symlink(v39, dir / "link.rom");

    const std::string update = "No 3.2.x Update disk — image won't boot on a 3.1 ROM";
    const std::string tooOld = "That ROM is too old for OS 3.2.x";
    const std::string note = "OS 3.2.x needs Kickstart 3.1 or newer in the machine";
    const std::string notKick = "Not a Kickstart ROM";
    struct Case {
        TargetPlatform platform;
        AmigaOSVersion version;
        std::optional<fs::path> kick;
        std::vector<std::string> found;
        // The default spares most rows a value; only the 3.2.1 row names one, since there the
        // Update disk finding is a warning.
        IssueSeverity updateSeverity = IssueSeverity::error;
    };
    // PiStorm gets no finding even with V39. The emulator gets the Update disk one alone. Classic
    // machines also have their ROM read: V40 passes, V39 is too old, and a file that gives no
    // version leads to the general note. Wrongly sized files are called no Kickstart as well,
    // while a folder or a FIFO is not.
    const Case cases[] = {
        {TargetPlatform::pistorm, AmigaOSVersion::v322, v39, {}},
        {TargetPlatform::emulator, AmigaOSVersion::v322, v39, {update}},
        {TargetPlatform::emulator, AmigaOSVersion::v321, v39, {update}, IssueSeverity::warning},
        {TargetPlatform::classic, AmigaOSVersion::v322, v40, {update}},
        {TargetPlatform::classic, AmigaOSVersion::v323, v39, {update, tooOld}},
        {TargetPlatform::classic, AmigaOSVersion::v3221, dir / "link.rom", {update, tooOld}},
        {TargetPlatform::classic, AmigaOSVersion::v322, std::nullopt, {update, note}},
        {TargetPlatform::classic, AmigaOSVersion::v322, wrongSize, {notKick, update, note}},
        {TargetPlatform::classic, AmigaOSVersion::v322, dir / "folder.rom", {update, note}},
        {TargetPlatform::classic, AmigaOSVersion::v322, dir / "fifo.rom", {update, note}},
        {TargetPlatform::classic, AmigaOSVersion::v322, sparse, {notKick, update, note}},
        {TargetPlatform::classic, AmigaOSVersion::v31, v39, {}},
    };
    for (const auto& c : cases) {
        // A new validator for each row keeps the fields set by one case out of the next.
        BuildValidator v = cleanBootable(dir);
        v.targetPlatform = c.platform;
        v.effectiveInstallMediaVersion = c.version;
        v.kickstartURL = c.kick;
        const auto issues = v.validate();
        const std::string where = c.kick ? c.kick->filename().string() : "no kickstart";
        EXPECT_EQ(titles(issues), c.found) << where;
        if (const auto* u = find(issues, update))
            EXPECT_EQ(u->severity, c.updateSeverity) << where;
        // The version in the text comes from the image header, where kickstartImage() wrote 39.
        if (const auto* old = find(issues, tooOld))
            EXPECT_EQ(old->detail.rfind("The selected Kickstart reads as V39. OS 3.2.x needs", 0), 0u);
    }
}

TEST(BuildValidator, ClassicHardwareAndA314) {
    TempDir dir;
    const std::string bad = "Invalid A314 clockport address", empty = "A314 config is empty",
                      irq = "Invalid A314 interrupt";
    struct Case {
        std::string address, interrupt;
        std::vector<std::string> errors;
    };
    // The address is hex in either case without a prefix, so "0x1" fails. The interrupt is a whole
    // number with an optional sign that fits 64 bits: 9223372036854775807 passes, the 20-digit one
    // does not. One empty field is fine, both empty is an error of its own, and two bad fields
    // give two errors, address first.
    const Case cases[] = {
        {"d80001", "", {}},
        {"D80001", "+5", {}},
        {"0x1", "", {bad}},
        {"", "", {empty}},
        {"", "-3", {}},
        {"D8", "5.0", {irq}},
        {"D8", "99999999999999999999", {irq}},
        {"D8", "9223372036854775807", {}},
        {"zz", "x", {bad, irq}},
    };
    for (const auto& c : cases) {
        BuildValidator v = cleanBootable(dir);
        v.targetPlatform = TargetPlatform::classic;
        v.classicNetworkCard = ClassicNetworkCard::a314;
        // Roadshow is chosen so that the missing network stack does not add a finding to the ones
        // about the two fields.
        v.networkStack = NetworkStack::roadshowDemo;
        v.a314ConfigOverrideEnabled = true;
        v.a314ClockportAddressOverride = c.address;
        v.a314InterruptOverride = c.interrupt;
        EXPECT_EQ(titles(v.validate()), c.errors) << c.address << " / " << c.interrupt;
    }

    // Roadshow is needed whether or not the override is on; the P-Vision on an A500 gets both
    // errors and the MMU note, and never the generic Picasso96 warning.
    BuildValidator v = cleanBootable(dir);
    // This validator leaves the network stack and the A314 override as they are by default, which
    // brings out the Roadshow error without the override.
    v.targetPlatform = TargetPlatform::classic;
    v.classicMachine = ClassicMachine::a500;
    v.classicNetworkCard = ClassicNetworkCard::a314;
    v.classicRTGCard = ClassicRTGCard::pVision;
    v.selectedModeUsesRTG = true;
    // Dropped once more because of the errors, so it must not follow the four expected titles.
    v.enginePreflightIssue = engineRejection();
    const auto issues = v.validate();
    EXPECT_EQ(titles(issues),
              (std::vector<std::string>{"Unsupported RTG card for machine", "A314 requires Roadshow",
                                        "P-Vision requires commercial Picasso96",
                                        "P-Vision without MMU accelerator"}));
    EXPECT_EQ(issues[0].detail, "P-Vision is only available on compatible machines.");
}

TEST(BuildValidator, Picasso96SourcesAndOptionalSoftware) {
    TempDir dir;
    BuildValidator v = cleanBootable(dir);
    v.selectedModeUsesRTG = true;
    // Along with the Aminet package and the iComp archive below, this makes three sources of
    // Picasso96 at once.
    v.effectiveSelectedPackages = {"Picasso96-Assets", "scummvm"};
    v.effectiveSelectedAminetPackages = {"picasso96"};
    v.p96IcompArchiveURL = dir / "missing-icomp.lha";
    // No Kickstart images are set up for the games, which gives the WHDLoad finding. The folder
    // itself exists, so nothing is said about that.
    v.whdGamesFolderURL = dir.path();
    const auto issues = v.validate();
    // The absent iComp archive is reported twice, once by the early path checks and once at the
    // end among the Picasso96 sources. The two findings with equal titles differ in their details,
    // checked below.
    EXPECT_EQ(titles(issues),
              (std::vector<std::string>{"P96 iComp archive not accessible",
                                        "WHDLoad games without Kickstart images", "ScummVM needs RTG",
                                        "Multiple P96 sources selected", "Multiple P96 sources selected",
                                        "iComp P96 archive not found"}));
    EXPECT_EQ(issues[3].detail.rfind("Both Assets Picasso96", 0), 0u);
    EXPECT_EQ(issues[4].detail.rfind("Both Aminet Picasso96", 0), 0u);

    // RTG without a single source of Picasso96 gives just the one finding about the absent
    // package.
    BuildValidator none = cleanBootable(dir);
    none.selectedModeUsesRTG = true;
    EXPECT_EQ(titles(none.validate()), std::vector<std::string>{"P96 package missing for RTG mode"});
}

// What the package list cannot install: the LhA every build with packages needs stops the build,
// packages without rows are named with what the user can do.
TEST(BuildValidator, PackagesThePackageListCannotInstall) {
    TempDir dir;
    BuildValidator v = cleanBootable(dir);
    // Has no need to exist: the folder is quoted in both messages to tell the user where a list of
    // their own goes.
    v.packageListFolder = "/home/amy/.local/share/Orvane/InputFiles";
    v.packageRowCoverage.packagesWithoutRows = {"SysInfo", "NoClick"};
    v.packageRowCoverage.lhaWithoutRow = true;
    // The list counts as found, so the messages speak of rows it lacks and not of the list being
    // absent.
    v.packageRowCoverage.listFound = true;
    const auto issues = v.validate();
    // The number in the title is the count of packages without rows. LhA is not part of it, since
    // it has an error of its own.
    ASSERT_EQ(titles(issues), (std::vector<std::string>{"LhA cannot be installed",
                                                        "Packages that will not be installed (2)"}));
    EXPECT_EQ(issues[0].severity, IssueSeverity::error);
    EXPECT_EQ(issues[0].detail,
              "Every bootable system gets C:lha, and no row of ListofPackagestoInstall.CSV installs "
              "lha_68k.lha: put your own ListofPackagestoInstall.CSV with a row for it into "
              "/home/amy/.local/share/Orvane/InputFiles (it is read before the one Orvane ships).");
    EXPECT_EQ(issues[1].severity, IssueSeverity::warning);
    // Each package gets its own reason, joined by "; ", and the advice follows once for all of
    // them.
    EXPECT_EQ(
        issues[1].detail,
        "SysInfo — no row of ListofPackagestoInstall.CSV installs any of its files; NoClick — no row of "
        "ListofPackagestoInstall.CSV installs any of its files. Deselect them, or put your own "
        "ListofPackagestoInstall.CSV with rows for them into /home/amy/.local/share/Orvane/InputFiles (it "
        "is read before the one Orvane ships).");
}

TEST(BuildValidator, KickstartFileAndBlankPartitionMessages) {
    TempDir dir;
    OrvaneTesting::writeText(dir / "kick.ROM", "x");
    // The output path is another name for the ROM file, so comparing the two paths as text would
    // not show that writing the image overwrites the ROM.
    fs::create_symlink(dir / "kick.ROM", dir / "out.img");
    // The size is handed in, so no large file is needed: 32 * 1024 * 1024 = 33554432 is still
    // accepted and one byte more is not. The extension counts in either case. In the last two rows
    // "x", "sub" and a.rom do not exist, so the ".." parts have to be resolved without help from
    // the disk.
    const std::pair<std::tuple<fs::path, fs::path, int64_t>, std::optional<std::string>> cases[] = {
        {{dir / "kick.ROM", dir / "new.img", 33'554'432}, std::nullopt},
        {{dir / "kick.ROM", dir / "new.img", 33'554'433}, "Selected Kickstart file is too large (32 MB)."},
        {{dir / "kick.bin", dir / "new.img", 0}, std::nullopt},
        {{dir / "kick.a500", dir / "new.img", 0},
         "Kickstart file must be a .rom or .bin (you selected: .a500)."},
        {{dir / "kick", dir / "new.img", 0},
         "Kickstart file must be a .rom or .bin (you selected: .(none))."},
        {{dir / "kick.ROM", dir / "out.img", 1}, "Kickstart ROM and output image are the same file."},
        {{dir / "x" / ".." / "kick.ROM", dir / "kick.ROM", 1},
         "Kickstart ROM and output image are the same file."},
        {{dir / "a.rom", dir / "sub" / ".." / "a.rom", 1},
         "Kickstart ROM and output image are the same file."},
    };
    for (const auto& [args, message] : cases) {
        const auto& [kick, out, size] = args;
        EXPECT_EQ(BuildValidator::kickstartFileIssues(kick, out, size), message) << kick << " " << out;
    }
    // Each input the blank build lacks is named, all at once, and none it has.
    using Lacks = BuildValidator::BlankBuildLacks;
    // The third flag stands for the media and the fourth for the Kickstart ROM, but the sentence
    // names the ROM first. Two items are joined by "and"; of four, the first ones are parted by
    // commas and only the last follows "and".
    const std::pair<Lacks, std::string> blankCases[] = {
        {{false, false, false, true}, "This blank-partition build still needs a Kickstart ROM."},
        {{false, false, true, true},
         "This blank-partition build still needs a Kickstart ROM and AmigaOS media for FastFileSystem (or "
         "PFS3 as the selected filesystem)."},
        {{true, true, false, false},
         "This blank-partition build still needs an output image and an Assets folder."},
        {{true, true, true, true},
         "This blank-partition build still needs an output image, an Assets folder, a Kickstart ROM and "
         "AmigaOS media for FastFileSystem (or PFS3 as the selected filesystem)."},
    };
    for (const auto& [lacks, message] : blankCases)
        EXPECT_EQ(BuildValidator::blankPartitionIssues(lacks), message);
}

// What a build would otherwise meet only after writing the image: each an error of its own.
TEST(BuildValidator, FaultsTheInputsShowAreErrorsBeforeTheBuild) {
    TempDir dir;
    const std::string noSystem = "No AmigaOS disks in the ADF folder", notKick = "Not a Kickstart ROM",
                      unknownROM = "Unknown ROM";
    // Each folder below holds one situation. The temporary folder itself gets a Workbench disk
    // from cleanBootable(), so the cases point at subfolders, where that disk must not count.
    fs::create_directories(dir / "empty");
    OrvaneTesting::writeText(dir / "games" / "Turrican.adf", "a game");
    OrvaneTesting::writeText(dir / "named" / "WORKBENCH3.2.ADF", "by its name");
    OrvaneTesting::writeText(dir / "worded" / "AmigaOS-Workbench3.2.adf", "by its role");
    OrvaneTesting::writeText(dir / "recognised" / "disk1.adf", "by its digest");
    // The text is 41 bytes long, the size that its ROM result in the table repeats.
    OrvaneTesting::writeText(dir / "text.rom", "This is a text file, not a Kickstart ROM.");
    // Has the size of a 512 KB Kickstart but unknown content, which is why it gets the milder
    // "Unknown ROM".
    OrvaneTesting::writeFile(dir / "kick.rom", OrvaneTesting::pseudoRandomBytes(524288, 32));
    // The 11 bytes in front make the file 524299 bytes long, which is no plain ROM size. The check
    // has to know the mark, or it would reject the file.
    OrvaneTesting::writeText(dir / "encrypted.rom", "AMIROMTYPE1" + std::string(524288, 'E'));
    // A scan result as it looks for a disk known by its checksum. It lets disk1.adf pass, whose
    // name says nothing about its role.
    const OrvaneCore::ADFInfo workbench{"Workbench",
                                        "Workbench",
                                        ADFCategory::required,
                                        OrvaneCore::ADFStatus::verified,
                                        OrvaneCore::ADFMatchSource::checksum,
                                        "0123"};
    using Result = OrvaneCore::ROMValidationResult;
    struct Case {
        std::string what;
        fs::path folder;
        std::vector<OrvaneCore::ADFInfo> scanned;
        std::optional<fs::path> rom;
        std::optional<Result> checked;
        std::vector<std::string> found;
    };
    // A text file is turned down from the file alone, even while no ROM result is there yet. A
    // result that the ROM is known good wins over that look at the file, so the last row has no
    // findings with the same text.rom.
    const Case cases[] = {
        {"an empty folder", dir / "empty", {}, std::nullopt, std::nullopt, {noSystem}},
        {"a folder of games", dir / "games", {}, std::nullopt, std::nullopt, {noSystem}},
        {"a Workbench disk by name", dir / "named", {}, std::nullopt, std::nullopt, {}},
        // The plan takes it for the Workbench disk, so the check before the build does too.
        {"a Workbench disk by a word of its name", dir / "worded", {}, std::nullopt, std::nullopt, {}},
        {"a Workbench disk by digest", dir / "recognised", {workbench}, std::nullopt, std::nullopt, {}},
        {"a text file as ROM", dir / "named", {}, dir / "text.rom", Result::unknownHash("ab", 41), {notKick}},
        {"before the ROM check ends", dir / "named", {}, dir / "text.rom", std::nullopt, {notKick}},
        {"a ROM image of its size",
         dir / "named",
         {},
         dir / "kick.rom",
         Result::unknownHash("ab", 524288),
         {unknownROM}},
        {"an encrypted ROM file", dir / "named", {}, dir / "encrypted.rom", std::nullopt, {}},
        {"a ROM the table knows", dir / "named", {}, dir / "text.rom", Result::knownGood({}), {}},
    };
    for (const auto& c : cases) {
        BuildValidator v = cleanBootable(dir);
        v.adfFolderOverrideURL = c.folder;
        v.adfInfoList = c.scanned;
        // Ties the need for a Kickstart to the presence of a ROM, so the cases about disks get no
        // ROM findings.
        v.requiresKickstartForBuild = c.rom.has_value();
        v.kickstartURL = c.rom;
        v.romValidationResult = c.checked;
        const auto issues = v.validate();
        EXPECT_EQ(titles(issues), c.found) << c.what;
        // An unknown ROM may still work and only warns; the other findings in this table have to
        // stop the build.
        for (const auto& issue : issues)
            EXPECT_EQ(issue.severity,
                      issue.title == unknownROM ? IssueSeverity::warning : IssueSeverity::error)
                << c.what;
    }
    // An install CD is media enough whatever the folder holds.
    BuildValidator withCD = cleanBootable(dir);
    OrvaneTesting::writeText(dir / "OS32.iso", "x");
    withCD.installMediaURL = dir / "OS32.iso";
    // The folder of games alone is an error in the table above, so an empty result here is due to
    // the CD.
    withCD.adfFolderOverrideURL = dir / "games";
    EXPECT_TRUE(withCD.validate().empty()) << testing::PrintToString(titles(withCD.validate()));

    // Names counted as the volume stores them (Latin-1), the first few shown in order.
    const fs::path source = dir / "source";
    // 30 letters and ".txt" make 34 characters, over the limit of 30 set below.
    OrvaneTesting::writeText(source / (std::string(30, 'a') + ".txt"), "34");
    // 30 characters, three of them accented, so UTF-8 needs 33 bytes. A count of bytes would
    // wrongly report this name.
    OrvaneTesting::writeText(source / "\xC3\xA9t\xC3\xA9 \xC3\xA0 la plage, trente sig.txt", "30 in Latin-1");
    // One character over the limit. Only the name itself is measured, without "Drawer/", though
    // the message shows the path below the source folder.
    OrvaneTesting::writeText(source / "Drawer" / (std::string(31, 'b')), "31");
    OrvaneTesting::writeText(source / ".git" / (std::string(40, 'c')), "hidden, not copied");
    BuildValidator blank;
    blank.isBlankImageMode = true;
    blank.assetsRootURL = dir.path();
    blank.builtImageURL = dir / "out.hdf";
    blank.sourceFolders = {{"DH1", source, 30}};
    const auto issues = blank.validate();
    const auto* tooLong = find(issues, "Names too long for DH1");
    // A stop here keeps the accesses below from going through a null pointer.
    ASSERT_NE(tooLong, nullptr) << testing::PrintToString(titles(issues));
    EXPECT_EQ(tooLong->severity, IssueSeverity::error);
    EXPECT_EQ(tooLong->detail,
              "DH1 keeps names of up to 30 characters, and “source” holds longer ones: Drawer/" +
                  std::string(31, 'b') + ", " + std::string(30, 'a') +
                  ".txt. Shorten them, or choose PFS3 for DH1.");
    // With a limit of 40 the 34 characters of the longest visible name fit. The path goes down
    // into Drawer and back up, so it means the same source folder.
    blank.sourceFolders = {{"DH1", source / "Drawer" / "..", 40}};
    EXPECT_EQ(find(blank.validate(), "Names too long for DH1"), nullptr);
}

// The names below a source folder are judged as the copy names them: a name it gives "_" and a
// number to stands apart from the one the folder has, and only names it keeps as they are can be
// one name on the partition.
TEST(BuildValidator, SourceNamesAreJudgedAsTheCopyNamesThem) {
    // The star and the cup lie outside Latin-1, so the copy puts "_" in their place; the arrow is
    // what the message writes between the old and the new name.
    const std::string star = "\xE2\x98\x85", cup = "\xE2\x98\x95", arrow = " \u2192 ";
    const std::string renamed = "Names renamed for DH1", oneName = "Names that are one name on DH1",
                      tooLong = "Names too long for DH1";
    struct Case {
        std::string what;
        std::vector<std::string> files;
        bool international;
        std::vector<std::string> titles;
        // The names the renamed finding lists, when there is one.
        std::string renames = {};
    };
    // With one more character this is exactly 30 long and fits. The star's name would become that
    // same name, which is taken, so it gets a number: 29 + 3 characters for "__2" make 32, over
    // the limit.
    const std::string n29(29, 'n');
    // A new name that is taken, also in other case, gets a number before its extension: "Caf_.txt"
    // becomes "Caf__2.txt". Names kept as they are clash when they differ only in case. Accented
    // letters are folded for this only on an international partition, so é and É clash there and
    // stay apart elsewhere.
    const Case cases[] = {
        {"a new name the folder holds",
         {"Caf" + star + ".txt", "Caf_.txt"},
         true,
         {renamed},
         "Caf" + star + ".txt" + arrow + "Caf__2.txt"},
        {"two names that get one new name",
         {"Docs/a" + star, "Docs/a" + cup},
         false,
         {renamed},
         "Docs/a" + star + arrow + "a_, Docs/a" + cup + arrow + "a__2"},
        {"a new name that is a name of the folder in other case",
         {"Caf" + star + ".txt", "CAF_.TXT"},
         false,
         {renamed},
         "Caf" + star + ".txt" + arrow + "Caf__2.txt"},
        {"names kept that differ in case", {"Docs/ReadMe", "Docs/README"}, false, {oneName}},
        {"accented names on a partition that folds them", {"caf\xC3\xA9", "CAF\xC3\x89"}, true, {oneName}},
        {"accented names on one that does not", {"caf\xC3\xA9", "CAF\xC3\x89"}, false, {}},
        {"a number that takes a name past the limit",
         {n29 + star, n29 + "_"},
         true,
         {tooLong, renamed},
         n29 + star + arrow + n29 + "__2"},
    };
    for (const auto& c : cases) {
        // A folder for each case, so the files of one do not clash with those of the next. Names
        // that differ only in case need a host file system that tells them apart.
        TempDir dir;
        const fs::path source = dir / "Source";
        fs::create_directories(source);
        for (const auto& file : c.files)
            OrvaneTesting::writeText(source / file, file);
        // The limit of 30 matters to the last case alone; the names in the others stay well below
        // it.
        BuildPreflightChecks::SourceFolder folder{"DH1", source, 30};
        folder.international = c.international;
        const auto issues = BuildPreflightChecks::sourceFolderNames(folder);
        EXPECT_EQ(titles(issues), c.titles) << c.what;
        // An empty renames means that the table makes no claim about the text, so the detail is
        // compared only when one is given.
        if (const auto* issue = find(issues, renamed); issue && !c.renames.empty())
            EXPECT_EQ(issue->detail,
                      "“Source” holds names with characters AmigaDOS names cannot hold; they are copied into "
                      "DH1 with “_” in their place (“?” would be a wildcard there): " +
                          c.renames + ".")
                << c.what;
        // The name is listed as the folder has it, with the star, so the user can find the file.
        // The full stop right behind it shows that the 30-character neighbour is not listed.
        if (const auto* issue = find(issues, tooLong))
            EXPECT_NE(issue->detail.find("longer ones: " + n29 + star + "."), std::string::npos)
                << c.what << ": " << issue->detail;
    }
}
