// The package manager row "bundra-install", and the BigMig guest disk that other steps take drivers
// from.

#include <gtest/gtest.h>

#include "buildkit/steps/BigMigGuestDisk.hpp"
#include "buildkit/steps/packages/BundraInstallStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "testing/StandInArchives.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

void putAsset(StepImage& image, const std::string& relative, const std::string& bytes) {
    // The parent folders are made first, so a test can name an asset at any depth without
    // preparing the tree.
    fs::create_directories((image.assets() / relative).parent_path());
    OrvaneTesting::writeText(image.assets() / relative, bytes);
}

std::string iconText(uint8_t type) {
    // Icon data contains zero bytes. Building the string from a pair of iterators keeps them,
    // where a conversion from a C string would stop at the first one.
    const auto bytes = OrvaneTesting::typedIcon(type);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// Which front end the launcher opens, and which icon template it is made of.
TEST(StepsBundra, TheLauncherOpensTheBestFrontEnd) {
    struct Case {
        std::vector<std::string> programs; // of AmigaFiles/PkgManager
        std::vector<std::string> templates;
        std::string iconSet;
        std::string muiPackage; // a resolved package id, or ""
        std::string expectedLine;
        std::string expectedTemplate; // the template the launcher icon was made of, or ""
    };
    // With no graphical front end there is nothing to open, and with no template there is no icon,
    // so both end in a skip line. When both front ends are there, the MUI one is opened only if a
    // MUI package is among the resolved ones. The icon set decides the template separately:
    // "glowicons" takes bundra-gui.info, "standard" the classic one.
    const std::vector<Case> cases = {
        {{"bundra"},
         {"bundra-gui.info", "bundra-gui-classic.info"},
         "standard",
         "",
         "==> bundra launcher skipped (no front-end installed)",
         ""},
        {{"bundra", "bundra-gui"}, {}, "standard", "", "==> bundra launcher skipped (no icon template)", ""},
        {{"bundra", "bundra-gui", "bundra-mui"},
         {"bundra-gui.info", "bundra-gui-classic.info"},
         "glowicons",
         "",
         "==> Installed bundra launcher -> SYS:Tools/bundra (opens SYS:Tools/Orvane/bundra-gui)",
         "bundra-gui.info"},
        {{"bundra", "bundra-gui", "bundra-mui"},
         {"bundra-gui.info", "bundra-gui-classic.info"},
         "standard",
         "MUI38",
         "==> Installed bundra launcher -> SYS:Tools/bundra (opens SYS:Tools/Orvane/bundra-mui)",
         "bundra-gui-classic.info"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedLine);
        StepImage image;
        image.settings.iconSet = c.iconSet;
        if (!c.muiPackage.empty()) {
            ResolvedPackage mui;
            mui.id = c.muiPackage;
            image.settings.resolvedPackages = {mui};
        }
        for (const auto& program : c.programs)
            putAsset(image, "AmigaFiles/PkgManager/" + program, program + " program");
        // The icon type serves as a marker: the first template gets type 3, the second type 4. The
        // last check of the loop reads from it which template was used.
        for (size_t i = 0; i < c.templates.size(); ++i)
            putAsset(image, "IconTemplates/" + c.templates[i], iconText(uint8_t(3 + i % 2)));
        image.seedSystem();
        ASSERT_TRUE(image.runRow("bundra-install"));
        EXPECT_EQ(image.logged.lines.back(), c.expectedLine);
        // The programs are copied in the skipped cases too; only the launcher depends on a front
        // end and a template.
        for (const auto& program : c.programs)
            EXPECT_EQ(image.read("Tools/Orvane/" + program), program + " program");
        if (c.expectedTemplate.empty())
            continue;
        EXPECT_EQ(image.read("Tools/bundra"), "bundra - the Bundra package manager.\nDouble-click this icon "
                                              "(or its dock button) to open it.\n");
        // infoType reads from a path on the host, so the icon is first copied out of the image.
        const fs::path icon = image.dir / "launcher.info";
        OrvaneTesting::writeText(icon, image.read("Tools/bundra.info"));
        // The type sits above the low byte, hence the shift. It has to be 4, a Workbench project,
        // in both cases, also where the template was of type 3: the launcher is a text file that
        // is opened by another program.
        EXPECT_EQ(DiskKit::IconPatcher::infoType(icon.string()) >> 8, 4);
        // The icon of the front end itself keeps the type of its template, so 3 stands for
        // bundra-gui.info and 4 for the classic one.
        EXPECT_EQ(image.read("Tools/Orvane/bundra-gui.info"),
                  iconText(c.expectedTemplate == "bundra-gui.info" ? 3 : 4));
    }
}

// The package manager is on by default: without its program the row neither runs nor counts, and
// the check before the build warns where to put it; a copy in UserFiles counts.
TEST(StepsBundra, AMissingProgramWarnsAndAUserCopyCounts) {
    StepImage image;
    EXPECT_FALSE(image.runRow("bundra-install"));
    const auto missing = image.missingInputs("bundra-install");
    ASSERT_EQ(missing.size(), 1u);
    // The missing program is reported as a warning only, and the path shown is the one in
    // UserFiles, where a user's own copy is looked for.
    EXPECT_TRUE(missing[0].warnOnly);
    EXPECT_EQ(missing[0].where, (image.assets() / "UserFiles/AmigaFiles/PkgManager/bundra").string());

    putAsset(image, "UserFiles/AmigaFiles/PkgManager/bundra", "user's bundra");
    EXPECT_TRUE(image.missingInputs("bundra-install").empty());
    // The system has to be seeded before the row runs, and only now, as the first call above was
    // expected not to run at all.
    image.seedSystem();
    ASSERT_TRUE(image.runRow("bundra-install"));
    EXPECT_EQ(image.read("Tools/Orvane/bundra"), "user's bundra");

    // This image lacks the program as well, but with the package manager switched off its absence
    // is not reported.
    StepImage off;
    off.settings.installBundra = false;
    EXPECT_TRUE(off.missingInputs("bundra-install").empty());
}

namespace {

// The downloads and a guest disk pinned as served.
struct GuestDisk {
    GuestDisk() {
        // Two of the files share a name in different folders and differ in content, so a lookup by
        // file name alone would return the wrong one.
        OrvaneTesting::writeBigMigGuestDisk(
            dir / "guest.hdf", {{"Devs/Networks/zz9000net.device", OrvaneTesting::hunkStub("zz9000net")},
                                {"Libs/zz9000net.device", OrvaneTesting::hunkStub("other folder, same name")},
                                {"Libs/mhi.library", OrvaneTesting::hunkStub("mhi")}});
        // The bytes are read back once the disk is finished, then served and pinned, so that the
        // size and digest of the pin belong to exactly what the server sends. The tests also make
        // their altered copies from `bytes`.
        bytes = OrvaneTesting::readFile(dir / "guest.hdf");
        downloads.serve("/guest.hdf", bytes);
        pin(bytes);
    }
    void pin(const DiskKit::Bytes& expected) {
        // Sets the expected size and digest along with the address. It does not change what is
        // served, which is why serving and pinning are separate steps.
        downloads.setEndpoint("bigmig-guest", downloads.url("/guest.hdf"), int64_t(expected.size()),
                              OrvaneTesting::sha256Hex(expected));
    }
    OrvaneTesting::TempDir dir;
    StepDownloads downloads;
    DiskKit::Bytes bytes;
};

} // namespace

TEST(StepsBigMigGuestDisk, CopiesFilesOutOfThePinnedDisk) {
    GuestDisk guest;
    StepImage image;
    const auto copies =
        downloadGuestHDF({"Devs/Networks/zz9000net.device", "Libs/zz9000net.device"}, image.context());
    ASSERT_EQ(copies.size(), 2u);
    // The number in front is the position in the request. Without it the two files of the same
    // name would end up in one path and the second would replace the first.
    EXPECT_EQ(copies.at("Devs/Networks/zz9000net.device").filename(), "0-zz9000net.device");
    EXPECT_EQ(copies.at("Libs/zz9000net.device").filename(), "1-zz9000net.device");
    EXPECT_EQ(OrvaneTesting::readFile(copies.at("Libs/zz9000net.device")),
              OrvaneTesting::hunkStub("other folder, same name"));
    EXPECT_EQ(image.logged.lines.front(),
              "==> Download: obtaining BigMig_Guest_20261019.hdf (cache/127.0.0.1)");
    // An empty request still goes through obtaining the disk but returns no copies. The disk is in
    // the cache by now, so the server has seen one request in total.
    EXPECT_TRUE(downloadGuestHDF({}, image.context()).empty());
    EXPECT_EQ(guest.downloads.requests("/guest.hdf"), 1);
}

// A cached copy that is not the pinned file names the difference; a missing path names the path;
// a disk without its partition is the disk kit's error; no pin at all stops before any download.
TEST(StepsBigMigGuestDisk, RefusesWhatIsNotThePinnedDisk) {
    GuestDisk guest;
    StepImage image;
    // An empty request is enough to fill the cache, whose file is replaced with altered copies
    // below.
    downloadGuestHDF({}, image.context());
    auto flipped = guest.bytes;
    // Flipping one bit leaves the size as it was, so only the digest can show the difference.
    flipped[1000] ^= 0x01;
    OrvaneTesting::writeFile(guest.downloads.cacheDir() / BigMigGuestDisk::fileName, flipped);
    // With a 404 as the answer, a new download cannot take the place of the altered copy, and the
    // error has to speak of the file in the cache.
    guest.downloads.server.addReplies("/guest.hdf", {{404}});
    const auto error = NativeCoreTestSupport::nativeErrorOf([&] { downloadGuestHDF({}, image.context()); });
    EXPECT_EQ(error.detail(),
              "BigMig_Guest_20261019.hdf is not the BigMig guest disk Orvane was tested with (SHA-256 " +
                  OrvaneTesting::sha256Hex(flipped) +
                  "). Delete it from the download cache and build again; if it still differs, the "
                  "file on 127.0.0.1 has changed.");

    auto shorter = guest.bytes;
    // Now the size is wrong too, and the message has to give both sizes, the one found and the one
    // pinned.
    shorter.resize(shorter.size() - 512);
    OrvaneTesting::writeFile(guest.downloads.cacheDir() / BigMigGuestDisk::fileName, shorter);
    EXPECT_NE(NativeCoreTestSupport::nativeErrorOf([&] { downloadGuestHDF({}, image.context()); })
                  .detail()
                  .find("(" + std::to_string(shorter.size()) + " bytes, expected " +
                        std::to_string(guest.bytes.size()) + ")"),
              std::string::npos);

    // The right bytes are put back so that the check of the disk passes and the error comes from
    // the path that is not on it.
    OrvaneTesting::writeFile(guest.downloads.cacheDir() / BigMigGuestDisk::fileName, guest.bytes);
    const auto missing = NativeCoreTestSupport::nativeErrorOf(
        [&] { downloadGuestHDF({"Libs/none.library"}, image.context()); });
    EXPECT_TRUE(
        missing.detail().starts_with("Libs/none.library could not be read from BigMig_Guest_20261019.hdf: "))
        << missing.detail();

    // A disk without "BMG0", pinned as it is.
    OrvaneTesting::writeRdbImage(guest.dir / "other.hdf", 8LL << 20, {{"DH0", {}, 0}});
    const auto other = OrvaneTesting::readFile(guest.dir / "other.hdf");
    // The cache file has the same name whatever the address, so the old disk must be removed or it
    // would be found in place of the new one.
    std::filesystem::remove(guest.downloads.cacheDir() / BigMigGuestDisk::fileName);
    guest.downloads.serve("/other.hdf", other);
    guest.downloads.setEndpoint("bigmig-guest", guest.downloads.url("/other.hdf"), int64_t(other.size()),
                                OrvaneTesting::sha256Hex(other));
    EXPECT_ANY_THROW(downloadGuestHDF({}, image.context()));

    // Without a pin the disk serves as its download was checked (a sound Rigid Disk Block), its
    // digest recorded; a file that is no hard-disk image is refused and not kept.
    guest.downloads.serve("/unpinned.hdf", guest.bytes);
    // An endpoint set without size and digest is an endpoint without a pin.
    guest.downloads.setEndpoint("bigmig-guest", guest.downloads.url("/unpinned.hdf"));
    EXPECT_NO_THROW(downloadGuestHDF({}, image.context()));
    const auto cached = guest.downloads.cacheDir() / BigMigGuestDisk::fileName;
    // The digest is kept beside the disk, in a file of the same name with ".sha256" added, as hex
    // text and a line end.
    EXPECT_EQ(OrvaneTesting::readFile(std::filesystem::path(cached.string() + ".sha256")),
              OrvaneTesting::bytesOfText(OrvaneTesting::sha256Hex(guest.bytes) + "\n"));
    // The accepted disk is removed so that the next call has to download. A web page served in its
    // place must end in a download error and leave no file that a later build would take from the
    // cache.
    std::filesystem::remove(cached);
    guest.downloads.serve("/page.hdf", OrvaneTesting::bytesOfText("<html>Moved</html>\n"));
    guest.downloads.setEndpoint("bigmig-guest", guest.downloads.url("/page.hdf"));
    EXPECT_THROW(downloadGuestHDF({}, image.context()), EngineDownloadError);
    EXPECT_FALSE(std::filesystem::exists(cached));
}
