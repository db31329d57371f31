// The dedicated installers of Aminet archives whose layout the package rows cannot express.

#include <gtest/gtest.h>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/steps/packages/AminetExplicitInstaller.hpp"
#include "buildkit/tests/BuiltImageFixture.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/JLha.hpp"

using namespace BuildKit;
using namespace EngineTestSupport;
using namespace NativeCoreTestSupport;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;
using Installer = AminetExplicitInstaller;

namespace {

// Checks the dedicated installers against an image made by the fixture, using small LHA archives
// whose members are short texts, so a copied file is recognised by its content. Archives are
// packed into the test's temporary folder and build() runs before anything uses the context.
// withExtractedArchive then unpacks an archive and hands the extracted folder to a callback, which
// calls the installer; the callback's result decides the outcome unless unpacking itself fails.
// The tests then read files back from the image and look for exact log lines.
class StepsAminetExplicitPeer : public BuiltImageFixture {
protected:
    // An LHA archive of the given files (relative path -> content), made by jLHA.
    fs::path pack(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
        // A source folder per archive name, such as "src-GoVD.lha", keeps the files of several
        // archives in one test apart.
        const fs::path src = dir / ("src-" + name);
        std::vector<std::string> paths;
        for (const auto& [path, content] : files) {
            fs::create_directories((src / path).parent_path());
            OrvaneTesting::writeText(src / path, content);
            // The relative path is recorded, not the host path, so members are named as the
            // installers expect to find them, such as "GoVD/GoVD".
            paths.push_back(path);
        }
        const fs::path archive = dir / name;
        OrvaneTesting::jlhaPack(src, paths, {{archive, "-lh5-", 1}});
        return archive;
    }
};

} // namespace

TEST_F(StepsAminetExplicitPeer, ProgramFoldersIconsAndExtras) {
    // Two drawers hold a program of the same name. "player 3" on the image proves that the
    // AmigaAMP3 drawer wins, and that both it and its icon lose the 3 on the way to Programs.
    const fs::path amp = pack("AmigaAMP3-68k.lha", {{"AmigaAMP3/AmigaAMP", "player 3"},
                                                    {"AmigaAMP/AmigaAMP", "old player"},
                                                    {"AmigaAMP3.info", "icon"}});
    // There is no drawer icon in this archive, and the install must succeed without one reaching
    // Programs. Its libs and ENVARC files go to the system's own drawers.
    const fs::path ftpd = pack("rc-ftpd.lha", {{"RCFTPd/RCFTPd", "server"},
                                               {"RCFTPd/libs/taglist.library", "taglist"},
                                               {"RCFTPd/ENVARC/Sys/def_rc-ftpd.info", "default icon"}});
    const fs::path govd = pack("GoVD.lha", {{"GoVD/GoVD", "govd"}, {"GoVD.info", "icon"}});
    // A sound archive without a GoVD drawer: it unpacks, so the failure expected later comes from
    // the installer.
    const fs::path empty = pack("govd-empty.lha", {{"ReadMe", "nothing here"}});
    OrvaneTesting::writeText(dir / "GoVD.key", "KEY");
    settings.govdKeyFilePath = (dir / "GoVD.key").string();
    build();
    EXPECT_TRUE(Installer::withExtractedArchive(amp, "amigaamp", *context, [&](const fs::path& x) {
        return Installer::installAmigaAMP(x, *context, amp);
    }));
    EXPECT_EQ(text("Programs/AmigaAMP/AmigaAMP"), "player 3");
    EXPECT_EQ(text("Programs/AmigaAMP.info"), "icon");
    EXPECT_TRUE(logged("    installed AmigaAMP (AmigaAMP3-68k.lha)"));

    EXPECT_TRUE(Installer::withExtractedArchive(ftpd, "rcftpd", *context, [&](const fs::path& x) {
        return Installer::installRCFTPd(x, *context, ftpd);
    }));
    EXPECT_EQ(text("Libs/taglist.library"), "taglist");
    EXPECT_EQ(text("Prefs/Env-Archive/Sys/def_rc-ftpd.info"), "default icon");
    EXPECT_FALSE(present("Programs/RCFTPd.info"));

    EXPECT_TRUE(Installer::withExtractedArchive(govd, "govd", *context, [&](const fs::path& x) {
        return Installer::installGoVD(x, *context, govd);
    }));
    EXPECT_EQ(text("l/GoVD.key"), "KEY");
    EXPECT_TRUE(logged("  -> Installing GoVD key file: GoVD.key → SYS:L/"));

    EXPECT_FALSE(Installer::withExtractedArchive(empty, "govd", *context, [&](const fs::path& x) {
        return Installer::installGoVD(x, *context, empty);
    }));
    EXPECT_TRUE(logged("==> WARN: Could not locate GoVD app root inside govd-empty.lha"));

    OrvaneTesting::writeText(dir / "broken.lha", "not an archive at all, just words");
    // The callback would report success, so false can come only from the failed unpacking.
    EXPECT_FALSE(Installer::withExtractedArchive(dir / "broken.lha", "govd", *context,
                                                 [](const fs::path&) { return true; }));
    // Only the start of the line is compared, as the rest is the reason given for the failure.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.starts_with("==> WARN: Failed to extract broken.lha: ");
    }));
    // Every work folder is gone again.
    for (const auto& item : fs::directory_iterator(context->stageDir))
        EXPECT_FALSE(item.path().filename().string().starts_with("govd-")) << item.path();
}

// The same drawer is asked for twice, before and after the image has a default drawer icon, so the
// order of these steps matters.
TEST_F(StepsAminetExplicitPeer, DrawerIconsPreferTheSystemDefault) {
    OrvaneTesting::IconSpec own;
    // Not a drawer icon: drawers are type 2, which reads as 0x0200 below, so the check shows that
    // the icon was retyped.
    own.type = 3;
    own.currentX = 40;
    own.currentY = 50;
    const auto ownIcon = OrvaneTesting::buildIcon(own);
    const fs::path root = dir / "extracted";
    fs::create_directories(root);
    OrvaneTesting::writeFile(root / "LumiPass.info", ownIcon);
    build();
    settings.govdKeyFilePath.reset();

    const auto fromArchive = Installer::drawerIcon("LumiPass", root, *context);
    ASSERT_TRUE(fromArchive);
    EXPECT_EQ(DiskKit::IconPatcher::infoType(fromArchive->string()), 0x0200); // drawer type, pad byte 0
    // An icon from the archive keeps its own position.
    EXPECT_EQ(DiskKit::IconPatcher::iconPosition(fromArchive->string()),
              (std::pair<int32_t, int32_t>{40, 50}));
    // With neither an icon in the archive nor a default on the image, the result is empty; this
    // must run before def_drawer.info is copied in.
    EXPECT_FALSE(Installer::drawerIcon("Missing", root, *context));

    OrvaneTesting::IconSpec system;
    // Again not the drawer type, so the default icon must be retyped as well.
    system.type = 1;
    system.currentX = 7;
    system.currentY = 9;
    OrvaneTesting::writeFile(dir / "def_drawer.info", OrvaneTesting::buildIcon(system));
    context->fs().makeDirectory(context->bootPart, "Prefs/Env-Archive/Sys");
    context->sessions.session(context->bootPart)
        .copyFromHost(dir / "def_drawer.info", "Prefs/Env-Archive/Sys/def_drawer.info", false);
    // LumiPass.info still lies in root, so a changed result means the system's icon took
    // precedence.
    const auto fromSystem = Installer::drawerIcon("LumiPass", root, *context);
    ASSERT_TRUE(fromSystem);
    EXPECT_EQ(DiskKit::IconPatcher::infoType(fromSystem->string()), 0x0200);
    // Unlike the archive's icon, the default loses its position: 7, 9 must not be carried over to
    // the drawer.
    EXPECT_EQ(DiskKit::IconPatcher::iconPosition(fromSystem->string()), std::nullopt);
}
