// What a user can get wrong in the inputs of a build is refused before anything is written: run as
// the program from a terminal, by an unprivileged user of this machine (so that a file it may not
// read is one), with stand-in AmigaOS 3.2 disks and offline. Each refusal names the file or the
// setting at fault and leaves no image, working file or stage folder behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/HeadlessOrvane.hpp"
#include "Orvane/tests/support/SmallBootableBuild.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/PackageCache.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "testing/FailingFolder.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/SmallFolder.hpp"
#include "testing/StandInArchives.hpp"

using namespace Orvane;
using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;
namespace fs = std::filesystem;

namespace {

// The unprivileged user the builds run as.
constexpr const char* preflightUser = "65534";

const fs::path preflightBlankProfile = fs::path(ORVANE_PROFILES_DIR) / "blank-emulator.json";

// One build's inputs, which each case changes before the run.
struct PreflightInputs {
    // Declared first because dir, adfs, output and configuration below are initialised in
    // declaration order, and dir is read from it. Destruction runs the other way round, so
    // smallOutput and smallTemporary, which lie inside dir, are released while this user's folder
    // still stands.
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    const fs::path adfs = dir / "adf";
    const fs::path output = dir / "out";
    BuildConfiguration configuration = AppCoreTestSupport::smallBootableUae();
    // The profile as written, for a case that writes what no configuration holds.
    std::function<void(nlohmann::json&)> editProfile;
    // The shipped blank profile instead of the configuration.
    bool blank = false;
    // Joined to the output folder for --output. A case that expects an image gives a name of its
    // own or keeps this one; its stem also names the configurations expected beside the image.
    std::string outputName = "never.hdf";
    std::vector<std::string> options;
    // Done after the inputs are handed to the other user: what another user leaves.
    std::function<void()> asRoot;
    // A temporary folder on a small disk of its own.
    std::unique_ptr<OrvaneTesting::SmallFolder> smallTemporary;
    // The output folder on a small disk of its own.
    std::unique_ptr<OrvaneTesting::SmallFolder> smallOutput;

    // Leaves a complete set of inputs, so each case needs to spoil only what it is about. A
    // refusal can then be put down to that one change, not to something that was missing from the
    // start.
    PreflightInputs() {
        OrvaneTesting::writeStandInSet(adfs, StandInBuildInputs::installMedia());
        fs::create_directories(output);
        // Held in the defaults until preflightBuild synchronizes them, so a test may still change
        // the value after construction, as the download test below does.
        user.defaults->setBool("emu68.offlinePackageMode", true);
        // What an earlier online build left in the download cache: LhA and the small tools every
        // system's scripts call.
        OrvaneTesting::writeCachedBuildTools(EngineDownloadCache::directory());
    }

    // Written at the start of the run, not in the constructor, so that everything a case changed
    // in configuration, blank or editProfile is in it. With blank set, configuration is ignored,
    // and such a case can change its profile through editProfile alone.
    fs::path profile() {
        nlohmann::json document;
        if (blank) {
            document = nlohmann::json::parse(AppCoreTestSupport::readText(preflightBlankProfile));
        } else {
            // Goes through the encoder and back to JSON, so the keys have the spelling the program
            // itself writes and an edit can rename or drop one of them.
            document = nlohmann::json::parse(BuildProfileFile("preflight", configuration, {}).encoded());
        }
        // The edit comes last and works on bare JSON: misspelled or unknown keys could not survive
        // a passage through BuildConfiguration.
        if (editProfile)
            editProfile(document);
        const fs::path file = dir / "profile.json";
        OrvaneTesting::writeText(file, document.dump(2));
        return file;
    }
};

// The status stays -1 until a run fills it in, which matches none of the exit codes the tests
// expect (0, 2 and 3).
struct PreflightRun {
    int status = -1;
    std::string out, err;
};

// `Orvane --build-profile` as the other user, whose home, inputs and temporary folder are `dir`.
PreflightRun preflightBuild(PreflightInputs& in) {
    // Has to precede the chown below, so that the profile too belongs to the user who reads it.
    const fs::path profile = in.profile();
    // The build is another process and sees only settings that have been stored, so they are
    // written out before it starts.
    EXPECT_TRUE(in.user.defaults->synchronize());
    // Changes the owner and leaves the mode bits alone. A file a case set to no permissions stays
    // closed even to its new owner, because that user is unprivileged; root would read it
    // regardless, and the permission cases would prove nothing.
    OrvaneTesting::runTool({"chown", "-R", std::string(preflightUser) + ":" + preflightUser, in.dir.string()},
                           "coreutils", 60);
    // Must follow the chown, which would otherwise hand these files to the build's user as well.
    // What is made here keeps root as its owner.
    if (in.asRoot)
        in.asRoot();
    // Both user and group are switched, and --clear-groups drops root's supplementary groups,
    // through which the build might still reach files its user has no right to.
    std::vector<std::string> argv{"setpriv", std::string("--reuid=") + preflightUser,
                                  std::string("--regid=") + preflightUser, "--clear-groups"};
    // The output is always inside in.output, the folder whose names are compared after the run.
    const auto headless = OrvaneCoreTesting::headlessOrvane(
        {"--build-profile", profile.string(), "--output", (in.output / in.outputName).string()});
    argv.insert(argv.end(), headless.begin(), headless.end());
    if (!in.blank)
        argv.insert(argv.end(), {"--adf-dir", in.adfs.string()});
    // Case options come after the standard ones. AnAdfFolderThatCannotBeListedIsSaidSo relies on
    // this: it passes a second --adf-dir and expects that folder to be the one read.
    argv.insert(argv.end(), in.options.begin(), in.options.end());
    // A refusal takes seconds; a build that is not refused takes minutes beside seven others.
    const auto result = OrvaneTesting::runTool(argv, "util-linux", 1200);
    return {result.exitCode, result.out, result.err};
}

// Looks at the folder's direct entries only, names beginning with a dot included, so a leftover
// such as .x.hdf.build-lock shows up. A folder that does not exist gives an empty set instead of
// an exception, which lets a temporary folder be compared before anything has made it.
std::set<std::string> preflightNamesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    // Both the constructor and increment take the error code, so neither throws; an error ends the
    // loop with the names gathered so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// How often `text` holds `part`.
size_t preflightCount(const std::string& text, const std::string& part) {
    // The search goes on after the end of each match, so matches do not overlap: "aa" is counted
    // twice in "aaaa". The part must not be empty, as the position would then stand still and the
    // loop would not end.
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A Kickstart image whose header reads as version `major`.`minor`, and is no copy of a real one.
void preflightKickstart(const fs::path& file, int major, int minor) {
    // Below major version 36 the image is 256 KB, from 36 on 512 KB. The major version is also the
    // seed, so the same version gives the same bytes on each run.
    auto bytes = OrvaneTesting::pseudoRandomBytes(major < 36 ? 262144 : 524288, uint32_t(major));
    // The second byte goes with the size chosen above: 0x11 for the 256 KB image, 0x14 for the 512
    // KB one. These four bytes overwrite the start of the random data, so they have to be copied
    // after it is made.
    const uint8_t header[] = {0x11, uint8_t(major < 36 ? 0x11 : 0x14), 0x4E, 0xF9};
    std::copy(std::begin(header), std::end(header), bytes.begin());
    // Major and minor are two 16-bit numbers, high byte first, at offsets 12 and 14. Version 47.96
    // is stored as 00 2F 00 60, and 34.5 as 00 22 00 05.
    bytes[12] = uint8_t(major >> 8), bytes[13] = uint8_t(major);
    bytes[14] = uint8_t(minor >> 8), bytes[15] = uint8_t(minor);
    OrvaneTesting::writeFile(file, bytes);
}

} // namespace

// Runs a table of cases, each on fresh inputs. Status 2 stands for a refusal, 0 for a build, and 3
// for a build that left out a disk of the ADF folder. Beyond the status, a case is judged by what
// the program printed and by the names found in the output and temporary folders before and after.
TEST(CliPreflightPeer, InputsTheBuildCannotUseAreRefusedBeforeTheImage) {
    // Handing files over with chown and switching user with setpriv both need root. The assertion
    // ends the test here, before a case could fail for that reason and look like a wrong refusal.
    ASSERT_EQ(::geteuid(), 0u) << "the cases need a second user of this machine";
    // An aggregate filled by position. A case that only refuses can stop after its findings; one
    // that lists absent texts has to spell out builds first, even when it is false.
    struct Case {
        std::string what;
        std::function<void(PreflightInputs&)> prepare;
        int status;
        std::vector<std::string> findings;
        // The case builds: its image is the one file it leaves, at the output given.
        bool builds = false;
        // What it must not say.
        std::vector<std::string> absent = {};
    };
    const Case cases[] = {
        {"an install disk cut short",
         [](PreflightInputs& in) { fs::resize_file(in.adfs / "Workbench3.2.adf", 400000); },
         2,
         {"[error] Install disk cannot be read: Workbench3.2.adf: "}},
        {"an install disk of random bytes",
         [](PreflightInputs& in) {
             // 901120 bytes is the full size of a double-density Amiga floppy (80 tracks, 2 sides,
             // 11 sectors of 512 bytes). The size is therefore right and only the content is
             // wrong, unlike the shortened disk of the case before.
             OrvaneTesting::writeFile(in.adfs / "Workbench3.2.adf",
                                      OrvaneTesting::pseudoRandomBytes(901120, 7));
         },
         2,
         {"[error] Install disk cannot be read: Workbench3.2.adf: "}},
        {"an install disk this user may not read",
         [](PreflightInputs& in) { fs::permissions(in.adfs / "Workbench3.2.adf", fs::perms::none); },
         2,
         {"[error] Install disk cannot be read: Workbench3.2.adf: ", "cannot be read: Permission denied."}},
        {"the Workbench disk missing from the set",
         [](PreflightInputs& in) { fs::remove(in.adfs / "Workbench3.2.adf"); },
         2,
         {"[error] No Workbench disk: “adf” holds no Workbench3.2.adf"}},
        {"only a Workbench disk of another release",
         [](PreflightInputs& in) {
             // The whole set goes, so the folder holds a single disk of release 3.1. That has to
             // give two findings: the error that the 3.2 disk is missing, and the warning that
             // explains why the disk that is there does not count.
             fs::remove_all(in.adfs);
             OrvaneTesting::makeAdf(in.adfs / "Workbench3.1.adf", "Workbench3.1",
                                    {{"C/Dir", OrvaneTesting::bytesOfText("dir of 3.1")}});
         },
         2,
         {"[error] No Workbench disk: “adf” holds no Workbench3.2.adf",
          "[warning] ADFs left out (1): The ADF folder holds disks that are no install disks of AmigaOS 3.2; "
          "they are not unpacked, so none of their files replaces one of the system: Workbench3.1.adf "
          "(another release (3.1) than the one being built (3.2))."}},
        {"a transfer folder with a file and a folder this user may not read",
         [](PreflightInputs& in) {
             // Two entries are expected although three files are written. Closed/ cannot be
             // entered, so it is named once as a folder and the file Inside it does not appear;
             // Secret.txt is the second, and ReadMe is readable.
             const fs::path transfer = in.dir / "transfer";
             OrvaneTesting::writeText(transfer / "ReadMe", "fine");
             OrvaneTesting::writeText(transfer / "Secret.txt", "closed");
             OrvaneTesting::writeText(transfer / "Closed" / "Inside", "closed");
             fs::permissions(transfer / "Secret.txt", fs::perms::none);
             fs::permissions(transfer / "Closed", fs::perms::none);
             in.configuration.transfer.transferFolderURL = transfer;
             in.configuration.transfer.transferTargetPartitionName = "DH1";
         },
         2,
         {"[error] Files this user cannot read (2): The transfer folder “transfer” holds files or folders "
          "that this user may not read, so the build could not copy them: Closed/, Secret.txt."}},
        {"a blank build's source folder with a file this user may not read",
         [](PreflightInputs& in) {
             // The unreadable file lies one folder down, so the finding has to give its path
             // within the source, Docs/Closed, and a count of 1 that leaves Fine out.
             const fs::path source = in.dir / "Source";
             OrvaneTesting::writeText(source / "Fine", "fine");
             OrvaneTesting::writeText(source / "Docs" / "Closed", "closed");
             fs::permissions(source / "Docs" / "Closed", fs::perms::none);
             in.blank = true;
             // The path is captured by value because this function is called later, from
             // profile(), when the local variable has already gone out of scope.
             in.editProfile = [source](nlohmann::json& p) {
                 p["configuration"]["partitions"]["amigaPartitions"][0]["sourceDirectoryPath"] =
                     source.string();
             };
         },
         2,
         {"[error] Files this user cannot read (1): The source folder of DH0 “Source”", ": Docs/Closed."}},
        {"a game archive that unpacks to more than the temporary folder's free space",
         [](PreflightInputs& in) {
             // The disk holds 2 MB and the game unpacks to 4 MB. The archive itself is written to
             // games, outside the small disk, so what cannot fit there is the unpacked copy.
             in.smallTemporary = std::make_unique<OrvaneTesting::SmallFolder>(in.dir / "small-tmp", 2 << 20);
             ::setenv("TMPDIR", in.smallTemporary->path().c_str(), 1);
             DiskKit::LHAWriter game;
             game.addFile("Game/data.bin", OrvaneTesting::pseudoRandomBytes(4 << 20, 9));
             OrvaneTesting::writeFile(in.dir / "games" / "Game.lha", game.finish());
             in.configuration.transfer.whdGamesFolderURL = in.dir / "games";
         },
         2,
         {"[error] Not enough room in the temporary folder: The build needs ",
          "(the temporary folder, TMPDIR) for the files it unpacks and stages there on their way to the "
          "image"}},
        {"a transfer folder larger than the temporary folder's free space, which it never passes through",
         [](PreflightInputs& in) {
             // The same sizes as in the case above, 4 MB against 2 MB, but as plain files in a
             // transfer folder. They are copied without being unpacked, so the text about the
             // temporary folder must be absent.
             in.smallTemporary = std::make_unique<OrvaneTesting::SmallFolder>(in.dir / "small-tmp", 2 << 20);
             ::setenv("TMPDIR", in.smallTemporary->path().c_str(), 1);
             OrvaneTesting::writeFile(in.dir / "transfer" / "data.bin",
                                      OrvaneTesting::pseudoRandomBytes(4 << 20, 9));
             in.configuration.transfer.transferFolderURL = in.dir / "transfer";
             in.configuration.transfer.transferTargetPartitionName = "DH1";
             // Refused for its output alone, so the build never starts.
             in.outputName = "notes.txt";
             // The file exists before outputBefore is taken, so it belongs to the names that must
             // still be there after the refusal.
             OrvaneTesting::writeText(in.output / in.outputName, "0123456789");
         },
         2,
         {"[error] Output is not a disk image: "},
         false,
         {"Not enough room in the temporary folder"}},
        {"a transfer folder of small files whose data fits the output's disk and whose image does not",
         [](PreflightInputs& in) {
             // 2 KB of data on a 4 MB disk; on the image each file is a header and a data block of
             // 2 KB, more than 8 MB in all.
             for (int folder = 0; folder < 40; ++folder)
                 for (int i = 0; i < 50; ++i)
                     OrvaneTesting::writeText(in.dir / "transfer" / ("Drawer" + std::to_string(folder)) /
                                                  ("f" + std::to_string(i)),
                                              "x");
             // Worked out, the loops make 40 × 50 = 2000 files of one byte. With two blocks of
             // 2048 bytes each they take 8,192,000 bytes on the image, before any drawer is
             // counted, while the output's disk has 4,194,304. Judging by file sizes alone, 2000
             // bytes would seem to fit.
             in.configuration.transfer.transferFolderURL = in.dir / "transfer";
             in.configuration.transfer.transferTargetPartitionName = "DH1";
             // Set up over the existing output folder and before outputBefore is read, so whatever
             // the small disk holds of its own is part of both listings.
             in.smallOutput = std::make_unique<OrvaneTesting::SmallFolder>(in.output, 4 << 20);
         },
         2,
         {"[error] Not enough room for the image: The build needs "}},
        {"a game archive of a few kilobytes that unpacks to more than the output's disk holds",
         [](PreflightInputs& in) {
             // The zeros make up 6 MB and pack to almost nothing; the 2000 random bytes of the
             // slave hardly shrink, but are few.
             DiskKit::LHAWriter game;
             game.addFile("Game/data.bin", DiskKit::Bytes(6 << 20, 0));
             game.addFile("Game/Game.slave", OrvaneTesting::pseudoRandomBytes(2000, 3));
             OrvaneTesting::writeFile(in.dir / "games" / "Game.lha", game.finish());
             // Guards the premise of the case: an archive below 1 MB would fit the 4 MB disk with
             // ease, so the refusal has to come from the 6 MB it unpacks to.
             ASSERT_LT(fs::file_size(in.dir / "games" / "Game.lha"), 1u << 20);
             in.configuration.transfer.whdGamesFolderURL = in.dir / "games";
             in.smallOutput = std::make_unique<OrvaneTesting::SmallFolder>(in.output, 4 << 20);
         },
         2,
         {"[error] Not enough room for the image: The build needs "}},
        {"no LhA in the caches, offline",
         [](PreflightInputs&) { fs::remove(EngineDownloadCache::directory() / "lha_68k.lha"); },
         2,
         {"[error] LhA, which every system gets, cannot be had: It needs lha_68k.lha: this computer is set "
          "to work offline, and the download cache holds no copy of it. Go "
          "online and build again, or put lha_68k.lha (Aminet util/arc) into "}},
        {"LhA only in the package cache, offline",
         [](PreflightInputs& in) {
             // Moves the archive instead of copying it, so the download cache is left without LhA
             // and only the package cache can supply it. The package folder is created first,
             // because a rename needs its target folder to exist.
             in.outputName = "cached.hdf";
             fs::create_directories(PackageCache::directory());
             fs::rename(EngineDownloadCache::directory() / "lha_68k.lha",
                        PackageCache::directory() / "lha_68k.lha");
         },
         0,
         // The check counts that copy, and the build takes it.
         {"==> Mandatory LhA package from the package cache: "},
         true,
         {"Mandatory package LhA missing", "cannot be had"}},
        {"a PFS3 partition without the handler, offline",
         [](PreflightInputs& in) {
             // Replaces the second partition of the small configuration, so the profile has to
             // hold at least two. The first one is left as it was.
             in.configuration.partitions.amigaPartitions[1] =
                 AmigaPartition::make("DH1", "Work", 0, AmigaFileSystem::pfs3, false, 0, true);
         },
         2,
         {"[error] The PFS3 handler cannot be had: A PFS3 partition needs the handler pfs3aio from "
          "pfs3aio.lha: this computer is set to work offline, and neither the Assets folder nor the download "
          "cache holds it. Put pfs3aio.lha (Aminet disk/misc) into "}},
        {"a mistyped key that chooses the machine, and others",
         [](PreflightInputs& in) {
             // Without the platform read, the card of the defaults: it needs a Kickstart.
             preflightKickstart(in.dir / "kick.rom", 47, 96);
             // A valid Kickstart is handed over so that the run is refused for the misspelled keys
             // and not also for a missing ROM, which would raise the number of errors.
             in.options = {"--kickstart", (in.dir / "kick.rom").string()};
             in.editProfile = [](nlohmann::json& p) {
                 auto& hardware = p["configuration"]["hardware"];
                 // The wrong key is added and the right one removed; if both were there, the
                 // platform would still be read. totalImageGb below is different: it differs from
                 // totalImageGB in the case of one letter, and the correct key stays beside it.
                 // Both are errors, while the unrelated keys colours and comment give only
                 // warnings.
                 hardware["targetPlatfrom"] = "pistorm";
                 hardware.erase("targetPlatform");
                 p["configuration"]["partitions"]["totalImageGb"] = 8;
                 p["configuration"]["colours"] = {{"a", 1}};
                 p["comment"] = "mine";
             };
         },
         2,
         {"[error] Profile setting not read: configuration.hardware.targetPlatfrom: The profile sets "
          "“configuration.hardware.targetPlatfrom”, which this version of Orvane does not know, so it "
          "changes nothing. Did you mean “targetPlatform”?",
          "[error] Profile setting not read: configuration.partitions.totalImageGb",
          "[warning] Profile setting not read: configuration.colours: ",
          "[warning] Profile setting not read: comment: "},
         false,
         // Each said once, by its finding.
         {"is not read by this version of Orvane"}},
        {"a mistyped key of the emulator's processor",
         [](PreflightInputs& in) {
             in.editProfile = [](nlohmann::json& p) {
                 auto& hardware = p["configuration"]["hardware"];
                 // The value is copied before the proper key is erased, so the profile still says
                 // which processor is meant, under a name that differs only in the case of its
                 // letters.
                 hardware["emulatorCpu"] = hardware["emulatorCPU"];
                 hardware.erase("emulatorCPU");
             };
         },
         2,
         {"[error] Profile setting not read: configuration.hardware.emulatorCpu: The profile sets "
          "“configuration.hardware.emulatorCpu”, which this version of Orvane does not know, so it changes "
          "nothing. Did you mean “emulatorCPU”? Without it the build would make another machine than the "
          "profile describes."},
         false,
         {"is not read by this version of Orvane"}},
        {"settings this version does not read that change nothing of the machine",
         [](PreflightInputs& in) {
             // The counterpart of the two cases above: unknown keys that resemble no setting of
             // the machine must not stop the build. It therefore has to end with status 0 and an
             // image.
             in.blank = true;
             in.editProfile = [](nlohmann::json& p) {
                 p["configuration"]["colours"] = {{"a", 1}};
                 p["comment"] = "mine";
             };
         },
         0,
         {"[warning] Profile setting not read: comment: ",
          "[warning] Profile setting not read: configuration.colours: ",
          // Said again where the user reads what the build did.
          "\n  Not read from the profile: comment, configuration.colours\n✅ Build complete: never.hdf ["},
         true,
         {"is not read by this version of Orvane"}},
        {"a Kickstart 1.3 for an AmigaOS 3.2 card",
         [](PreflightInputs& in) {
             // The same 34.5 ROM is used here and in the next case, and the limit named in the
             // refusal depends on the target: 47 for the PiStorm card, 40 for the UAE image.
             preflightKickstart(in.dir / "kick13.rom", 34, 5);
             in.configuration.hardware.targetPlatform = TargetPlatform::pistorm;
             in.configuration.partitions.totalImageGB = 2;
             in.outputName = "never.img";
             in.options = {"--kickstart", (in.dir / "kick13.rom").string()};
         },
         2,
         {"[error] Kickstart too old for AmigaOS 3.2: kick13.rom is Kickstart 34.5, and AmigaOS 3.2 starts "
          "only from Kickstart 47 or later"}},
        {"a Kickstart 1.3 for an AmigaOS 3.2 UAE image, whose configuration would name it",
         [](PreflightInputs& in) {
             preflightKickstart(in.dir / "kick13.rom", 34, 5);
             in.options = {"--kickstart", (in.dir / "kick13.rom").string()};
         },
         2,
         // The Update disk of the set soft-kicks 3.2 from a 3.1 ROM: 40 is the least.
         {"[error] Kickstart too old for AmigaOS 3.2: kick13.rom is Kickstart 34.5, and AmigaOS 3.2 starts "
          "only from Kickstart 40 or later"}},
        {"a game floppy that does not read beside the set",
         [](PreflightInputs& in) {
             // The bad disk is extra: the 3.2 set beside it is complete. So it is a reason to
             // leave out one disk, not to refuse, and the run must end with status 3 and an image.
             // The same fault in Workbench3.2.adf is an error in the first cases of the table.
             in.outputName = "game.hdf";
             OrvaneTesting::writeFile(in.adfs / "Lemmings.adf", OrvaneTesting::pseudoRandomBytes(400000, 5));
         },
         3,
         {"[warning] ADFs left out (1): The ADF folder holds disks that are no install disks of AmigaOS 3.2; "
          "they are not unpacked, so none of their files replaces one of the system: Lemmings.adf (it "
          "cannot be read as a floppy (",
          "), and its name is no install disk's).\n",
          "\n  Left out: Lemmings.adf — it cannot be read as a floppy ("},
         true,
         {"Install disk cannot be read"}},
        {"a locale disk named for its language",
         [](PreflightInputs& in) {
             in.configuration.system.selectedLocales = {"DE", "EN"};
             // Refused for that, so that the case ends before the build.
             fs::remove(EngineDownloadCache::directory() / "lha_68k.lha");
         },
         2,
         // The set's Locale-German3.2.adf is the German one; no English one is there.
         {"[warning] Missing locale ADFs (1): Locale-EN\n",
          "[error] LhA, which every system gets, cannot be had: "},
         false,
         {"Locale-DE"}},
        {"a Picasso96 chosen with no archive in the caches, offline",
         [](PreflightInputs& in) { in.configuration.hardware.emulatorEnableRTG = true; },
         2,
         {"[error] The RTG screen mode (Picasso96) cannot be had: It needs Picasso96-shareware.lha: this "
          "computer is set to work offline, and the download cache holds no "
          "copy of it. Go online and build again, or choose your Picasso96 archive (iComp) in the Packages "
          "section."}},
        {"a text file of the user's at the output",
         [](PreflightInputs& in) {
             in.outputName = "notes.txt";
             OrvaneTesting::writeText(in.output / in.outputName, "0123456789");
         },
         2,
         {"[error] Output is not a disk image: "}},
        {"an output whose name has the made form",
         [](PreflightInputs& in) {
             // No text is expected here. The case rests on the exact listing after the run, which
             // must show the image under this very name, with uae_3gb_010126.uae and
             // uae_3gb_010126.fs-uae beside it.
             in.blank = true;
             in.outputName = "uae_3gb_010126.hdf";
         },
         0,
         {},
         true},
        {"a lock another user's ended build left",
         [](PreflightInputs& in) {
             in.blank = true;
             in.outputName = "x.hdf";
             // Capturing the inputs by reference is sound here: they live until the end of the
             // loop's pass, and preflightBuild calls this within it.
             in.asRoot = [&in] {
                 // The lock's name is a dot, the output name and ".build-lock", so it must follow
                 // outputName if that changes.
                 const fs::path lock = in.output / ".x.hdf.build-lock";
                 OrvaneTesting::writeText(lock, "999999\n");
                 // With mode 0600 and root as owner, the build's user cannot open the lock. It
                 // does own the folder, though, which is what lets it remove or replace a file
                 // there. The lock must be gone afterwards, as the listing allows just the image
                 // and its two configurations.
                 fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write);
             };
         },
         0,
         {"⚠️ Took over the lock /", "/out/.x.hdf.build-lock of user root: its process is gone.\n"},
         true},
    };
    for (const auto& c : cases) {
        // New inputs for each pass, so that a spoiled disk, an emptied cache or an option does not
        // reach the next case.
        PreflightInputs in;
        c.prepare(in);
        const fs::path temporary = in.smallTemporary ? in.smallTemporary->path() : in.dir / "tmp";
        // Both listings are taken after prepare has run, so files a case puts there itself count
        // as having been there before.
        const std::set<std::string> temporaryBefore = preflightNamesIn(temporary);
        const std::set<std::string> outputBefore = preflightNamesIn(in.output);
        const PreflightRun run = preflightBuild(in);
        // Expectations are used in this loop instead of assertions, so one failing case does not
        // hide the results of those after it. The case's name and the program's full output go
        // into each message for a mismatch of status or text.
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.out << run.err;
        // Standard output and standard error are searched together, because warnings and the
        // build's progress may be on one and errors on the other.
        for (const auto& finding : c.findings)
            EXPECT_NE((run.out + run.err).find(finding), std::string::npos)
                << c.what << ": " << finding << "\n"
                << run.out << run.err;
        for (const auto& wrong : c.absent)
            EXPECT_EQ((run.out + run.err).find(wrong), std::string::npos) << c.what << ": " << wrong << "\n"
                                                                          << run.out << run.err;
        // The demand that a finding appears just once is made for refusals only. A build that goes
        // through may rightly repeat something in its summary.
        if (c.status == 2) {
            EXPECT_NE(run.err.find("Build validation failed: "), std::string::npos) << c.what << "\n"
                                                                                    << run.err;
            // Each finding once, and every error the count names is one printed.
            for (const auto& finding : c.findings)
                EXPECT_EQ(preflightCount(run.out + run.err, finding), 1u) << c.what << ": " << finding;
            // Compares the program's total with what it printed. In the case of the mistyped
            // platform key two errors are listed, so the closing line has to say "2 errors found";
            // a single one takes the singular form. Warnings are not part of the count.
            const size_t printed = preflightCount(run.err, "[error] ");
            const std::string counted =
                printed == 1 ? "1 error found" : std::to_string(printed) + " errors found";
            // The number stands right after the fixed text in the string searched for, so a total
            // of 12 cannot pass for 2.
            EXPECT_NE(run.err.find("Build validation failed: " + counted), std::string::npos)
                << c.what << "\n"
                << run.err;
        }
        const std::set<std::string> left = preflightNamesIn(in.output);
        if (c.builds) {
            // The image at the path given, and the emulator's configurations beside it.
            const std::string stem = fs::path(in.outputName).stem().string();
            // The sets must be equal, so a working file, a lock or a stage folder left beside the
            // image fails the case just as a missing configuration does. For cached.hdf the names
            // are cached.hdf, cached.uae and cached.fs-uae.
            EXPECT_EQ(left, (std::set<std::string>{in.outputName, stem + ".uae", stem + ".fs-uae"}))
                << c.what << "\n"
                << run.out << run.err;
        } else
            EXPECT_EQ(left, outputBefore) << c.what;
        // Holds for builds as well as refusals: whatever is unpacked or staged in the temporary
        // folder has to be cleared by the end of either.
        EXPECT_EQ(preflightNamesIn(temporary), temporaryBefore) << c.what;
    }
}

// Names that are one name only once "_" stands for what AmigaDOS cannot hold are numbered apart by
// the copy: the check before the build lets them pass, says how each is named, and the image holds
// every file under that name with its own contents.
TEST(CliPreflightPeer, NamesTheCopyNumbersApartPassAndAreCopiedEach) {
    ASSERT_EQ(::geteuid(), 0u) << "the build runs as a second user of this machine";
    PreflightInputs in;
    // Two different characters of three UTF-8 bytes each. Each becomes a single "_", not one per
    // byte, which is what makes the names below collide.
    const std::string star = "\xE2\x98\x85", cup = "\xE2\x98\x95";
    const fs::path source = in.dir / "Source";
    // Pairs of host name and expected name on the image. Caf★.txt would become Caf_.txt, but a
    // file really has that name and keeps it, so the changed one gets a number before its
    // extension: Caf__2.txt. In Docs neither name is free of change; the star comes first and
    // takes a_, and the cup gets a__2.
    const std::vector<std::pair<std::string, std::string>> copied{{"Caf" + star + ".txt", "Caf__2.txt"},
                                                                  {"Caf_.txt", "Caf_.txt"},
                                                                  {"Docs/a" + star, "Docs/a_"},
                                                                  {"Docs/a" + cup, "Docs/a__2"}};
    // Each file's text is its own host name, so two files swapped under the right names would
    // still be noticed when the contents are read back.
    for (const auto& [host, amiga] : copied)
        OrvaneTesting::writeText(source / host, "from " + host);
    in.blank = true;
    in.outputName = "names.hdf";
    in.editProfile = [source](nlohmann::json& p) {
        p["configuration"]["partitions"]["amigaPartitions"][0]["sourceDirectoryPath"] = source.string();
    };
    const PreflightRun run = preflightBuild(in);
    // An assertion, as without an image there is nothing to extract below.
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(preflightCount(run.out + run.err, "[error] "), 0u) << run.out << run.err;
    // Three renames are expected for four files: Caf_.txt keeps its name and is not mentioned. The
    // old name is given with its folder, the new one without.
    const std::string renamed =
        "[warning] Names renamed for DH0: “Source” holds names with characters AmigaDOS names cannot hold; "
        "they are copied into DH0 with “_” in their place (“?” would be a wildcard there): Caf" +
        star + ".txt \u2192 Caf__2.txt, Docs/a" + star + " \u2192 a_, Docs/a" + cup + " \u2192 a__2.\n";
    EXPECT_EQ(preflightCount(run.out, renamed), 1u) << run.out;

    // The names and contents are read back from the image by a separate tool, so the check rests
    // on what was written and not on what the build says it wrote. The target folder is not there
    // until the build has ended.
    const fs::path extracted = in.dir / "extracted";
    const auto extract =
        OrvaneTesting::runTool({ORVANE_DISKWRIGHT, "disk", "fs", "extract",
                                (in.output / in.outputName).string(), "DH0", "/", extracted.string()},
                               "diskwright", 60);
    ASSERT_EQ(extract.exitCode, 0) << extract.out << extract.err;
    for (const auto& [host, amiga] : copied)
        EXPECT_EQ(AppCoreTestSupport::readText(extracted / amiga), "from " + host) << amiga;
}

// The disks of the ADF folder the build leaves out are named before the image is made, each with
// the reason the build's summary gives once it is: a disk of another release and a game's.
TEST(CliPreflightPeer, TheDisksTheBuildLeavesOutAreNamedBeforeIt) {
    ASSERT_EQ(::geteuid(), 0u) << "the build runs as a second user of this machine";
    PreflightInputs in;
    // Both disks are readable and are added to a complete set. One is turned down for its release,
    // the other for a volume name that belongs to no install disk.
    OrvaneTesting::makeAdf(in.adfs / "Workbench3.1.adf", "Workbench3.1",
                           {{"C/Dir", OrvaneTesting::bytesOfText("dir of 3.1")}});
    OrvaneTesting::makeAdf(in.adfs / "Lemmings.adf", "Lemmings",
                           {{"Lemmings/Lemmings", OrvaneTesting::bytesOfText("the game")}});
    in.outputName = "left.hdf";
    const PreflightRun run = preflightBuild(in);
    ASSERT_EQ(run.status, 3) << run.out << run.err;
    const std::string finding =
        "[warning] ADFs left out (2): The ADF folder holds disks that are no install disks of AmigaOS 3.2; "
        "they are not unpacked, so none of their files replaces one of the system: Lemmings.adf (not an "
        "AmigaOS install disk (volume “Lemmings”)), Workbench3.1.adf (another release (3.1) than the one "
        "being built (3.2)).\n";
    const size_t named = run.out.find(finding);
    ASSERT_NE(named, std::string::npos) << run.out;
    EXPECT_EQ(preflightCount(run.out, finding), 1u) << run.out;
    // Said before the build's first step, and agreed by its summary disk by disk.
    EXPECT_LT(named, run.out.find("==> ")) << run.out;
    const size_t summary = run.out.find("Summary of left.hdf:\n");
    ASSERT_NE(summary, std::string::npos) << run.out;
    std::vector<std::string> leftOut;
    // Starts at the summary, so earlier text cannot be counted. Moving on by one character is
    // enough to find the next line, as the search text begins with the line break.
    for (size_t at = run.out.find("\n  Left out: ", summary); at != std::string::npos;
         at = run.out.find("\n  Left out: ", at + 1)) {
        const size_t from = at + std::string("\n  Left out: ").size();
        const std::string line = run.out.substr(from, run.out.find('\n', from) - from);
        const size_t dash = line.find(" \u2014 ");
        // The summary may list other things as left out, so only names ending in .adf are kept.
        // Each line "name — reason" is rebuilt as "name (reason)", the form used by the warning,
        // so that the two can be compared word for word.
        if (dash != std::string::npos && line.substr(0, dash).ends_with(".adf"))
            leftOut.push_back(line.substr(0, dash) + " (" +
                              line.substr(dash + std::string(" \u2014 ").size()) + ")");
    }
    // The warning names Lemmings.adf before Workbench3.1.adf; sorting brings the summary's lines
    // into that order, whatever order they were printed in.
    std::sort(leftOut.begin(), leftOut.end());
    // An assertion, since the next line reads the first two elements.
    ASSERT_EQ(leftOut.size(), 2u) << run.out;
    EXPECT_NE(finding.find(": " + leftOut[0] + ", " + leftOut[1] + ".\n"), std::string::npos) << run.out;
}

// A card whose Picasso96 cannot be downloaded (offline mode not set, and nothing leaves this
// machine) is refused by the build before it writes anything: said once, with its remedy, and
// ended as a refusal, with nothing left behind.
TEST(CliPreflightPeer, ADownloadTheBuildCannotGoWithoutIsARefusalSaidOnce) {
    ASSERT_EQ(::geteuid(), 0u) << "the build runs as a second user of this machine";
    PreflightInputs in;
    // Undoes the constructor's offline setting in time, because the defaults are stored only when
    // preflightBuild starts. The refusal must then speak of a failed download, not of a computer
    // set to work offline.
    in.user.defaults->setBool("emu68.offlinePackageMode", false);
    // Version 47.96 meets the least a card needs for AmigaOS 3.2, so the ROM gives no reason for a
    // refusal and Picasso96 is the one thing lacking.
    preflightKickstart(in.dir / "kick.rom", 47, 96);
    in.options = {"--kickstart", (in.dir / "kick.rom").string()};
    in.configuration.hardware.targetPlatform = TargetPlatform::pistorm;
    in.configuration.partitions.totalImageGB = 2;
    in.configuration.screen.selectedScreenModeID = "1280x720";
    in.outputName = "card.img";
    const PreflightRun run = preflightBuild(in);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    const std::string refusal =
        "This build cannot go without files it could not get, so nothing was written:\n- The PiStorm RTG "
        "set-up (Picasso96) needs Picasso96-shareware.lha, which could not be downloaded and is not in the "
        "download cache. Go online and build again, or choose your Picasso96 archive (iComp) in the "
        "Packages section.\n";
    EXPECT_EQ(preflightCount(run.out + run.err, refusal), 1u) << run.out << run.err;
    // Counting the opening words separately catches a second refusal whose remaining text differs,
    // which the count of the full message above would miss.
    EXPECT_EQ(preflightCount(run.out + run.err, "This build cannot go without"), 1u) << run.out << run.err;
    EXPECT_NE(run.err.find("Build refused: nothing was written (the reason is above).\n"), std::string::npos)
        << run.err;
    // A refusal and a failure end in different words; this one must not be reported as a build
    // that broke down.
    EXPECT_EQ(run.err.find("Build failed"), std::string::npos) << run.err;
    EXPECT_TRUE(preflightNamesIn(in.output).empty()) << run.out;
}

// An ADF folder whose listing fails part way (a disk failing under it, outside the program) is
// said to be unreadable, with the system's reason and the folder; not taken for a folder without
// AmigaOS disks, nor for a set missing disks.
TEST(CliPreflightPeer, AnAdfFolderThatCannotBeListedIsSaidSo) {
    ASSERT_EQ(::geteuid(), 0u) << "the disk that fails is a loop device, and the build runs as a second user";
    PreflightInputs in;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("Workbench3.2-copy-" + std::to_string(100 + i) + ".adf");
    // Declared after the inputs, so it is destroyed before them: the failing disk is taken down
    // while the folder it lies in still exists.
    std::unique_ptr<OrvaneTesting::FailingFolder> failing;
    // Made in asRoot, after the recursive chown, which would otherwise walk into the failing
    // folder itself.
    in.asRoot = [&] { failing = std::make_unique<OrvaneTesting::FailingFolder>(in.dir / "failing", names); };
    // The path is written out because the folder does not exist yet. It has to match the path the
    // failing folder reports later, since the expected message is built from that one.
    in.options = {"--adf-dir", (in.dir / "failing" / "inner" / "adf").string()};
    const PreflightRun run = preflightBuild(in);
    // Shows that asRoot did run, and protects the use of the pointer in the message below.
    ASSERT_TRUE(failing) << run.out << run.err;
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    const std::string finding = "[error] The ADF folder cannot be read: Listing " + failing->path().string() +
                                " failed: Input/output error. The build cannot tell which disks it holds";
    EXPECT_EQ(preflightCount(run.err, finding), 1u) << run.out << run.err;
    EXPECT_NE(run.err.find("Build validation failed: 1 error found"), std::string::npos) << run.err;
    // Each of these would send the user looking for missing disks when the folder could not be
    // read at all.
    for (const char* wrong : {"holds no AmigaOS install disk", "No Workbench disk", "Missing required ADFs"})
        EXPECT_EQ((run.out + run.err).find(wrong), std::string::npos) << wrong << "\n" << run.out << run.err;
    EXPECT_TRUE(preflightNamesIn(in.output).empty()) << run.out;
}
