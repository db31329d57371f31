// The "screenmode-prefs" row: the template patched at its two fields, the four files and the
// chipset marker it writes, the Vampire SAGA's measured mode, the prefix of installed Picasso96
// settings, the BigMig's pixel format, and the inputs that leave the step without a file.

#include <gtest/gtest.h>

#include "buildkit/steps/graphics/ScreenModePrefsStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "testing/Picasso96StandIns.hpp"

using namespace BuildKit;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

// The template the product ships.
DiskKit::Bytes rtgShippedScreenModeTemplate() {
    // The tests read the real resource through a path fixed at compile time, so a change to the
    // shipped template shows up here and not only in a finished image.
    return OrvaneTesting::readFile(fs::path(ORVANE_RESOURCES_DIR) /
                                   "Assets/AmigaFiles/PrefsTemplates/ScreenMode.prefs");
}

DiskKit::Bytes smBytes(const std::string& text) {
    return DiskKit::Bytes(text.begin(), text.end());
}

// The template with the identifier at 50-53 and the depth at 59.
std::string smPatched(const DiskKit::Bytes& prefsTemplate, uint32_t modeID, uint8_t depth) {
    // The identifier is stored with its high byte first: 0x500A1303 becomes 50 0A 13 03 at offsets
    // 50 to 53. Writing index 59 needs at least 60 bytes, so callers use this only for templates
    // that the step itself accepts.
    auto bytes = prefsTemplate;
    DiskKit::writeBE32(bytes, modeID, 50);
    bytes[59] = depth;
    return std::string(bytes.begin(), bytes.end());
}

// The runs below fill this by position, so a new or moved member shifts every row of that table.
// When written is empty, the chipset is not looked at, but the log lines are still compared.
struct RTGScreenModeRun {
    std::string name;
    TargetPlatform target = TargetPlatform::pistorm;
    std::string mode;
    std::string depth;
    std::optional<std::string> card = std::nullopt;
    std::optional<DiskKit::Bytes> installedSettings = std::nullopt;
    bool bigMig = false;
    // Expected: the identifier and depth written (nothing: no file), the chipset, the log line.
    std::optional<std::pair<uint32_t, uint8_t>> written;
    std::string chipset;
    std::vector<std::string> lines;
};

} // namespace

TEST(StepsRTGScreenMode, PatchWritesTheIdentifierAndDepthOnly) {
    const auto prefs = rtgShippedScreenModeTemplate();
    // The size is asserted first because the checks below index up to byte 59, and
    // TemplatesOfTheAssets marks byte 61, the last one.
    ASSERT_EQ(prefs.size(), 62u);
    EXPECT_EQ(std::string(prefs.begin(), prefs.begin() + 4), "FORM");
    EXPECT_EQ(DiskKit::readBE32(prefs, 50), 0x00029004u) << "the native default";
    EXPECT_EQ(prefs[59], 4);
    struct Case {
        std::string mode;
        std::string depth;
        size_t templateSize;
        std::optional<std::pair<uint32_t, uint8_t>> written;
    };
    // Both texts are hexadecimal with a fixed length, eight characters and two: depth "18" is 24
    // bits. "+500A130" has eight characters but seven digits, so it gives 0x0500A130. The last
    // case has a valid mode and depth but 59 bytes, one too few to hold offset 59, while 60 is
    // enough.
    const std::vector<Case> cases = {
        {"00029004", "04", 62, std::pair{0x00029004u, uint8_t(4)}},
        {"500a1303", "08", 62, std::pair{0x500A1303u, uint8_t(8)}},
        {"500A1303", "ff", 60, std::pair{0x500A1303u, uint8_t(0xFF)}},
        {"+500A130", "18", 62, std::pair{0x0500A130u, uint8_t(0x18)}}, // a sign counts among the eight
        {"500A13030", "08", 62, std::nullopt},
        {"500A130", "08", 62, std::nullopt},
        {"500A1303", "8", 62, std::nullopt},
        {"500A1303", "G1", 62, std::nullopt},
        {"500A1303", "-1", 62, std::nullopt},
        {"500A1303", "08", 59, std::nullopt},
    };
    for (const auto& c : cases) {
        const DiskKit::Bytes prefsTemplate(prefs.begin(), prefs.begin() + long(c.templateSize));
        const auto patched = ScreenModePrefsStep::patchScreenModePrefs(prefsTemplate, c.mode, c.depth);
        // This has to be an assertion that ends the test: after it, a patched result guarantees
        // that c.written holds a value, which the comparison below dereferences.
        ASSERT_EQ(patched.has_value(), c.written.has_value()) << c.mode << " " << c.depth;
        if (patched)
            EXPECT_EQ(std::string(patched->begin(), patched->end()),
                      smPatched(prefsTemplate, c.written->first, c.written->second));
    }
}

TEST(StepsRTGScreenMode, Picasso96SettingsGiveTheModeOfASize) {
    const auto settings =
        OrvaneTesting::picasso96Settings("VideoCore", {{0x50011000, 1024, 768, "VideoCore:1024x768"},
                                                       {0x50021000, 1280, 720, "VideoCore:1280x720"}});
    EXPECT_EQ(ScreenModePrefsStep::picasso96ModeID(1280, 720, settings), 0x50021000u);
    EXPECT_EQ(ScreenModePrefsStep::picasso96ModeID(1024, 768, settings), 0x50011000u);
    // A size that no record has gives no identifier; the lookup does not settle for the nearest
    // one.
    EXPECT_EQ(ScreenModePrefsStep::picasso96ModeID(1920, 1080, settings), std::nullopt);
    // A record claiming 0xFFFFFFFF bytes ends the scan: the record after it is not reached.
    auto huge =
        OrvaneTesting::picasso96Settings("X", {{0x50011000, 640, 480, "a"}, {0x50021000, 1280, 720, "b"}});
    // The end of the literal is moved back by one to leave out its terminating zero, which would
    // otherwise have to match as a fifth byte. The record's length follows its 4-byte ID, hence
    // first + 4 in the writes below.
    const size_t first = size_t(
        std::search(huge.begin(), huge.end(), std::begin("RSHD"), std::end("RSHD") - 1) - huge.begin());
    DiskKit::writeBE32(huge, 0xFFFFFFFF, first + 4);
    EXPECT_EQ(ScreenModePrefsStep::picasso96ModeID(1280, 720, huge), std::nullopt);
    // The damaged record itself still matches, since its size is compared before its length is
    // used to move on.
    EXPECT_EQ(ScreenModePrefsStep::picasso96ModeID(640, 480, huge), 0x50011000u);
    // A length of 8 or less moves 16 bytes on.
    auto small = huge;
    // Only the length changes from the case before, from 0xFFFFFFFF to 0, and now the second
    // record is found. The fixed step keeps the scan moving forward where the length would not.
    DiskKit::writeBE32(small, 0, first + 4);
    EXPECT_EQ(ScreenModePrefsStep::picasso96ModeID(1280, 720, small), 0x50021000u);
    // A record needs 16 bytes up to the end of its sizes, so 15 bytes cannot hold one.
    EXPECT_EQ(ScreenModePrefsStep::picasso96ModeID(1280, 720,
                                                   DiskKit::Bytes(settings.begin(), settings.begin() + 15)),
              std::nullopt);
    EXPECT_EQ(ScreenModePrefsStep::picasso96ModeID(1280, 720, smBytes(std::string(64, 'x'))), std::nullopt);
    // The text is exactly one record long. The first eight bytes are ID and length; the other
    // eight give the identifier 0x52534844 and the sizes, "RS" being 0x5253 and "HD" 0x4844. A
    // scan that stopped one byte early would miss it.
    EXPECT_EQ(ScreenModePrefsStep::picasso96ModeID(0x5253, 0x4844, smBytes("RSHDRSHDRSHDRSHD")), 0x52534844u)
        << "a record in the last 16 bytes is read";
}

// Each build writes the patched template to three places, the template as it came to ".Native",
// and the chipset marker; or, for what does not fit, nothing and a line that says why.
TEST(StepsRTGScreenMode, TheStepForEachKindOfBuild) {
    const auto prefs = rtgShippedScreenModeTemplate();
    // A remap takes the high half from the installed record and keeps the low half of the chosen
    // mode: 0x500A1303 with 0x50021000 gives 0x50021303. With sameHalf the high halves already
    // agree, so the result is unchanged and no remap line is logged.
    const auto remap =
        OrvaneTesting::picasso96Settings("VideoCore", {{0x50021000, 1280, 720, "VideoCore:1280x720"}});
    const auto sameHalf =
        OrvaneTesting::picasso96Settings("VideoCore", {{0x500A1000, 1280, 720, "VideoCore:1280x720"}});
    // The Vampire's measured mode replaces the depth too, from 08 to 0x18, which is 24. At
    // 1920x1080 there is none, and the step writes no file even with Picasso96 settings installed.
    // The BigMig changes the low half from 1000 to 1303 at 24 bits but not at 16. The lower-case
    // run logs the text as typed, while the bytes hold the number.
    const std::vector<RTGScreenModeRun> runs = {
        {"PiStorm native",
         TargetPlatform::pistorm,
         "00029004",
         "04",
         std::nullopt,
         std::nullopt,
         false,
         std::pair{0x00029004u, uint8_t(4)},
         "OCS",
         {"==> Patched screenmode.prefs + .User (ModeID=0x00029004, depth=0x04, chipset=OCS)"}},
        {"PiStorm RTG",
         TargetPlatform::pistorm,
         "500A1303",
         "08",
         std::nullopt,
         std::nullopt,
         false,
         std::pair{0x500A1303u, uint8_t(8)},
         "RTG",
         {"==> Patched screenmode.prefs + .User (ModeID=0x500A1303, depth=0x08, chipset=RTG)"}},
        {"lower case",
         TargetPlatform::pistorm,
         "0002abcd",
         "04",
         std::nullopt,
         std::nullopt,
         false,
         std::pair{0x0002ABCDu, uint8_t(4)},
         "OCS",
         {"==> Patched screenmode.prefs + .User (ModeID=0x0002abcd, depth=0x04, chipset=OCS)"}},
        {"Vampire 1280x720",
         TargetPlatform::classic,
         "500A1303",
         "08",
         std::string("VampireSAGA"),
         std::nullopt,
         false,
         std::pair{0x54101300u, uint8_t(0x18)},
         "RTG",
         {"==> ScreenMode: Vampire SAGA — using hardware-measured runtime ModeID 0x54101300 depth 24 for "
          "1280x720",
          "==> Patched screenmode.prefs + .User (ModeID=0x54101300, depth=0x18, chipset=RTG)"}},
        {"Vampire 1920x1080",
         TargetPlatform::classic,
         "50311303",
         "08",
         std::string("VampireSAGA"),
         remap,
         false,
         std::nullopt,
         "",
         {"==> ScreenMode: Vampire SAGA — no hardware-measured runtime ModeID for this resolution; Workbench "
          "boots "
          "native. Select the mode once in Prefs → ScreenMode (the choice persists)."}},
        {"Picasso96 remap",
         TargetPlatform::pistorm,
         "500A1303",
         "10",
         std::nullopt,
         remap,
         false,
         std::pair{0x50021303u, uint8_t(0x10)},
         "RTG",
         {"==> ScreenMode: remapped ModeID 0x500A1303 → 0x50021303 for 1280x720 (from installed "
          "Picasso96Settings)",
          "==> Patched screenmode.prefs + .User (ModeID=0x50021303, depth=0x10, chipset=RTG)"}},
        {"Picasso96 same prefix",
         TargetPlatform::pistorm,
         "500A1303",
         "10",
         std::nullopt,
         sameHalf,
         false,
         std::pair{0x500A1303u, uint8_t(0x10)},
         "RTG",
         {"==> Patched screenmode.prefs + .User (ModeID=0x500A1303, depth=0x10, chipset=RTG)"}},
        {"BigMig 24 bits",
         TargetPlatform::emulator,
         "50021000",
         "18",
         std::nullopt,
         std::nullopt,
         true,
         std::pair{0x50021303u, uint8_t(0x18)},
         "RTG",
         {"==> ScreenMode: BigMig ZZ9000 pixel format — ModeID 0x50021000 → 0x50021303",
          "==> Patched screenmode.prefs + .User (ModeID=0x50021303, depth=0x18, chipset=RTG)"}},
        {"BigMig 16 bits",
         TargetPlatform::emulator,
         "50021000",
         "10",
         std::nullopt,
         std::nullopt,
         true,
         std::pair{0x50021000u, uint8_t(0x10)},
         "RTG",
         {"==> Patched screenmode.prefs + .User (ModeID=0x50021000, depth=0x10, chipset=RTG)"}},
        {"depth of one digit",
         TargetPlatform::pistorm,
         "500A1303",
         "8",
         std::nullopt,
         std::nullopt,
         false,
         std::nullopt,
         "",
         {"==> ScreenMode.prefs: invalid ModeID/depth (skipping)"}},
        {"nine digits",
         TargetPlatform::pistorm,
         "500A13030",
         "08",
         std::nullopt,
         std::nullopt,
         false,
         std::nullopt,
         "",
         {"==> ScreenMode.prefs: invalid ModeID/depth (skipping)"}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        StepImage image(run.target);
        // Both settings are needed to select this case; the platform alone is also used by other
        // profiles and cores.
        if (run.bigMig) {
            image.settings.emulatorProfile = EmulatorProfile::mister;
            image.settings.misterCore = MiSTerCore::bigmig;
        }
        image.settings.classicRTGCard = run.card;
        image.settings.screenModeIDHex = run.mode;
        image.settings.wbDepthHex = run.depth;
        // The template is given to each run, including those that must write nothing, so their
        // result comes from the mode, depth or card and not from a missing template.
        OrvaneTesting::writeFile(image.assets() / "AmigaFiles/PrefsTemplates/ScreenMode.prefs", prefs);
        if (run.installedSettings)
            image.put("Devs/Picasso96Settings",
                      std::string(run.installedSettings->begin(), run.installedSettings->end()));
        // Inputs that do not fit are skipped with a line in the log; the row still reports
        // success, so a bad screen mode does not stop the build.
        ASSERT_TRUE(image.runRow("screenmode-prefs"));
        EXPECT_EQ(image.logged.lines, run.lines);
        const auto tree = image.reopen();
        // The chipset marker must be missing as well as the preferences: a marker alone would name
        // a chipset for a mode that was never written. The continue also keeps the code below from
        // reading an empty written.
        if (!run.written) {
            EXPECT_EQ(tree.count("Prefs/screenmode.prefs"), 0u);
            EXPECT_EQ(tree.count("Prefs/Env-Archive/ScreenModeChipset"), 0u);
            continue;
        }
        const std::string patched = smPatched(prefs, run.written->first, run.written->second);
        for (const char* path : {"Prefs/Env-Archive/Sys/screenmode.prefs.User",
                                 "Prefs/Env-Archive/Sys/screenmode.prefs", "Prefs/screenmode.prefs"})
            EXPECT_EQ(tree.at(path), patched) << path;
        // This copy keeps the template's own mode and depth, so the native default remains
        // available beside the patched files.
        EXPECT_EQ(tree.at("Prefs/Env-Archive/Sys/screenmode.prefs.Native"),
                  std::string(prefs.begin(), prefs.end()));
        EXPECT_EQ(tree.at("Prefs/Env-Archive/ScreenModeChipset"), run.chipset + "\n");
        // The step leaves nothing in the stage folder, so later rows start with it empty.
        EXPECT_TRUE(fs::is_empty(image.context().stageDir));
    }
}

// The templates of the assets in their order; none, or one too short, writes nothing.
TEST(StepsRTGScreenMode, TemplatesOfTheAssets) {
    const auto prefs = rtgShippedScreenModeTemplate();
    struct Case {
        std::vector<std::pair<std::string, DiskKit::Bytes>> templates;
        std::optional<uint8_t> firstByteOfControl; // byte 61 of what was written
        std::string line;
    };
    // Each call returns a changed copy of the template. Byte 61 lies outside the patched offsets
    // 50 to 53 and 59, so the mark tells which template was taken without affecting the patch.
    auto marked = [&](uint8_t mark) {
        auto bytes = prefs;
        bytes[61] = mark;
        return bytes;
    };
    // The first case lists the winning template last, so its place in the list cannot be what
    // decides; mark 1 in Env-Archive comes before both others. The 59-byte template logs the same
    // line as a bad mode, because the patch reports each refusal in the same way, while a missing
    // template has its own line.
    const std::vector<Case> cases = {
        {{{"System/Prefs/ScreenMode.prefs", marked(3)},
          {"PrefsTemplates/ScreenMode.prefs", marked(2)},
          {"System/Prefs/Env-Archive/Sys/screenmode.prefs", marked(1)}},
         1,
         "==> Patched screenmode.prefs + .User (ModeID=0x500A1303, depth=0x08, chipset=RTG)"},
        {{{"System/Prefs/ScreenMode.prefs", marked(3)}},
         3,
         "==> Patched screenmode.prefs + .User (ModeID=0x500A1303, depth=0x08, chipset=RTG)"},
        {{}, std::nullopt, "==> ScreenMode.prefs: template not found in Assets (skipping)"},
        {{{"PrefsTemplates/ScreenMode.prefs", DiskKit::Bytes(prefs.begin(), prefs.begin() + 59)}},
         std::nullopt,
         "==> ScreenMode.prefs: invalid ModeID/depth (skipping)"},
    };
    for (const auto& c : cases) {
        StepImage image(TargetPlatform::pistorm);
        image.settings.screenModeIDHex = "500A1303";
        image.settings.wbDepthHex = "08";
        for (const auto& [path, bytes] : c.templates)
            OrvaneTesting::writeFile(image.assets() / "AmigaFiles" / path, bytes);
        ASSERT_TRUE(image.runRow("screenmode-prefs"));
        EXPECT_EQ(image.logged.lines, std::vector<std::string>{c.line});
        EXPECT_EQ(image.has("Prefs/screenmode.prefs"), c.firstByteOfControl.has_value());
        // The mark is read from the ".Native" copy, which is the chosen template as it came. Cases
        // without a file have nothing to read, so they end with the check above.
        if (c.firstByteOfControl)
            EXPECT_EQ(uint8_t(image.read("Prefs/Env-Archive/Sys/screenmode.prefs.Native")[61]),
                      *c.firstByteOfControl);
    }
}
