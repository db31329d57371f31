// The "ibrowse-amissl" row: IBrowse and AmiSSL from the staged archives, then IBrowse's borderless
// icons, the user's key file and the first-boot script that patches its image codecs.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "buildkit/steps/drivers/IBrowseAmiSSLStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "testing/DriverStandIns.hpp"

using namespace BuildKit;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

std::string ibText(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Counts newlines, so an unfinished last line would be missed. Both texts measured here are also
// checked to end in a newline.
size_t lineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Of the three actions, the first alone is a complete request for a borderless icon. The second
// names no file and the third uses another verb; neither may change anything, which is why the
// emulator test expects IBrowse.info exactly as archived.
struct IBrowseBuild {
    explicit IBrowseBuild(TargetPlatform target = TargetPlatform::classic) : image(target) {
        ResolvedPackage package;
        package.id = "IBrowse";
        package.postInstallActions = {"borderless-icon:Programs/Ibrowse.info",
                                      "borderless-icon:", "other:Programs/Ibrowse/IBrowse.info"};
        image.settings.resolvedPackages.push_back(package);
    }
    // Leaving one archive out lets a test follow the other program alone, as KeyFiles does with
    // IBrowse.
    void stage(bool ibrowse = true, bool amissl = true) {
        std::vector<std::pair<std::string, DiskKit::Bytes>> archives;
        if (ibrowse)
            archives.emplace_back("IBrowse30.lha",
                                  OrvaneTesting::lhaArchive(OrvaneTesting::ibrowseArchive()));
        if (amissl)
            archives.emplace_back("AmiSSL-5.20.lha",
                                  OrvaneTesting::lhaArchive(OrvaneTesting::amisslArchive()));
        image.stagePackages(archives);
    }
    StepImage image;
};

} // namespace

// Archives by name order whatever their case, the prefix at the start of the name, regular
// files only.
TEST(StepsDriversIBrowse, ArchivePickOrder) {
    for (const auto& [names, picked] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"ibrowse24.lha", "IBrowse30.lha"}, "IBrowse30.lha"},
             {{"old-ibrowse.lha"}, ""},
             {{"IBROWSE30.LHA"}, "IBROWSE30.LHA"},
             {{"ibrowse30.lha/", "ibrowse31.lha"}, "ibrowse31.lha"},
             {{"ibrowse30.zip"}, ""}}) {
        StepImage image(TargetPlatform::classic);
        const fs::path folder = image.stagePackages({});
        for (const auto& name : names) {
            // A trailing slash in the table asks for a folder. ibrowse30.lha then exists but is no
            // archive, and the search must go on to 31.
            if (name.ends_with("/"))
                fs::create_directories(folder / name);
            else
                OrvaneTesting::writeText(folder / name, "x");
        }
        const auto found = IBrowseAmiSSLStep::findLocalArchive("ibrowse", image.context());
        // An empty name stands for no archive found. The files hold just "x", so the choice rests
        // on name and file type and not on contents.
        EXPECT_EQ(found ? found->filename().string() : "", picked) << names.front();
    }
}

// The whole of both programs on an emulator build: pictures prepared, installer gone, the 68020
// JavaScript library, the hotlist of the build, AmiSSL's versioned library also as amissl_v5, the
// drawer icon made borderless, and the codec script.
TEST(StepsDriversIBrowse, BothProgramsOnAnEmulator) {
    IBrowseBuild build(TargetPlatform::emulator);
    build.stage();
    build.image.seedSystem();
    ASSERT_TRUE(build.image.runRow("ibrowse-amissl"));
    // Reads the finished image into a map from path to content, where a drawer appears as "<dir>".
    // Files that must be absent are tested with count, because at would throw.
    const auto tree = build.image.reopen();
    const std::string ib = "Programs/Ibrowse/";
    EXPECT_EQ(tree.at(ib + "IBrowse"), ibText(OrvaneTesting::hunkStub("IBrowse 3.0")));
    EXPECT_EQ(tree.at(ib + "images/button.gif"), "8-bit button");
    EXPECT_EQ(tree.at(ib + "images/logo.gif"), "true-colour logo") << "a frame never replaces an image";
    EXPECT_EQ(tree.at(ib + "images/spinner.gif"), "spinner");
    EXPECT_EQ(tree.count(ib + "Install-IBrowse"), 0u);
    EXPECT_EQ(tree.count(ib + "Install-IBrowse.info"), 0u);
    EXPECT_EQ(tree.count(ib + "Installer"), 0u);
    EXPECT_EQ(tree.at(ib + "javascript.library"), ibText(OrvaneTesting::hunkStub("javascript.library 020")));
    EXPECT_EQ(tree.at(ib + "ibrowse-hotlist.html"), IBrowseAmiSSLStep::hotlistText());
    EXPECT_EQ(tree.at(ib + "cache"), "<dir>");
    EXPECT_EQ(tree.at(ib + "IBrowse.info"), ibText(OrvaneTesting::typedIcon(3)));
    const std::string drawer = tree.at("Programs/Ibrowse.info");
    // The view borrows the bytes of `drawer`, so that string has to outlive the call. The offset
    // is empty when the icon has no such flag, hence the assertion before it is used; the lowest
    // bit of the byte at that offset marks the icon borderless.
    const auto flag = DiskKit::IconPatcher::borderlessFlagOffset(
        DiskKit::ByteView(reinterpret_cast<const uint8_t*>(drawer.data()), drawer.size()));
    ASSERT_TRUE(flag);
    EXPECT_EQ(drawer[*flag] & 1, 1) << "the package's action made the drawer icon borderless";
    EXPECT_EQ(tree.at("C/spatch"), ibText(OrvaneTesting::hunkStub("spatch 1.0")));
    EXPECT_EQ(tree.count("Programs/MUI/Libs/mui/NList.mcc"), 1u);
    EXPECT_EQ(tree.count("Programs/MUI/Libs/mui/NList.readme"), 0u);
    // The archive also brings amissl_v111.library, so this shows that amissl_v5.library is a copy
    // of the v300 build. The same must hold in the system's Libs and in AmiSSL's own drawer.
    const std::string v300 = ibText(OrvaneTesting::hunkStub("amissl_v300.library"));
    for (const std::string& folder : {"Libs/AmiSSL/", "Programs/AmiSSL/Libs/AmiSSL/"}) {
        EXPECT_EQ(tree.at(folder + "amissl_v5.library"), v300) << folder;
        EXPECT_EQ(tree.at(folder + "amissl_v111.library"),
                  ibText(OrvaneTesting::hunkStub("amissl_v111.library")));
        EXPECT_EQ(tree.count(folder + "ReadMe"), 0u);
    }
    EXPECT_EQ(tree.at("Libs/amisslmaster.library"), tree.at("Programs/AmiSSL/Libs/amisslmaster.library"));
    EXPECT_EQ(tree.at("Programs/AmiSSL/Certs/ca-bundle.pem"), "-----BEGIN CERTIFICATE-----\n");
    EXPECT_EQ(tree.at("C/OpenSSL"), ibText(OrvaneTesting::hunkStub("OpenSSL 3.0")));
    EXPECT_EQ(tree.at("Programs/AmiSSL.info"), ibText(OrvaneTesting::typedIcon(2)));
    EXPECT_EQ(tree.at("S/OneTimeRun/Ibrowse"), IBrowseAmiSSLStep::codecPatchScript());
    EXPECT_TRUE(build.image.isScript("S/OneTimeRun/Ibrowse"));
    // The full list in order: IBrowse, AmiSSL, then the codec script. Warnings of this row start
    // with the same arrow, so an unexpected one would fail the comparison too.
    EXPECT_EQ(build.image.linesStarting("  -> "),
              (std::vector<std::string>{
                  "  -> Installing IBrowse from: IBrowse30.lha", "  -> IBrowse installed to Programs/Ibrowse",
                  "  -> Installing AmiSSL from: AmiSSL-5.20.lha", "  -> AmiSSL impl CPU build: 68020-40",
                  "  -> AmiSSL installed to Programs/AmiSSL/",
                  "  -> Created OneTimeRun/Ibrowse script for codec patching"}));
    EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
}

// On a classic Amiga the true-colour pictures stay; the archive's own settings file is kept and a
// JavaScript folder without the 68020 build gives no library, even with one elsewhere.
TEST(StepsDriversIBrowse, ClassicBuildAndArchiveVariants) {
    IBrowseBuild build;
    build.image.stagePackages({{"IBrowse30.lha", OrvaneTesting::lhaArchive(OrvaneTesting::ibrowseArchive(
                                                     "IBrowse3.0", true, true))}});
    // A competing settings file in the assets. The archive's own must win, so the text "assets"
    // may not turn up on the image.
    OrvaneTesting::writeText(build.image.assets() / "AmigaFiles/System/Programs/IBrowse/IBrowse.prefs",
                             "assets");
    build.image.seedSystem();
    ASSERT_TRUE(build.image.runRow("ibrowse-amissl"));
    EXPECT_EQ(build.image.read("Programs/Ibrowse/images/button.gif"), "true-colour button");
    EXPECT_EQ(build.image.read("Programs/Ibrowse/IBrowse.prefs"), "the archive's settings");
    EXPECT_FALSE(build.image.has("Programs/Ibrowse/javascript.library"));

    IBrowseBuild ib3;
    // The archive unpacks, but its top folder "IB3" is not recognised as IBrowse. That costs one
    // warning and the codec script, while AmiSSL is still installed from its own archive.
    ib3.image.stagePackages(
        {{"ibrowse30.lha", OrvaneTesting::lhaArchive(OrvaneTesting::ibrowseArchive("IB3"))},
         {"AmiSSL-5.20.lha", OrvaneTesting::lhaArchive(OrvaneTesting::amisslArchive())}});
    ib3.image.seedSystem();
    ASSERT_TRUE(ib3.image.runRow("ibrowse-amissl"));
    EXPECT_EQ(ib3.image.linesStarting("  -> WARN:"),
              std::vector<std::string>{"  -> WARN: Could not find IBrowse root directory in archive"});
    EXPECT_FALSE(ib3.image.has("Programs/Ibrowse"));
    EXPECT_TRUE(ib3.image.has("C/OpenSSL"));
    EXPECT_FALSE(ib3.image.has("S/OneTimeRun/Ibrowse")) << "no codec script without IBrowse";

    IBrowseBuild broken;
    broken.image.stagePackages({{"IBrowse30.lha", OrvaneTesting::bytesOfText("not an archive")}});
    broken.image.seedSystem();
    ASSERT_TRUE(broken.image.runRow("ibrowse-amissl"));
    EXPECT_EQ(broken.image.linesStarting("  -> WARN:"),
              std::vector<std::string>{"  -> WARN: Failed to extract IBrowse"});
    // A failed extraction must clean up after itself as well; leftovers would stay in the stage
    // folder for later steps.
    EXPECT_TRUE(fs::is_empty(broken.image.context().stageDir));
}

TEST(StepsDriversIBrowse, HotlistAndCodecScript) {
    const std::string hotlist = IBrowseAmiSSLStep::hotlistText();
    EXPECT_EQ(lineCount(hotlist), 16u);
    EXPECT_TRUE(hotlist.starts_with("<!-- IBrowse Hotlist V2 -->\n<HTML>\n<BODY>\n<H1>IBrowse Hotlist</H1>\n"
                                    "<H3 IBHLFLAGS=\"NOMENU\" ><B>Amiga</B><UL>\n<LI><A HREF=\"https://"));
    EXPECT_TRUE(hotlist.ends_with("</A>\n</UL>\n</BODY>\n</HTML>\n"));
    const std::string script = IBrowseAmiSSLStep::codecPatchScript();
    EXPECT_EQ(lineCount(script), 55u);
    EXPECT_TRUE(script.starts_with(
        "; Orvane: IBrowse codec patching for 040/FPU (Emu68)\n; Installed from official "));
    EXPECT_TRUE(script.ends_with("\nLAB END\n"));
    EXPECT_NE(
        script.find(
            "\nC:spatch >NIL: -oSYS:Programs/Ibrowse/codecs/xbm.codec "
            "-pSYS:Programs/Ibrowse/codecs040fpu/xbm.codec.spatch SYS:Programs/Ibrowse/codecs/xbm.codec\n"),
        std::string::npos);
}

// The key file: the settings' path when it names a small regular file, else the usual names in
// the staging folder before the assets; anything else is named in a warning and passed over.
TEST(StepsDriversIBrowse, KeyFiles) {
    // One key file situation. setUp receives the image's working folder, creates the files there
    // and returns the path for the settings, or nothing when the setting is to stay unset. The key
    // is expected under its own name and with the given content.
    struct Case {
        std::string label;
        std::function<std::optional<std::string>(const fs::path&)> setUp; // gives the settings' path
        std::string installedAs, content;
        size_t warnings;
    };
    const auto write = [](const fs::path& path, const std::string& text) {
        OrvaneTesting::writeText(path, text);
    };
    // The fallback files use different usual names from case to case, so the search for each of
    // them is covered as well. The lambdas hold `write` by reference, which works because it lives
    // as long as this list.
    const std::vector<Case> cases{
        {"staged IBrowse3Key",
         [&](const fs::path& d) {
             write(d / "packages/IBrowse3Key", "staged");
             write(d / "assets/AmigaFiles/LocalAmigaPackages/IBrowse.key", "assets");
             return std::optional<std::string>{};
         },
         "IBrowse3Key", "staged", 0},
        {"missing path, assets",
         [&](const fs::path& d) {
             write(d / "assets/AmigaFiles/LocalAmigaPackages/IBrowse.key", "assets");
             // A path that does not exist is passed over without a warning, unlike the folder,
             // pipe, oversized file and dangling link below.
             return std::optional<std::string>((d / "none.key").string());
         },
         "IBrowse.key", "assets", 0},
        {"a folder",
         [&](const fs::path& d) {
             fs::create_directories(d / "home");
             write(d / "packages/ibrowse.key", "lower");
             return std::optional<std::string>((d / "home").string());
         },
         "ibrowse.key", "lower", 1},
        {"a FIFO",
         [&](const fs::path& d) {
             // Opening a pipe for reading blocks until something writes to it. The row has to look
             // at the file type first, or this case would hang instead of failing.
             mkfifo((d / "fifo").c_str(), 0600);
             write(d / "packages/IBrowse.key", "staged");
             return std::optional<std::string>((d / "fifo").string());
         },
         "IBrowse.key", "staged", 1},
        {"10 MB",
         [&](const fs::path& d) {
             // 10 << 20 is 10485760 bytes, far more than a key file; it must be refused for its
             // size although it is a regular file.
             write(d / "big.key", std::string(10 << 20, 'k'));
             write(d / "packages/IBrowse3.key", "small");
             return std::optional<std::string>((d / "big.key").string());
         },
         "IBrowse3.key", "small", 1},
        {"a dangling link",
         [&](const fs::path& d) {
             // The link itself exists but its target does not. That counts as an unusable key with
             // a warning and not as a missing path.
             fs::create_symlink(d / "gone", d / "link.key");
             write(d / "packages/IBrowse.key", "staged");
             return std::optional<std::string>((d / "link.key").string());
         },
         "IBrowse.key", "staged", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        IBrowseBuild build;
        build.stage(true, false);
        build.image.settings.ibrowseKeyFilePath = c.setUp(build.image.dir.path());
        build.image.seedSystem();
        ASSERT_TRUE(build.image.runRow("ibrowse-amissl"));
        EXPECT_EQ(build.image.read("Programs/Ibrowse/" + c.installedAs), c.content);
        // Whatever name the key was found under, its content must also be readable as IBrowse.key.
        // On the Amiga's file system, which ignores case, ibrowse.key is already that file;
        // IBrowse3Key and IBrowse3.key need a second copy.
        EXPECT_EQ(build.image.read("Programs/Ibrowse/IBrowse.key"), c.content);
        EXPECT_EQ(build.image.linesStarting("  -> WARN: IBrowse key file").size(), c.warnings);
    }
}
