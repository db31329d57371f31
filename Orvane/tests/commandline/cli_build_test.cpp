#include "Orvane/core/commandline/CommandLineBuild.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Orvane/core/inputs/AssetsBootstrapper.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/HeadlessOrvane.hpp"
#include "Orvane/tests/support/SmallBootableBuild.hpp"
#include "Orvane/tests/support/WorkbenchDiskDir.hpp"
#include "buildkit/model/AppVersion.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/pipeline/ImageStaging.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PeerTool.hpp"
#include "testing/SmallFolder.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/qt/MessageCapture.hpp"

using namespace Orvane;
using AppCoreTestSupport::IsolatedUser;
using AppCoreTestSupport::readText;
namespace fs = std::filesystem;
using AppCoreTestSupport::expectTheWorkbenchDisksDir;

namespace {

const fs::path shippedBlankProfile = fs::path(ORVANE_PROFILES_DIR) / "blank-emulator.json";

struct Outcome {
    int status = -1;
    std::string out, err;
};

Outcome runInProcess(IsolatedUser& user, const CLIBuildInvocation& invocation) {
    std::ostringstream out, err;
    Outcome run;
    run.status = runCommandLineBuild(invocation, *user.defaults, user.secrets, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

Outcome runInProcess(IsolatedUser& user, const fs::path& profile, const fs::path& output) {
    CLIBuildInvocation invocation;
    invocation.profileURL = profile;
    invocation.outputURL = output;
    return runInProcess(user, invocation);
}

// The program as a terminal without a desktop starts it: the command-line build needs no display.
// With `umask`, as a shell that set that umask starts it.
Outcome runOrvane(const std::vector<std::string>& args, std::optional<mode_t> umask = std::nullopt) {
    std::vector<std::string> argv;
    if (umask) {
        char mask[8];
        std::snprintf(mask, sizeof mask, "%03o", unsigned(*umask));
        argv = {"sh", "-c", std::string("umask ") + mask + " && exec \"$@\"", "sh"};
    }
    const auto headless = OrvaneCoreTesting::headlessOrvane(args);
    argv.insert(argv.end(), headless.begin(), headless.end());
    const auto result = OrvaneTesting::runTool(argv, "orvane (build the Orvane target)", 300);
    return {result.exitCode, result.out, result.err};
}

// The shipped blank profile with `edit` applied to its text.
fs::path editedProfile(const fs::path& folder, const std::string& from, const std::string& to) {
    std::string text = readText(shippedBlankProfile);
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    const fs::path file = folder / "edited.json";
    OrvaneTesting::writeText(file, text);
    return file;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The shipped blank profile with `change` applied to its configuration.
fs::path changedProfile(const fs::path& file, const std::function<void(nlohmann::json&)>& change) {
    std::ifstream in(shippedBlankProfile);
    nlohmann::json profile = nlohmann::json::parse(in);
    change(profile["configuration"]);
    OrvaneTesting::writeText(file, profile.dump(2));
    return file;
}

// An ADF folder whose Workbench disk opens and lists, and whose S drawer holds a damaged entry:
// it passes the check before the build and fails when the build unpacks it, after the partitions
// are written.
fs::path unreadableWorkbenchFolder(const fs::path& folder) {
    const fs::path adf = folder / "Workbench3.2.adf";
    fs::create_directories(folder);
    OrvaneTesting::makeAdf(adf, "Workbench3.2", {{"S/Startup-Sequence", {'e', 'c', 'h', 'o'}}});
    OrvaneTesting::damageAdfEntry(adf, "S/Startup-Sequence");
    return folder;
}

} // namespace

TEST(CliBuildPeer, TheShippedBlankProfileBuildsASparseImageOthersCanRead) {
    IsolatedUser user;
    const fs::path image = user.dir / "blank.hdf";
    const Outcome run =
        runOrvane({"--build-profile", shippedBlankProfile.string(), "--output", image.string()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "Using profile: " + shippedBlankProfile.string() + "\n"));
    EXPECT_TRUE(contains(
        run.out, "==> Native build engine (BlankImageNativeBuildEngine): handling this configuration\n"));
    EXPECT_TRUE(contains(run.out, "✅ Build complete: blank.hdf ["));
    EXPECT_LT(run.out.find("Using profile: "), run.out.find("==> Native build engine"));

    EXPECT_EQ(fs::file_size(image), 3'000'000'000u);
    EXPECT_LT(OrvaneTesting::allocatedBytes(image), 64 << 20) << "the image stays sparse";
    const auto parted = OrvaneTesting::partedTable(image);
    EXPECT_EQ(parted.label, "amiga");
    EXPECT_EQ(parted.partitions.size(), 2u);
    const auto info =
        OrvaneTesting::runTool({ORVANE_DISKWRIGHT, "disk", "rdb-info", image.string()}, "diskwright");
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_TRUE(contains(info.out, "DH0")) << info.out;
    EXPECT_TRUE(contains(info.out, "DH1")) << info.out;
}

TEST(CliBuild, TheWindowsWithoutADisplaySayWhyAndEndWithStatusOne) {
    IsolatedUser user;
    const std::string message =
        "Orvane: no display to show the window on; use --build-profile to build without one.\n";
    const Outcome none = runOrvane({});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, message);
    // A display that is named but cannot be reached ends the same way, not in an abort.
    const auto unreachable = OrvaneTesting::runTool(
        {"env", "-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", "DISPLAY=:987", ORVANE_EXECUTABLE},
        "coreutils", 60);
    EXPECT_EQ(unreachable.exitCode, 1) << unreachable.err;
    EXPECT_NE(unreachable.err.find(message), std::string::npos) << unreachable.err;
}

TEST(CliBuildPeer, ExitStatusesOfRefusedAndFailedRuns) {
    IsolatedUser user;
    Outcome missing = runOrvane({"--profile", (user.dir / "none.json").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(contains(missing.err, "Build failed: ")) << missing.err;
    EXPECT_FALSE(contains(missing.out, "Using profile: "));

    const fs::path flash = editedProfile(user.dir.path(), "\"buildBlank\"", "\"flashExisting\"");
    Outcome flashing = runOrvane({"--profile", flash.string(), "--output", (user.dir / "x.hdf").string()});
    EXPECT_EQ(flashing.status, 2);
    EXPECT_TRUE(
        contains(flashing.err, "Flash-existing profiles are not supported in command-line build mode.\n"));
    EXPECT_FALSE(contains(flashing.out, "Using profile: "));

    // Bootable for an emulator with the shipped assets there: only the install media are missing.
    const fs::path bootable = editedProfile(user.dir.path(), "\"buildBlank\"", "\"buildBootable\"");
    Outcome noMedia = runOrvane({"--profile", bootable.string(), "--output", (user.dir / "y.hdf").string()});
    EXPECT_EQ(noMedia.status, 2);
    EXPECT_TRUE(
        contains(noMedia.err, "Build validation failed: Please select an ADF folder or an AmigaOS CD ISO.\n"))
        << noMedia.err;
    EXPECT_FALSE(fs::exists(user.dir / "y.hdf"));

    Outcome usage = runOrvane({"--output", "x.img"});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.err.rfind(
                  "Error: `--build-profile <path>` is required for command-line builds.\n\nUsage:\n", 0),
              0u);
    Outcome help = runOrvane({"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usageText());
    Outcome version = runOrvane({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Orvane " + BuildKit::appVersion() + "\n");
    EXPECT_EQ(version.err, "");
}

// Values a profile asks for and does not get are each one warning line naming the member, the
// value given and the value used; the build goes on as the profile reader has always repaired them.
TEST(CliBuildPeer, ReplacedProfileValuesAreSaidAndTheShippedProfileBuildsWithoutAWord) {
    IsolatedUser user;
    const fs::path image = user.dir / "out.hdf";
    Outcome shipped =
        runOrvane({"--build-profile", shippedBlankProfile.string(), "--output", image.string()});
    ASSERT_EQ(shipped.status, 0) << shipped.err;
    EXPECT_FALSE(contains(shipped.out + shipped.err, "⚠️")) << shipped.out << shipped.err;

    const struct {
        std::string from, to, line;
    } rows[] = {
        {"\"fileSystemID\" : \"FFS (DOS1)\"", "\"fileSystemID\" : \"EXT4\"",
         "partitions.amigaPartitions[0].fileSystemID (DH0) \"EXT4\" is not used (it names no filesystem); "
         "\"FFS (DOS1)\" is used instead."},
        {"\"blockSize\" : 2048", "\"blockSize\" : 3",
         "partitions.amigaPartitions[0].blockSize (DH0) 3 is not used (FFS supports 512, 1024, 2048, 4096 "
         "B); "
         "2048 is used instead."},
        {"\"blockSize\" : 2048", "\"blockSize\" : 1073741824",
         "partitions.amigaPartitions[0].blockSize (DH0) 1073741824 is not used (FFS supports 512, 1024, "
         "2048, 4096 B); 2048 is used instead."},
        {"\"totalImageGB\" : 3", "\"totalImageGB\" : 0",
         "partitions.totalImageGB 0 is not used (an image is 2 to 1000 GB); 2 is used instead."},
        {"\"totalImageGB\" : 3", "\"totalImageGB\" : -5",
         "partitions.totalImageGB -5 is not used (an image is 2 to 1000 GB); 2 is used instead."},
        {"\"formatVersion\" : 2", "\"formatVersion\" : 99",
         "formatVersion 99 is newer than this version knows; the file is read as format 2, and what that "
         "format does not hold is left out."},
    };
    for (const auto& row : rows) {
        const fs::path profile = editedProfile(user.dir.path(), row.from, row.to);
        const Outcome run = runOrvane({"--build-profile", profile.string(), "--output", image.string()});
        EXPECT_EQ(run.status, 0) << row.to << "\n" << run.err;
        EXPECT_TRUE(contains(run.out, "⚠️ Profile: " + row.line + "\n")) << row.to << "\n" << run.out;
        EXPECT_EQ(run.out.find("⚠️ Profile: "), run.out.rfind("⚠️ Profile: ")) << "one line only\n"
                                                                                       << run.out;
    }
    EXPECT_EQ(fs::file_size(image), 3'000'000'000u) << "the last build is the profile's own size";

    // A refused build lists what it found, then says so in words for a terminal.
    const fs::path single = editedProfile(user.dir.path(), "\"amigaPartitions\"", "\"amigaPartitions\"");
    std::string text = readText(single);
    text.erase(text.find(",\n        {"), text.find("]") - text.find(",\n        {"));
    text.replace(text.find("\"blockSize\" : 2048"), 18, "\"blockSize\" : 3"); // said before the refusal
    OrvaneTesting::writeText(single, text);
    const Outcome refused = runOrvane({"--build-profile", single.string(), "--output", image.string()});
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_TRUE(contains(refused.err, "[error] Single-partition layout disabled: At least two Amiga "
                                      "partitions are currently required."))
        << refused.err;
    EXPECT_TRUE(contains(refused.err, "Build validation failed: 1 error found (listed above).\n"))
        << refused.err;
    EXPECT_FALSE(contains(refused.err, "build summary"));
    EXPECT_TRUE(
        contains(refused.out, "⚠️ Profile: partitions.amigaPartitions[0].blockSize (DH0) 3 is not used"))
        << refused.out;
}

// An unattended build replaces an earlier image, or an empty file, at its output; any other file
// there is the user's and stays as it was.
TEST(CliBuildPeer, AnOutputThatIsNoDiskImageIsLeftAlone) {
    IsolatedUser user;
    const fs::path notes = user.dir / "notes.txt";
    OrvaneTesting::writeText(notes, "0123456789");
    struct stat before {};
    ASSERT_EQ(::stat(notes.c_str(), &before), 0);
    const Outcome refused =
        runOrvane({"--build-profile", shippedBlankProfile.string(), "--output", notes.string()});
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_TRUE(contains(refused.err, "[error] Output is not a disk image: " + notes.string() +
                                          " exists and is not a disk image; it is left as it is."))
        << refused.err;
    struct stat after {};
    ASSERT_EQ(::stat(notes.c_str(), &after), 0);
    EXPECT_EQ(readText(notes), "0123456789");
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // An earlier image (an ADF, an RDB image) and an empty file are replaced as before.
    const fs::path adf = user.dir / "floppy.hdf";
    std::string boot(1024, '\0');
    boot.replace(0, 4, std::string("DOS\0", 4));
    OrvaneTesting::writeText(adf, boot);
    const fs::path empty = user.dir / "empty.hdf";
    OrvaneTesting::writeText(empty, "");
    for (const fs::path& output : {adf, empty, user.dir / "blank.hdf", user.dir / "blank.hdf"}) {
        const Outcome run =
            runOrvane({"--build-profile", shippedBlankProfile.string(), "--output", output.string()});
        EXPECT_EQ(run.status, 0) << output << run.err;
        EXPECT_EQ(fs::file_size(output), 3'000'000'000u) << output;
    }
}

// A bootable build onto a good image whose Workbench disk cannot be read gets as far as the
// partitions and fails: the good image stays byte for byte, the unfinished one is left beside it
// under its own name, and no working file remains.
TEST(CliBuildPeer, AFailedBuildLeavesTheEarlierImageAsItWas) {
    IsolatedUser user;
    const fs::path image = user.dir / "boot-512.hdf";
    const Outcome good =
        runOrvane({"--build-profile", shippedBlankProfile.string(), "--output", image.string()});
    ASSERT_EQ(good.status, 0) << good.err;
    const std::string before = OrvaneTesting::sparseFileDigest(image);
    struct stat was {};
    ASSERT_EQ(::stat(image.c_str(), &was), 0);

    const fs::path adfs = unreadableWorkbenchFolder(user.dir / "adfs");
    const fs::path bootable = editedProfile(user.dir.path(), "\"buildBlank\"", "\"buildBootable\"");
    const Outcome failed = runOrvane(
        {"--build-profile", bootable.string(), "--output", image.string(), "--adf-dir", adfs.string()});
    EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
    EXPECT_TRUE(contains(failed.err, "Build failed: ")) << failed.err;
    EXPECT_TRUE(contains(failed.out, "NOTE: boot-512-unfinished.hdf (")) << failed.out;
    EXPECT_TRUE(
        contains(failed.out, ") is INCOMPLETE and was left in place; boot-512.hdf was not changed.\n"))
        << failed.out;

    EXPECT_EQ(OrvaneTesting::sparseFileDigest(image), before);
    struct stat is {};
    ASSERT_EQ(::stat(image.c_str(), &is), 0);
    EXPECT_EQ(is.st_ino, was.st_ino);
    EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    EXPECT_TRUE(fs::exists(user.dir / "boot-512-unfinished.hdf"));
    for (const auto& entry : fs::directory_iterator(user.dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".building-"), std::string::npos) << entry.path();
}

namespace {

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

} // namespace

// An image can hold key files, so its owner's choice of mode stays: a 0600 image rebuilt, one whose
// rebuild failed half-way and the unfinished file that build left beside it are all 0600, whatever
// umask the program was started with; a new image follows that umask, as every tool's new file does.
TEST(CliBuildPeer, ARebuiltImageAndWhatAFailedRebuildLeavesKeepTheImagesMode) {
    IsolatedUser user;
    const fs::path adfs = unreadableWorkbenchFolder(user.dir / "adfs");
    const fs::path bootable = editedProfile(user.dir.path(), "\"buildBlank\"", "\"buildBootable\"");
    for (const mode_t mask : {mode_t(002), mode_t(077)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        const fs::path image = user.dir / ("keys-" + std::to_string(mask) + ".hdf");
        const auto build = [&](const fs::path& profile, const std::vector<std::string>& more) {
            std::vector<std::string> args{"--build-profile", profile.string(), "--output", image.string()};
            args.insert(args.end(), more.begin(), more.end());
            return runOrvane(args, mask);
        };
        const Outcome fresh = build(shippedBlankProfile, {});
        ASSERT_EQ(fresh.status, 0) << fresh.err;
        EXPECT_EQ(modeOf(image), 0666 & ~mask);

        ASSERT_EQ(::chmod(image.c_str(), 0600), 0);
        const Outcome rebuilt = build(shippedBlankProfile, {});
        ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
        EXPECT_EQ(modeOf(image), 0600u);

        const Outcome failed = build(bootable, {"--adf-dir", adfs.string()});
        EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
        const fs::path unfinished = user.dir / ("keys-" + std::to_string(mask) + "-unfinished.hdf");
        ASSERT_TRUE(fs::exists(unfinished)) << failed.out;
        EXPECT_EQ(modeOf(unfinished), 0600u);
        EXPECT_EQ(modeOf(image), 0600u);
    }
}

// A link the user made at the output stays a link, and the image it names is the one replaced, as
// `cp` writes through a link; a link that leads nowhere is a finding before anything is written.
TEST(CliBuildPeer, AnOutputThatIsALinkStaysOneAndItsImageIsReplaced) {
    IsolatedUser user;
    fs::create_directory(user.dir / "store");
    const fs::path image = user.dir / "store" / "real.hdf";
    OrvaneTesting::writeText(image, "");
    fs::create_symlink("store/real.hdf", user.dir / "x.hdf");
    const Outcome run = runOrvane(
        {"--build-profile", shippedBlankProfile.string(), "--output", (user.dir / "x.hdf").string()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(fs::is_symlink(user.dir / "x.hdf"));
    EXPECT_EQ(fs::read_symlink(user.dir / "x.hdf"), "store/real.hdf");
    EXPECT_EQ(fs::file_size(image), 3'000'000'000u);
    EXPECT_EQ(OrvaneTesting::partedTable(image).partitions.size(), 2u);

    fs::create_symlink("gone/none.hdf", user.dir / "dangling.hdf");
    const Outcome dangling = runOrvane(
        {"--build-profile", shippedBlankProfile.string(), "--output", (user.dir / "dangling.hdf").string()});
    EXPECT_EQ(dangling.status, 2) << dangling.out << dangling.err;
    EXPECT_TRUE(contains(
        dangling.err, "[error] Output is a link that leads nowhere: " + (user.dir / "dangling.hdf").string() +
                          " is a link to gone/none.hdf"))
        << dangling.err;
    EXPECT_TRUE(fs::is_symlink(user.dir / "dangling.hdf"));
    EXPECT_FALSE(fs::exists(user.dir / "gone"));
}

// Two builds to one output at once would both write it and both end "Build complete". While one
// holds it (this test's own process stands for it), a second one is refused before anything is
// built, naming the process that holds it.
TEST(CliBuild, ASecondBuildToAnOutputAnotherBuildWritesIsRefused) {
    IsolatedUser user;
    const fs::path image = user.dir / "x.hdf";
    OrvaneTesting::writeText(image, "");
    const auto held = BuildKit::ImageStaging::holdOutput(image);
    const Outcome second =
        runOrvane({"--build-profile", shippedBlankProfile.string(), "--output", image.string()});
    EXPECT_EQ(second.status, 2) << second.out << second.err;
    EXPECT_TRUE(contains(second.err, "Build refused: another build is writing " + image.string() +
                                         " (process " + std::to_string(::getpid()) +
                                         "); try again when it has ended\n"))
        << second.err;
    EXPECT_FALSE(contains(second.out, "Build complete"));
    EXPECT_EQ(fs::file_size(image), 0u);
}

// A folder that keeps an older release's Workbench disk beside the 3.2 set: the default 32 GB
// layout (its long-name partition needs FastFileSystem 46 or later) gets the 3.2 handler.
TEST(CliBuildPeer, AnOlderWorkbenchBesideTheReleaseLeavesTheReleasesHandler) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    OrvaneTesting::writeStandInSet(dir / "adfs", OrvaneTesting::standIn32Set());
    OrvaneTesting::makeAdf(dir / "adfs" / "Workbench3.1.adf", "Workbench3.1",
                           {{"L/FastFileSystem", OrvaneTesting::handlerBinary("$VER: FastFileSystem 40.1")}});
    const fs::path profile =
        changedProfile(dir / "default.json", [](nlohmann::json& c) { c.erase("partitions"); });
    const fs::path image = dir / "default.hdf";
    const Outcome run = runOrvane({"--build-profile", profile.string(), "--output", image.string(),
                                   "--adf-dir", (dir / "adfs").string()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "==> Found FastFileSystem in Workbench3.2.adf\n")) << run.out;
    const BuildKit::BuildConfiguration defaults;
    EXPECT_EQ(defaults.partitions.totalImageGB, 32);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(image)), defaults.totalImageBytes());

    auto device = DiskKit::BlockDevice::open(image, 512, true);
    const auto rdb = DiskKit::RigidDiskBlock::scan(*device, 0);
    ASSERT_EQ(rdb.fileSystemHeaders.size(), 1u);
    EXPECT_EQ(rdb.fileSystemHeaders[0].dosType, BuildKit::NativeBuildCore::dosType7);
    EXPECT_EQ(rdb.fileSystemHeaders[0].versionFormatted(), "47.2");
}

namespace {

// A Kickstart image of 512 KB that reads as version `major` (40 by default) and is no copy of a
// real one.
fs::path kickstartStandIn(const fs::path& file, uint8_t major = 40) {
    auto bytes = OrvaneTesting::pseudoRandomBytes(524288, 40);
    const uint8_t header[] = {0x11, 0x14, 0x4E, 0xF9};
    std::copy(std::begin(header), std::end(header), bytes.begin());
    bytes[12] = 0, bytes[13] = major;
    OrvaneTesting::writeFile(file, bytes);
    return file;
}

// The shipped blank profile with the first partition copying `folder`.
fs::path profileCopying(const fs::path& file, const fs::path& folder) {
    return changedProfile(file, [&](nlohmann::json& c) {
        c["partitions"]["amigaPartitions"][0]["sourceDirectoryPath"] = folder.string();
    });
}

} // namespace

// Faults the inputs already show are findings before anything is written: the build is refused
// with status 2 instead of failing half-way.
TEST(CliBuild, FaultsTheInputsShowAreFindingsBeforeAnythingIsWritten) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    fs::create_directories(dir / "games");
    OrvaneTesting::makeAdf(dir / "games" / "Turrican.adf", "Turrican", {{"Turrican", {1, 2, 3}}});
    OrvaneTesting::writeStandInSet(dir / "adfs", OrvaneTesting::standIn32Set());
    fs::create_directories(dir / "adfs31");
    OrvaneTesting::makeAdf(dir / "adfs31" / "Workbench3.1.adf", "Workbench3.1",
                           {{"L/FastFileSystem", OrvaneTesting::handlerBinary("$VER: FastFileSystem 40.1")}});
    const fs::path source = dir / "Source";
    OrvaneTesting::writeText(source / "ReadMe", "short enough");
    OrvaneTesting::writeText(source / "Exactly thirty characters long", "30");
    OrvaneTesting::writeText(source / "Docs" / "A guide whose name is too long for FFS.guide", "long");
    OrvaneTesting::writeText(source / "Docs" / "Another name that FFS cannot keep.txt", "long");
    OrvaneTesting::writeText(source / "Zz a third name longer than thirty.txt", "long");
    OrvaneTesting::writeText(source / "Zz and a fourth name longer than thirty", "long");
    OrvaneTesting::writeText(dir / "Colons" / "file:with:colon_0000.txt", "colon");
    OrvaneTesting::writeText(dir / "Colons" / "Docs" / "a:b.guide", "colon");
    OrvaneTesting::writeText(dir / "Colons" / "Plain", "fine");
    OrvaneTesting::writeText(dir / "Case" / "ReadMe", "one");
    OrvaneTesting::writeText(dir / "Case" / "README", "two");
    OrvaneTesting::writeText(dir / "Case" / "Docs" / "Guide", "three");
    OrvaneTesting::writeText(dir / "Case" / "Docs" / "guide", "four");
    OrvaneTesting::writeText(dir / "Case" / "Docs" / "Other", "five");
    OrvaneTesting::writeText(dir / "kick.rom", "This is a text file, not a Kickstart ROM.");
    OrvaneTesting::writeFile(dir / "zeros.rom", DiskKit::Bytes(524288, 0));
    const fs::path kickstart = kickstartStandIn(dir / "kick40.rom");
    fs::create_directories(dir / "a folder.hdf");
    // A disk with 2 MB free, and a folder of 4 MB to copy onto its image.
    OrvaneTesting::SmallFolder full(dir / "full", 2 << 20);
    OrvaneTesting::writeFile(dir / "Big" / "data.bin", OrvaneTesting::pseudoRandomBytes(4 << 20, 9));

    const fs::path pistorm = changedProfile(
        dir / "pistorm.json", [](nlohmann::json& c) { c["hardware"]["targetPlatform"] = "pistorm"; });
    const fs::path bootable = editedProfile(dir, "\"buildBlank\"", "\"buildBootable\"");
    const fs::path bootable32 = changedProfile(dir / "bootable32.json", [](nlohmann::json& c) {
        c["build"]["mode"] = "buildBootable";
        c["media"] = {{"installMediaVersionChoice", "3.2"}};
    });
    struct Case {
        std::string what;
        fs::path profile;
        std::vector<std::string> options;
        std::string finding;
        fs::path output = {};
        // What the run must not say.
        std::string absent = {};
    };
    const Case cases[] = {
        {"bootable from a folder of games",
         bootable,
         {"--adf-dir", (dir / "games").string()},
         "[error] No AmigaOS disks in the ADF folder: “games” holds no AmigaOS install disk (such as "
         "Workbench3.2.adf), so the build would have no system to install."},
        {"long names for an FFS partition",
         profileCopying(dir / "source.json", source),
         {},
         "[error] Names too long for DH0: DH0 keeps names of up to 30 characters, and “Source” holds longer "
         "ones: Docs/A guide whose name is too long for FFS.guide, Docs/Another name that FFS cannot "
         "keep.txt, "
         "Zz a third name longer than thirty.txt and 1 more. Shorten them, or choose PFS3 for DH0.\n"},
        {"names with a colon",
         profileCopying(dir / "colons.json", dir / "Colons"),
         {},
         "[error] Names DH0 cannot hold: AmigaDOS names cannot hold “:” or “/”, and “Colons” holds names "
         "with "
         "them: Docs/a:b.guide, file:with:colon_0000.txt. Rename them before copying “Colons” into DH0.\n"},
        {"names that differ only in case",
         profileCopying(dir / "case.json", dir / "Case"),
         {},
         "[error] Names that are one name on DH0: DH0 does not tell upper from lower case, and “Case” holds "
         "names that differ only in case, of which it would keep one: Docs/Guide and Docs/guide, README and "
         "ReadMe. Rename one of each.\n"},
        {"a text file as the Kickstart of a PiStorm card",
         pistorm,
         {"--adf-dir", (dir / "adfs").string(), "--kickstart", (dir / "kick.rom").string()},
         "[error] Not a Kickstart ROM: kick.rom is 41 bytes; a Kickstart ROM is 256 KB, 512 KB or 1 MB, so "
         "this "
         "file cannot be one. Choose the Kickstart ROM file of your Amiga.\n"},
        {"512 KB of zeros as the Kickstart of a PiStorm card",
         pistorm,
         {"--adf-dir", (dir / "adfs").string(), "--kickstart", (dir / "zeros.rom").string()},
         "[error] Not a Kickstart ROM: zeros.rom holds nothing but the byte 0x00, over and over: a dump of "
         "no "
         "ROM. Choose the Kickstart ROM file of your Amiga.\n",
         {},
         "Unknown ROM"},
        {"a Kickstart that is not there for a UAE image",
         shippedBlankProfile,
         {"--kickstart", (dir / "no-such.rom").string()},
         "[error] Kickstart ROM missing: There is no file at " + (dir / "no-such.rom").string() +
             ". Choose your Kickstart ROM file again.\n"},
        {"AmigaOS 3.1 media for the 32 GB card",
         changedProfile(dir / "card31.json",
                        [](nlohmann::json& c) {
                            c["hardware"]["targetPlatform"] = "pistorm";
                            c.erase("partitions");
                        }),
         {"--adf-dir", (dir / "adfs31").string(), "--kickstart", kickstart.string()},
         "[error] SDH1 needs a newer FastFileSystem: SDH1 (Work) is 2 GB or larger, so it is formatted with "
         "long names (DOS\\7), which needs FastFileSystem 46 or later; the install media have only an older "
         "one (Workbench3.1.adf has version 40.1). Choose PFS3 for SDH1, make it smaller than 2 GB, or build "
         "from AmigaOS 3.2 media.\n"},
        {"a folder as the output",
         shippedBlankProfile,
         {},
         "[error] Output is a folder: " + (dir / "a folder.hdf").string() +
             " is a folder, and an image is written as a file.",
         dir / "a folder.hdf"},
        {"an output folder that is not there",
         shippedBlankProfile,
         {},
         "[error] Output folder missing: The folder for the output image does not exist: " +
             (dir / "no-folder").string() + "\n",
         dir / "no-folder" / "never.img"},
        {"an output on a disk without room",
         profileCopying(dir / "big.json", dir / "Big"),
         {},
         "[error] Not enough room for the image: The build needs ",
         full.path() / "never.img"},
        {"bootable from an ADF folder that is not there",
         bootable32,
         {"--adf-dir", (dir / "no-adfs").string()},
         "[error] ADF source folder not accessible: Path does not exist or volume is not mounted: " +
             (dir / "no-adfs").string() + "\n",
         {},
         "Update disk"},
    };
    for (const auto& c : cases) {
        const fs::path image = c.output.empty() ? dir / "never.img" : c.output;
        std::vector<std::string> args{"--build-profile", c.profile.string(), "--output", image.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome run = runOrvane(args);
        EXPECT_EQ(run.status, 2) << c.what << "\n" << run.out << run.err;
        EXPECT_TRUE(contains(run.err, c.finding)) << c.what << "\n" << run.err;
        EXPECT_TRUE(contains(run.err, "Build validation failed: 1 error found (listed above).\n"))
            << c.what << "\n"
            << run.err;
        if (!c.absent.empty()) {
            EXPECT_FALSE(contains(run.out + run.err, c.absent)) << c.what << "\n" << run.out << run.err;
        }
        if (c.output.empty()) {
            EXPECT_FALSE(fs::exists(image)) << c.what;
        }
        for (const fs::path& folder : {dir, full.path()})
            for (const auto& entry : fs::directory_iterator(folder))
                EXPECT_EQ(entry.path().filename().string().find("never"), std::string::npos)
                    << c.what << ": " << entry.path();
    }
    EXPECT_TRUE(fs::is_directory(dir / "a folder.hdf"));
}

// An offline PiStorm card whose RTG set-up would download Picasso96, and whose Emu68 boot files are
// a release download as well, is refused before anything is written, naming each feature and what
// to do, instead of failing once the image is made.
TEST(CliBuild, AnOfflineCardWithoutPicasso96IsRefusedBeforeTheImage) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    user.defaults->setBool("emu68.offlinePackageMode", true);
    ASSERT_TRUE(user.defaults->synchronize());
    OrvaneTesting::writeStandInSet(dir / "adfs", StandInBuildInputs::installMedia());
    BuildKit::BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
    c.hardware.targetPlatform = BuildKit::TargetPlatform::pistorm;
    c.partitions.totalImageGB = 2;
    OrvaneTesting::writeText(dir / "card.json", BuildKit::BuildProfileFile("Offline card", c, {}).encoded());
    const Outcome run = runOrvane({"--build-profile", (dir / "card.json").string(), "--output",
                                   (dir / "card.img").string(), "--adf-dir", (dir / "adfs").string(),
                                   "--kickstart", kickstartStandIn(dir / "kick.rom", 47).string()});
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_TRUE(contains(run.err,
                         "[error] The PiStorm RTG set-up (Picasso96) cannot be had: It needs "
                         "Picasso96-shareware.lha: this computer is set to work "
                         "offline, and the download cache holds no copy of it. Go online and build "
                         "again, or choose your Picasso96 archive (iComp) in the Packages section.\n"))
        << run.err;
    // The card's boot files too are a release download it cannot have.
    EXPECT_TRUE(contains(run.err,
                         "[error] The PiStorm boot files cannot be had: A PiStorm card starts Emu68 "
                         "from its boot partition, and its release is downloaded: this computer is set "
                         "to work offline, and the download cache holds no copy of it."))
        << run.err;
    // And LhA, which every system gets.
    EXPECT_TRUE(contains(run.err, "[error] LhA, which every system gets, cannot be had: ")) << run.err;
    EXPECT_TRUE(contains(run.err, "Build validation failed: 3 errors found (listed above).\n")) << run.err;
    EXPECT_FALSE(fs::exists(dir / "card.img"));
}

// A blank PiStorm card without a Kickstart is refused for want of the Kickstart, also when the
// install media for its FastFileSystem are there; without them it asks for both at once.
TEST(CliBuild, ABlankCardAsksForWhatItLacks) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    OrvaneTesting::writeStandInSet(dir / "adfs", OrvaneTesting::standIn32Set());
    const fs::path card = changedProfile(
        dir / "card.json", [](nlohmann::json& c) { c["hardware"]["targetPlatform"] = "pistorm"; });
    const Outcome withMedia = runOrvane({"--build-profile", card.string(), "--output",
                                         (dir / "card.img").string(), "--adf-dir", (dir / "adfs").string()});
    EXPECT_EQ(withMedia.status, 2) << withMedia.out << withMedia.err;
    EXPECT_TRUE(contains(withMedia.err,
                         "Build validation failed: This blank-partition build still needs a Kickstart "
                         "ROM.\n"))
        << withMedia.err;
    const Outcome without =
        runOrvane({"--build-profile", card.string(), "--output", (dir / "card.img").string()});
    EXPECT_EQ(without.status, 2) << without.out << without.err;
    EXPECT_TRUE(contains(without.err,
                         "Build validation failed: This blank-partition build still needs a Kickstart ROM "
                         "and AmigaOS media for FastFileSystem (or PFS3 as the selected filesystem).\n"))
        << without.err;
    EXPECT_FALSE(fs::exists(dir / "card.img"));
}

// A name with characters AmigaDOS names cannot hold gets "_" for each of them, said before the
// build and in its log: the volume would store "?", a wildcard on the Amiga.
TEST(CliBuildPeer, NamesOutsideLatin1AreCopiedWithAnUnderscore) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    OrvaneTesting::writeText(dir / "Mixed" / "Caf\xC3\xA9 \xE2\x98\x95.txt", "coffee");
    OrvaneTesting::writeText(dir / "Mixed" / "Notes \xE2\x9C\x93" / "\xC3\x9Cn\xC3\xAF.txt", "Latin-1 stays");
    const fs::path image = dir / "mixed.hdf";
    const Outcome run =
        runOrvane({"--build-profile", profileCopying(dir / "mixed.json", dir / "Mixed").string(), "--output",
                   image.string()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out,
                         "[warning] Names renamed for DH0: “Mixed” holds names with characters AmigaDOS "
                         "names cannot hold; they are copied into DH0 with “_” in their place (“?” "
                         "would be a wildcard there): Caf\xC3\xA9 \xE2\x98\x95.txt \u2192 Caf\xC3\xA9 "
                         "_.txt, Notes \xE2\x9C\x93 \u2192 Notes _.\n"))
        << run.out;
    for (const std::string line :
         {"==> Renamed Caf\xC3\xA9 \xE2\x98\x95.txt to “Caf\xC3\xA9 _.txt” on DH0: its name has characters "
          "AmigaDOS names cannot hold\n",
          "==> Renamed Notes \xE2\x9C\x93 to “Notes _” on DH0: its name has characters AmigaDOS names cannot "
          "hold\n"})
        EXPECT_TRUE(contains(run.out, line)) << line << run.out;
    const auto listing = OrvaneTesting::runTool(
        {ORVANE_DISKWRIGHT, "disk", "fs", "dir", image.string(), "DH0", "--recursive"}, "diskwright", 60);
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_TRUE(contains(listing.out, "Caf\xC3\xA9 _.txt")) << listing.out;
    EXPECT_TRUE(contains(listing.out, "Notes _/\xC3\x9Cn\xC3\xAF.txt")) << listing.out;
    EXPECT_FALSE(contains(listing.out, "?")) << listing.out;
}

namespace {

// An offline build by the real program of a bootable profile from the stand-in install set and one
// more floppy beside it in the ADF folder, with the LhA an earlier online build left in the cache.
struct BuildBesideTheInstallDisks {
    Outcome run;
    fs::path image;
    std::vector<OrvaneTesting::StandInAdf> media = StandInBuildInputs::installMedia();
};

BuildBesideTheInstallDisks buildBesideTheInstallDisks(IsolatedUser& user,
                                                      const BuildKit::BuildConfiguration& c,
                                                      const std::string& floppy, const std::string& volume,
                                                      const std::vector<OrvaneTesting::AdfFile>& files) {
    const fs::path dir = user.dir.path();
    user.defaults->setBool("emu68.offlinePackageMode", true);
    EXPECT_TRUE(user.defaults->synchronize());
    BuildBesideTheInstallDisks build;
    OrvaneTesting::writeStandInSet(dir / "adfs", build.media);
    OrvaneTesting::writeCachedLha(BuildKit::EngineDownloadCache::directory());
    OrvaneTesting::makeAdf(dir / "adfs" / floppy, volume, files);
    OrvaneTesting::writeText(dir / "bootable.json", BuildKit::BuildProfileFile("Game disk", c, {}).encoded());
    build.image = dir / "bootable.hdf";
    build.run = runOrvane({"--build-profile", (dir / "bootable.json").string(), "--output",
                           build.image.string(), "--adf-dir", (dir / "adfs").string()});
    return build;
}

} // namespace

// A game floppy kept beside the install disks, with its own C/Dir and S/Startup-Sequence, is left
// out and named before the build and in its log: the system keeps the Workbench disk's commands.
// A source folder set for a partition is said to be unused by a bootable build.
TEST(CliBuildPeer, AGameDiskBesideTheInstallDisksIsLeftOut) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    BuildKit::BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
    c.partitions.amigaPartitions[1].sourceDirectoryPath = (dir / "Work").string();
    fs::create_directories(dir / "Work");
    const auto [run, image, media] =
        buildBesideTheInstallDisks(user, c, "Lemmings.adf", "Lemmings",
                                   {{"C/Dir", OrvaneTesting::handlerBinary("$VER: Dir 1.0 (the game's own)")},
                                    {"S/Startup-Sequence", OrvaneTesting::bytesOfText("Lemmings\n")},
                                    {"Lemmings/Lemmings", OrvaneTesting::hunkStub("Lemmings")}});
    // Built, without the game disk, named in the summary; the two small Aminet tools an offline
    // build with an empty download cache lacks are the build's own, named apart and not said to
    // be missing from the build.
    ASSERT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "⚠️ Build complete without Lemmings.adf: bootable.hdf [")) << run.out;
    EXPECT_TRUE(contains(run.out, "  Left out (added by the build): mecho — ")) << run.out;
    const std::string why = "not an AmigaOS install disk (volume “Lemmings”)";
    EXPECT_TRUE(contains(run.out, "  Left out: Lemmings.adf — " + why + "\n")) << run.out;
    EXPECT_TRUE(
        contains(run.out, "[warning] ADFs left out (1): The ADF folder holds disks that are no install "
                          "disks of AmigaOS 3.2; they are not unpacked, so none of their files replaces "
                          "one of the system: Lemmings.adf (" +
                              why + ").\n"))
        << run.out;
    EXPECT_TRUE(contains(run.out, "==> Left out Lemmings.adf: " + why + "\n")) << run.out;
    EXPECT_FALSE(contains(run.out, "  -> Lemmings.adf\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "[warning] Source folder of DH1 not copied: Bootable builds do not copy "
                                  "partition source folders, so nothing of “Work” goes into DH1."))
        << run.out;

    expectTheWorkbenchDisksDir(dir, image, media);
    const auto root = OrvaneTesting::runTool({ORVANE_DISKWRIGHT, "disk", "fs", "dir", image.string(), "DH0"},
                                             "diskwright", 60);
    EXPECT_FALSE(contains(root.out, "Lemmings")) << root.out;
}

// A game's installer floppy whose volume is named "Install" bears no release: it is left out by
// name, and the system's C/Dir stays the one of the Workbench disk.
TEST(CliBuildPeer, AGameInstallerNamedInstallIsNotUnpackedOverTheSystem) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    const auto [run, image, media] = buildBesideTheInstallDisks(
        user, AppCoreTestSupport::smallBootableUae(), "GameInstall-Disk0.adf", "Install",
        {{"C/Dir", OrvaneTesting::handlerBinary("$VER: Dir 1.0 (the installer's own)")},
         {"S/Startup-Sequence", OrvaneTesting::bytesOfText("Installer\n")}});
    ASSERT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_TRUE(contains(
        run.out, "  Left out: GameInstall-Disk0.adf — not an AmigaOS install disk (volume “Install”)\n"))
        << run.out;
    EXPECT_FALSE(contains(run.out, "  -> GameInstall-Disk0.adf\n")) << run.out;

    expectTheWorkbenchDisksDir(dir, image, media);
}

// With 3.2 chosen, the disks of its point releases belong to it: an Extras3.2.2.adf beside the 3.2
// set is unpacked with the rest, and the build is complete.
TEST(CliBuildPeer, APointReleaseDiskOfTheChosenReleaseIsUnpacked) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    user.defaults->setBool("emu68.offlinePackageMode", true);
    ASSERT_TRUE(user.defaults->synchronize());
    OrvaneTesting::writeStandInSet(dir / "adfs", StandInBuildInputs::installMedia());
    OrvaneTesting::writeLha(BuildKit::EngineDownloadCache::directory() / "lha_68k.lha",
                            {{"lha_68k", OrvaneTesting::hunkStub("LhA 2.15 (68000)")}});
    // And the small tools every system's scripts call.
    OrvaneTesting::writeLha(BuildKit::EngineDownloadCache::directory() / "mecho.lha",
                            {{"mecho/mecho", OrvaneTesting::hunkStub("mecho")}});
    OrvaneTesting::writeLha(
        BuildKit::EngineDownloadCache::directory() / "ScreenNotify10.lha",
        {{"ScreenNotify/Libs/screennotify.library", OrvaneTesting::hunkStub("screennotify")}});
    OrvaneTesting::makeAdf(dir / "adfs" / "Extras3.2.2.adf", "Extras3.2.2",
                           {{"Tools/PointTool", OrvaneTesting::hunkStub("PointTool 47.2")}});
    const BuildKit::BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
    OrvaneTesting::writeText(dir / "bootable.json",
                             BuildKit::BuildProfileFile("Point release", c, {}).encoded());

    const fs::path image = dir / "bootable.hdf";
    const Outcome run = runOrvane({"--build-profile", (dir / "bootable.json").string(), "--output",
                                   image.string(), "--adf-dir", (dir / "adfs").string()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "  -> Extras3.2.2.adf\n")) << run.out;
    EXPECT_FALSE(contains(run.out, "Extras3.2.2.adf —")) << run.out;
}

// Without a session bus the secret store cannot be read; a build that needs no secret says nothing
// of it.
TEST(CliBuildPeer, NoSessionBusIsNoWordForABuildWithoutSecrets) {
    IsolatedUser user;
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedDisplay = qgetenv("DISPLAY");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus");
    qunsetenv("DISPLAY");
    const Outcome run = runOrvane(
        {"--build-profile", shippedBlankProfile.string(), "--output", (user.dir / "blank.hdf").string()});
    const fs::path wifi = editedProfile(user.dir.path(), "\"build\" : {",
                                        R"("network" : {"wifiConfig" : {"ssid" : "Attic"}}, "build" : {)");
    const Outcome withWiFi =
        runOrvane({"--build-profile", wifi.string(), "--output", (user.dir / "blank.hdf").string()});
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    if (!savedDisplay.isEmpty())
        qputenv("DISPLAY", savedDisplay);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(withWiFi.status, 0) << withWiFi.err;
    EXPECT_TRUE(contains(withWiFi.err, "⚠️ The secret store cannot be read (")) << withWiFi.err;
}

TEST(CliBuild, WithoutShippedAssetsTheSentenceAsksForAnAssetsFolder) {
    IsolatedUser user;
    OrvaneCore::AssetsBootstrapper::overrideResourcesRoot(user.dir / "no-resources");
    const fs::path bootable = editedProfile(user.dir.path(), "\"buildBlank\"", "\"buildBootable\"");
    const Outcome run = runInProcess(user, bootable, user.dir / "y.hdf");
    OrvaneCore::AssetsBootstrapper::overrideResourcesRoot(std::nullopt);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err,
                         "Build validation failed: Please select an ADF folder or an AmigaOS CD ISO and "
                         "an Assets folder.\n"))
        << run.err;
}

// The disk failing while the shipped Assets folder is copied into the data folder on first use:
// the build is refused saying that the copy failed, on which file and why, not asking the user to
// pick an Assets folder as if none were shipped.
TEST(CliBuild, AnAssetsCopyTheDiskFailsIsToldWithTheFileAndTheReason) {
    IsolatedUser user;
    const fs::path bootable = editedProfile(user.dir.path(), "\"buildBlank\"", "\"buildBootable\"");
    const auto result = OrvaneTesting::runTool(
        OrvaneCoreTesting::headlessOrvane(
            {"--build-profile", bootable.string(), "--output", (user.dir / "y.hdf").string()},
            {"ORVANE_FAULT_NAME=README.txt", "ORVANE_FAULT_AT=2"}),
        "orvane (build the Orvane target)", 300);
    EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
    EXPECT_TRUE(contains(result.err,
                         "Build validation failed: Please select an ADF folder or an AmigaOS CD ISO. "
                         "The Assets folder Orvane ships could not be copied into its data folder "
                         "on this computer ("))
        << result.err;
    EXPECT_TRUE(contains(result.err, "README.txt: Input/output error)")) << result.err;
    EXPECT_FALSE(contains(result.err, "and an Assets folder")) << result.err;
    EXPECT_FALSE(fs::exists(user.dataFolder() / "Assets" / "AmigaFiles")) << "nothing of the copy is left";
}

TEST(CliBuild, UnusableProfilesFailWithStatusOneAndWriteNothing) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    fs::create_directories(dir / "folder.json");
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    OrvaneTesting::writeText(dir / "text.json", "this is not JSON");
    OrvaneTesting::writeText(dir / "flat.json", R"({"name": "flat", "targetPlatform": "mister"})");
    OrvaneTesting::writeText(dir / "big.json", "[" + std::string(5 << 20, ' ') + "]");
    OrvaneTesting::writeText(dir / "locked.json", readText(shippedBlankProfile));
    fs::permissions(dir / "locked.json", fs::perms::none);
    for (const fs::path& profile :
         {dir / "missing.json", dir / "folder.json", dir / "fifo.json", fs::path("/dev/zero"),
          dir / "text.json", dir / "flat.json", dir / "big.json", dir / "locked.json"}) {
        if (profile == dir / "locked.json" && ::geteuid() == 0)
            continue; // root reads it anyway
        const Outcome run = runInProcess(user, profile, dir / "out.hdf");
        EXPECT_EQ(run.status, 1) << profile << run.out << run.err;
        EXPECT_EQ(run.err.rfind("Build failed: ", 0), 0u) << profile << run.err;
        EXPECT_GT(run.err.size(), std::string("Build failed: \n").size()) << profile;
        EXPECT_FALSE(fs::exists(dir / "out.hdf")) << profile;
    }
}

TEST(CliBuild, HostileLayoutsAreFindingsWithStatusTwo) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    std::string many = "\"amigaPartitions\" : [";
    for (int i = 0; i < 3000; ++i)
        many +=
            std::string(i ? "," : "") +
            R"j({"autoSizeFromSource":false,"blockSize":2048,"bootPriority":0,)j" +
            R"j("bootable":false,"fileSystemID":"FFS (DOS1)","id":"6F1C2E0A-3B7D-4C55-9E21-8A4F0B6D2C11",)j" +
            R"j("label":"W","name":"DH)j" + std::to_string(i) +
            R"j(","sizeMiB":256,"usesRemainingSpace":false})j";
    const struct {
        const char* what;
        std::string from, to;
    } cases[] = {
        {"overflowing size", "\"totalImageGB\" : 3", "\"totalImageGB\" : 9223372036854775807"},
        {"negative size", "\"sizeReductionMB\" : 0", "\"sizeReductionMB\" : 4000"},
        {"thousands of partitions", "\"amigaPartitions\" : [", many + "],\"unused\" : ["},
        {"a name with a colon", "\"name\" : \"DH1\"", "\"name\" : \"DH:1\""},
    };
    for (const auto& c : cases) {
        const fs::path profile = editedProfile(dir, c.from, c.to);
        const Outcome run = runInProcess(user, profile, dir / "out.hdf");
        EXPECT_EQ(run.status, 2) << c.what << "\n" << run.out << run.err;
        EXPECT_TRUE(contains(run.err, "Build validation failed: ")) << c.what << run.err;
        EXPECT_FALSE(fs::exists(dir / "out.hdf")) << c.what;
    }

    // A partition name with ":" is the layout's finding, printed before the count.
    const Outcome colon =
        runInProcess(user, editedProfile(dir, "\"name\" : \"DH1\"", "\"name\" : \"DH:1\""), dir / "out.hdf");
    const size_t finding = colon.err.find("[error] ");
    ASSERT_NE(finding, std::string::npos) << colon.err;
    EXPECT_LT(finding, colon.err.find("Build validation failed: 1 error found (listed above).\n"))
        << colon.err;

    const Outcome noFolder = runInProcess(user, shippedBlankProfile, dir / "no-such-folder" / "out.hdf");
    EXPECT_EQ(noFolder.status, 2) << noFolder.err;
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));

    // An output that is an input by another name: refused, the input untouched.
    OrvaneTesting::writeText(dir / "precious.rom", "keep me");
    fs::create_symlink(dir / "precious.rom", dir / "link.hdf");
    CLIBuildInvocation sameFile;
    sameFile.profileURL = shippedBlankProfile;
    sameFile.outputURL = dir / "link.hdf";
    sameFile.kickstartURL = dir / "precious.rom";
    const Outcome refused = runInProcess(user, sameFile);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_EQ(readText(dir / "precious.rom"), "keep me");
}

// The output given is the file written, also when its name has the form of a made one: a script
// that then boots the path it gave must find this build's image there.
TEST(CliBuild, TheOutputGivenIsTheFileWrittenWhateverItsName) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    for (const std::string name : {"mine.hdf", "uae_3gb_010170.hdf"}) {
        const Outcome run = runInProcess(user, shippedBlankProfile, dir / name);
        ASSERT_EQ(run.status, 0) << name << "\n" << run.err;
        std::vector<fs::path> images;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".hdf")
                images.push_back(entry.path());
        EXPECT_EQ(images, std::vector<fs::path>{dir / name});
        fs::remove(dir / name);
    }
}

TEST(CliBuild, APFS3PartitionGetsItsHandlerFromTheChosenArchiveAndTheUnpackedCopyGoes) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    const std::string handler = std::string("\x00\x00\x03\xF3", 4) + std::string(3000, 'h');
    DiskKit::LHAWriter writer(DiskKit::LHAWriterOptions{false, std::nullopt});
    writer.addFile("pfs3aio/L/pfs3aio",
                   DiskKit::ByteView(reinterpret_cast<const uint8_t*>(handler.data()), handler.size()));
    OrvaneTesting::writeFile(dir / "pfs3aio.lha", writer.finish());

    std::string text = readText(shippedBlankProfile);
    const std::string ffs = "\"fileSystemID\" : \"FFS (DOS1)\"";
    const size_t second = text.find(ffs, text.find(ffs) + 1);
    ASSERT_NE(second, std::string::npos);
    text.replace(second, ffs.size(), "\"fileSystemID\" : \"PFS3 (PDS3)\"");
    const std::string top = "\"configuration\" : {";
    ASSERT_NE(text.find(top), std::string::npos);
    text.replace(text.find(top), top.size(),
                 top + "\"options\" : {\"pfs3HandlerPath\" : \"" + (dir / "pfs3aio.lha").string() + "\"},");
    OrvaneTesting::writeText(dir / "pfs3.json", text);

    const Outcome run = runInProcess(user, dir / "pfs3.json", dir / "pfs3.hdf");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "PFS3: using your archive " + (dir / "pfs3aio.lha").string()));
    EXPECT_TRUE(contains(run.out, "PFS3: using pfs3aio"));

    // The handler went into the image's Rigid Disk Block, and the work partition is PFS3.
    const auto info =
        OrvaneTesting::runTool({ORVANE_DISKWRIGHT, "disk", "rdb-info", (dir / "pfs3.hdf").string()},
                               "diskwright (build the diskwright target)", 60);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_TRUE(contains(info.out, "PDS\\3")) << info.out;

    // Nothing of the unpacked archive outlives the build.
    for (const auto& entry : fs::directory_iterator(dir / "tmp"))
        EXPECT_NE(entry.path().filename().string().rfind("Orvane-PFS3AIO-", 0), 0u) << entry.path();
}

TEST(CliBuild, ASecretStoreThatCannotBeReadIsOneLineWhenTheBuildNeedsASecret) {
    IsolatedUser user;
    user.backend->setFailReads(true);
    OrvaneTesting::MessageCapture messages;
    // The shipped profile sets up no network and no agent: the store is not the build's business.
    Outcome run = runInProcess(user, shippedBlankProfile, user.dir / "blank.hdf");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const fs::path wifi = editedProfile(user.dir.path(), "\"build\" : {",
                                        R"("network" : {"wifiConfig" : {"ssid" : "Attic"}}, "build" : {)");
    run = runInProcess(user, wifi, user.dir / "blank.hdf");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "⚠️ The secret store cannot be read (reads are switched off); saved tokens and "
              "Wi-Fi passwords are not used.\n"
              "⚠️ No Wi-Fi password is saved for “Attic”; the image gets no password for it.\n");
    EXPECT_TRUE(messages.containing("keychain read failed").isEmpty());

    // The store's own log line is back for whoever uses it after the run.
    user.secrets.get("rovik-token");
    EXPECT_EQ(messages.containing("[Orvane] keychain read failed for rovik-token").size(), 1);
}

TEST(CliBuild, ServicesThisVersionLacksAreRefusedByName) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();

    // A boot menu on a blank image: its menu partition needs FastFileSystem from AmigaOS media,
    // so without them the profile is refused before anything is written.
    const fs::path menu = editedProfile(dir, "\"usesRemainingSpace\" : true",
                                        "\"usesRemainingSpace\" : true, \"inBootMenu\" : true");
    std::string text = readText(menu);
    text.replace(text.find("\"configuration\" : {"), 19,
                 "\"configuration\" : {\"options\" : {\"bootManagerEnabled\" : true},");
    OrvaneTesting::writeText(menu, text);
    const Outcome boot = runInProcess(user, menu, dir / "menu.hdf");
    EXPECT_EQ(boot.status, 2) << boot.out << boot.err;
    EXPECT_TRUE(contains(boot.err, "Build validation failed: This blank-partition build still needs AmigaOS "
                                   "media for FastFileSystem (or PFS3 as the selected filesystem).\n"))
        << boot.err;
    EXPECT_FALSE(fs::exists(dir / "menu.hdf"));

    // The card as destination needs the card named with --card: refused before anything is built.
    user.defaults->setString("emu68.buildDestination", "card");
    const fs::path classic =
        editedProfile(dir, "\"targetPlatform\" : \"mister\"", "\"targetPlatform\" : \"classic\"");
    const Outcome card = runInProcess(user, classic, dir / "card.hdf");
    EXPECT_EQ(card.status, 2) << card.out << card.err;
    EXPECT_TRUE(contains(card.err,
                         "The build destination is the card: name it with --card DEVICE (such as --card "
                         "/dev/sdb).\n"))
        << card.err;
    EXPECT_FALSE(fs::exists(dir / "card.hdf"));

    // A debug copy after the build: the image is built and kept.
    user.defaults->setString("emu68.buildDestination", "file");
    ::setenv("BRENLOW_DEBUG", "1", 1);
    const Outcome debug = runInProcess(user, classic, dir / "card.hdf");
    ::unsetenv("BRENLOW_DEBUG");
    EXPECT_EQ(debug.status, 0) << debug.out << debug.err;
    // The debug copy would be the image itself: it is left alone.
    EXPECT_TRUE(contains(debug.out, "Debug: HDF export skipped: card.hdf is the built image itself\n"))
        << debug.out;
    EXPECT_TRUE(fs::exists(dir / "card.hdf"));
}
