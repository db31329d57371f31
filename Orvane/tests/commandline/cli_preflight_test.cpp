// What a user can get wrong in the inputs of a build is refused before anything is written: run as
// the program from a terminal, by an unprivileged user of this machine (so that a file it may not
// read is one), with stand-in AmigaOS 3.2 disks and offline. Each refusal names the file or the
// setting at fault and leaves no image, working file or stage folder behind.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/SmallBootableBuild.hpp"
#include "VivovUveziRev/model/BuildProfileFile.hpp"
#include "VivovUveziRev/packages/EngineDownloadCache.hpp"
#include "VivovUveziRev/tests/StandInBuildInputs.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/SmallFolder.hpp"
#include "testing/StandInArchives.hpp"

using namespace Orvane;
using namespace VivovUveziRev;
using AppCoreTestSupport::IsolatedUser;
namespace fs = std::filesystem;

namespace {

// The unprivileged user the builds run as.
constexpr const char* preflightUser = "65534";

const fs::path preflightBlankProfile = fs::path(ORVANE_PROFILES_DIR) / "blank-emulator.json";

// One build's inputs, which each case changes before the run.
struct PreflightInputs {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    const fs::path adfs = dir / "adf";
    const fs::path output = dir / "out";
    BuildConfiguration configuration = AppCoreTestSupport::smallBootableUae();
    // The profile as written, for a case that writes what no configuration holds.
    std::function<void(nlohmann::json&)> editProfile;
    // The shipped blank profile instead of the configuration.
    bool blank = false;
    std::string outputName = "never.hdf";
    std::vector<std::string> options;
    // Done after the inputs are handed to the other user: what another user leaves.
    std::function<void()> asRoot;
    // A temporary folder on a small disk of its own.
    std::unique_ptr<OrvaneTesting::SmallFolder> smallTemporary;

    PreflightInputs() {
        OrvaneTesting::writeStandInSet(adfs, StandInBuildInputs::installMedia());
        fs::create_directories(output);
        user.defaults->setBool("emu68.offlinePackageMode", true);
        // What an earlier online build left in the download cache: LhA and the small tools every
        // system's scripts call.
        OrvaneTesting::writeCachedBuildTools(EngineDownloadCache::directory());
    }

    fs::path profile() {
        nlohmann::json document;
        if (blank) {
            document = nlohmann::json::parse(AppCoreTestSupport::readText(preflightBlankProfile));
        } else {
            document = nlohmann::json::parse(BuildProfileFile("preflight", configuration, {}).encoded());
        }
        if (editProfile)
            editProfile(document);
        const fs::path file = dir / "profile.json";
        OrvaneTesting::writeText(file, document.dump(2));
        return file;
    }
};

struct PreflightRun {
    int status = -1;
    std::string out, err;
};

// `Orvane --build-profile` as the other user, whose home, inputs and temporary folder are `dir`.
PreflightRun preflightBuild(PreflightInputs& in) {
    const fs::path profile = in.profile();
    EXPECT_TRUE(in.user.defaults->synchronize());
    OrvaneTesting::runTool({"chown", "-R", std::string(preflightUser) + ":" + preflightUser, in.dir.string()},
                           "coreutils", 60);
    if (in.asRoot)
        in.asRoot();
    std::vector<std::string> argv{"setpriv",
                                  std::string("--reuid=") + preflightUser,
                                  std::string("--regid=") + preflightUser,
                                  "--clear-groups",
                                  "env",
                                  "-u",
                                  "DISPLAY",
                                  "-u",
                                  "WAYLAND_DISPLAY",
                                  "-u",
                                  "QT_QPA_PLATFORM",
                                  "ORVANE_LOOPBACK_ONLY=1",
                                  ORVANE_EXECUTABLE,
                                  "--build-profile",
                                  profile.string(),
                                  "--output",
                                  (in.output / in.outputName).string()};
    if (!in.blank)
        argv.insert(argv.end(), {"--adf-dir", in.adfs.string()});
    argv.insert(argv.end(), in.options.begin(), in.options.end());
    // A refusal takes seconds; a build that is not refused takes minutes beside seven others.
    const auto result = OrvaneTesting::runTool(argv, "util-linux", 1200);
    return {result.exitCode, result.out, result.err};
}

std::set<std::string> preflightNamesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// How often `text` holds `part`.
size_t preflightCount(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A Kickstart image whose header reads as version `major`.`minor`, and is no copy of a real one.
void preflightKickstart(const fs::path& file, int major, int minor) {
    auto bytes = OrvaneTesting::pseudoRandomBytes(major < 36 ? 262144 : 524288, uint32_t(major));
    const uint8_t header[] = {0x11, uint8_t(major < 36 ? 0x11 : 0x14), 0x4E, 0xF9};
    std::copy(std::begin(header), std::end(header), bytes.begin());
    bytes[12] = uint8_t(major >> 8), bytes[13] = uint8_t(major);
    bytes[14] = uint8_t(minor >> 8), bytes[15] = uint8_t(minor);
    OrvaneTesting::writeFile(file, bytes);
}

} // namespace

TEST(CliPreflightPeer, InputsTheBuildCannotUseAreRefusedBeforeTheImage) {
    ASSERT_EQ(::geteuid(), 0u) << "the cases need a second user of this machine";
    struct Case {
        std::string what;
        std::function<void(PreflightInputs&)> prepare;
        int status;
        std::vector<std::string> findings;
        // The case builds: its image is the one file it leaves, at the output given.
        bool builds = false;
    };
    const Case cases[] = {
        {"an install disk cut short",
         [](PreflightInputs& in) { fs::resize_file(in.adfs / "Workbench3.2.adf", 400000); },
         2,
         {"[error] Install disk cannot be read: Workbench3.2.adf: "}},
        {"an install disk of random bytes",
         [](PreflightInputs& in) {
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
        {"a transfer folder with a file and a folder this user may not read",
         [](PreflightInputs& in) {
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
             const fs::path source = in.dir / "Source";
             OrvaneTesting::writeText(source / "Fine", "fine");
             OrvaneTesting::writeText(source / "Docs" / "Closed", "closed");
             fs::permissions(source / "Docs" / "Closed", fs::perms::none);
             in.blank = true;
             in.editProfile = [source](nlohmann::json& p) {
                 p["configuration"]["partitions"]["amigaPartitions"][0]["sourceDirectoryPath"] =
                     source.string();
             };
         },
         2,
         {"[error] Files this user cannot read (1): The source folder of DH0 “Source”", ": Docs/Closed."}},
        {"a transfer folder larger than the temporary folder's free space",
         [](PreflightInputs& in) {
             in.smallTemporary = std::make_unique<OrvaneTesting::SmallFolder>(in.dir / "small-tmp", 2 << 20);
             ::setenv("TMPDIR", in.smallTemporary->path().c_str(), 1);
             OrvaneTesting::writeFile(in.dir / "transfer" / "data.bin",
                                      OrvaneTesting::pseudoRandomBytes(4 << 20, 9));
             in.configuration.transfer.transferFolderURL = in.dir / "transfer";
             in.configuration.transfer.transferTargetPartitionName = "DH1";
         },
         2,
         {"[error] Not enough room in the temporary folder: The build copies 4."}},
        {"no LhA in the caches, offline",
         [](PreflightInputs&) { fs::remove(EngineDownloadCache::directory() / "lha_68k.lha"); },
         2,
         {"[error] LhA, which every system gets, cannot be had: It needs lha_68k.lha: this computer is set "
          "to work offline, and the download cache holds no copy of it. Go "
          "online and build again, or put lha_68k.lha (Aminet util/arc) into "}},
        {"a PFS3 partition without the handler, offline",
         [](PreflightInputs& in) {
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
             in.options = {"--kickstart", (in.dir / "kick.rom").string()};
             in.editProfile = [](nlohmann::json& p) {
                 auto& hardware = p["configuration"]["hardware"];
                 hardware["targetPlatfrom"] = "pistorm";
                 hardware.erase("targetPlatform");
                 p["configuration"]["partitions"]["totalImageGb"] = 8;
                 p["configuration"]["colours"] = {{"a", 1}};
                 p["comment"] = "mine";
             };
         },
         2,
         {"⚠️ Profile: configuration.hardware.targetPlatfrom is not read by this version of Orvane; did "
          "you mean "
          "“targetPlatform”?\n",
          "[error] Profile setting not read: configuration.hardware.targetPlatfrom: The profile sets "
          "“configuration.hardware.targetPlatfrom”, which this version of Orvane does not know, so it "
          "changes nothing. Did you mean “targetPlatform”?",
          "[error] Profile setting not read: configuration.partitions.totalImageGb",
          "[warning] Profile setting not read: configuration.colours: ",
          "[warning] Profile setting not read: comment: "}},
        {"a Kickstart 1.3 for an AmigaOS 3.2 card",
         [](PreflightInputs& in) {
             preflightKickstart(in.dir / "kick13.rom", 34, 5);
             in.configuration.hardware.targetPlatform = TargetPlatform::pistorm;
             in.configuration.partitions.totalImageGB = 2;
             in.outputName = "never.img";
             in.options = {"--kickstart", (in.dir / "kick13.rom").string()};
         },
         2,
         {"[error] Kickstart too old for AmigaOS 3.2: kick13.rom is Kickstart 34.5, and AmigaOS 3.2 starts "
          "only from Kickstart 47 or later"}},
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
             in.asRoot = [&in] {
                 const fs::path lock = in.output / ".x.hdf.build-lock";
                 OrvaneTesting::writeText(lock, "999999\n");
                 fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write);
             };
         },
         0,
         {"⚠️ Took over the lock /", "/out/.x.hdf.build-lock of user root: its process is gone.\n"},
         true},
    };
    for (const auto& c : cases) {
        PreflightInputs in;
        c.prepare(in);
        const fs::path temporary = in.smallTemporary ? in.smallTemporary->path() : in.dir / "tmp";
        const std::set<std::string> temporaryBefore = preflightNamesIn(temporary);
        const std::set<std::string> outputBefore = preflightNamesIn(in.output);
        const PreflightRun run = preflightBuild(in);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.out << run.err;
        for (const auto& finding : c.findings)
            EXPECT_NE((run.out + run.err).find(finding), std::string::npos)
                << c.what << ": " << finding << "\n"
                << run.out << run.err;
        if (c.status == 2) {
            EXPECT_NE(run.err.find("Build validation failed: "), std::string::npos) << c.what << "\n"
                                                                                    << run.err;
            // Each finding once, and every error the count names is one printed.
            for (const auto& finding : c.findings)
                EXPECT_EQ(preflightCount(run.out + run.err, finding), 1u) << c.what << ": " << finding;
            const size_t printed = preflightCount(run.err, "[error] ");
            const std::string counted =
                printed == 1 ? "1 error found" : std::to_string(printed) + " errors found";
            EXPECT_NE(run.err.find("Build validation failed: " + counted), std::string::npos)
                << c.what << "\n"
                << run.err;
        }
        const std::set<std::string> left = preflightNamesIn(in.output);
        if (c.builds) {
            // The image at the path given, and the emulator's configurations beside it.
            const std::string stem = fs::path(in.outputName).stem().string();
            EXPECT_EQ(left, (std::set<std::string>{in.outputName, stem + ".uae", stem + ".fs-uae"}))
                << c.what << "\n"
                << run.out << run.err;
        } else
            EXPECT_EQ(left, outputBefore) << c.what;
        EXPECT_EQ(preflightNamesIn(temporary), temporaryBefore) << c.what;
    }
}
