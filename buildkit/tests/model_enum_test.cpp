/*
 * Pins the raw texts, case order, display names and hardware tables of the model's enumerations.
 * One table of type-erased rows feeds a single loop, which sends each raw text and each near miss
 * through both the plain lookup and the JSON reader. That loop takes its valid texts from the case
 * lists themselves, so the later tests state chosen counts, texts and names as literals to notice
 * a change in the lists. Lookups of display names depend on the localization catalogue in force,
 * so the test that replaces it keeps a scoped defaults object alive meanwhile.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ModelTestSupport.hpp"
#include "buildkit/model/AmigaPartition.hpp"
#include "buildkit/model/BuildChoices.hpp"
#include "buildkit/model/HardwareCatalogues.hpp"
#include "buildkit/model/NetworkModel.hpp"
#include "buildkit/model/ResolvedBuildPlan.hpp"
#include "buildkit/model/SystemFacts.hpp"
#include "buildkit/model/UnicamSettings.hpp"

using namespace BuildKit;

namespace {

// One row per enumeration: its cases' raw values in declaration order, and texts that must not
// decode (letter case, blanks, neighbours' raw values).
struct EnumRow {
    // Shown through SCOPED_TRACE, so a failure names the enumeration as well as the text.
    std::string name;
    std::vector<std::string> raws;
    std::vector<std::string> rejects;
    std::function<bool(const std::string&)> decodes;     // fromRawValue + back to the same text
    std::function<bool(const std::string&)> decodesJson; // through the strict JSON reader
};

// Erases the enumeration type. The two lambdas capture nothing and carry E in their bodies, so
// rows for unrelated enumerations fit in one vector.
template <class E> EnumRow row(std::string name, std::vector<std::string> rejects) {
    EnumRow r;
    r.name = std::move(name);
    // Reading the case list means a new case is covered without an edit here. In return, a raw
    // text that was changed still passes this round trip.
    for (const auto& c : allCases<E>())
        r.raws.emplace_back(c.raw);
    r.rejects = std::move(rejects);
    r.decodes = [](const std::string& text) {
        const auto value = fromRawValue<E>(text);
        // A failed lookup gives an empty optional and so false; a value counts only if its raw
        // text equals the input exactly.
        return value && rawValue(*value) == text;
    };
    r.decodesJson = [](const std::string& text) {
        const Json doc = Json(text);
        try {
            // JsonDecodeError is the one exception that counts as a refusal. Anything else leaves
            // the lambda and fails the test.
            return rawString(decodeEnum<E>(JsonValue(doc, "x"))) == text;
        } catch (const JsonDecodeError&) {
            return false;
        }
    };
    return r;
}

} // namespace

TEST(ModelEnums, EveryEnumerationRoundTripsExactlyAndRejectsNearMisses) {
    const std::vector<EnumRow> rows{
        row<BuildMode>("BuildMode", {"BuildBlank", "buildblank", " buildBlank"}),
        row<Emu68BootMode>("Emu68BootMode", {"Auto", "AUTO", "auto "}),
        row<IconSet>("IconSet", {"GlowIcons", "Standard"}),
        row<InstallMediaVersionChoice>("InstallMediaVersionChoice",
                                       {"3.1.4", "Auto", "3.2.2", "3.10", "unknown"}),
        row<AmigaOSVersion>("AmigaOSVersion", {"auto", "3.2.2.1.1", "3.0"}),
        row<TargetPlatform>("TargetPlatform", {"emulator", "PiStorm", "Classic"}),
        row<EmulatorProfile>("EmulatorProfile", {"MiSTer", "UAE"}),
        row<EmulatorCPU>("EmulatorCPU", {"68000", "mc68020"}),
        row<MiSTerCore>("MiSTerCore", {"Minimig"}),
        row<MiSTerNetwork>("MiSTerNetwork", {"A2065", "PPP"}),
        row<ClassicMachine>("ClassicMachine", {"a1200", "A4000t", "cd32"}),
        row<ClassicAccelerator>("ClassicAccelerator", {"aca1221", "ACA1233N", "None"}),
        row<ClassicRTGCard>("ClassicRTGCard", {"pvision", "CyberVision64/3d", "UaeGfx"}),
        row<ClassicNetworkCard>("ClassicNetworkCard", {"a314", "A314", "X-surf"}),
        row<ClassicUSBCard>("ClassicUSBCard", {"custom", "Freeway-CP"}),
        row<PiStormBoard>("PiStormBoard", {"PiStorm32lite", "pistorm32"}),
        row<NetworkStack>("NetworkStack", {"roadshow", "Roadshow", "RoadshowFull"}),
        row<UnicamMode>("UnicamMode", {"Smooth"}),
        row<UnicamAdapterType>("UnicamAdapterType", {"C790"}),
        row<AmigaFileSystem>("AmigaFileSystem", {"FFS", "FAT32", "PFS3", "SFS (SFS\\0)"}),
        row<PartitionSizingMode>("PartitionSizingMode", {"Fixed", "auto"}),
        row<SystemAdjustment>("SystemAdjustment", {"pistormgraphics", "roadshowfull"}),
        row<Emu68Line>("Emu68Line", {"1.2", "rgb2rtg", "1"}),
        row<InstallStrategy>("InstallStrategy", {"archiveMap", "asset_overlay"}),
        row<PackageSourceType>("PackageSourceType", {"Aminet"}),
        row<PackageInclusionReason>("PackageInclusionReason", {"userSelected", "dependency "}),
    };
    for (const EnumRow& r : rows) {
        SCOPED_TRACE(r.name);
        for (const std::string& raw : r.raws) {
            // EXPECT and not ASSERT, so one bad text does not hide the ones after it.
            EXPECT_TRUE(r.decodes(raw)) << raw;
            EXPECT_TRUE(r.decodesJson(raw)) << raw;
        }
        for (const std::string& reject : r.rejects) {
            EXPECT_FALSE(r.decodes(reject)) << reject;
            EXPECT_FALSE(r.decodesJson(reject)) << reject;
        }
    }
}

// Adding or removing a case in a counted list fails here until the literal is changed too.
TEST(ModelEnums, CaseListsKeepDeclarationOrder) {
    EXPECT_EQ(caseCount<AmigaOSVersion>(), 9u);
    // unknown closes the list, at index 8 of the nine, behind the real versions.
    EXPECT_EQ(allCases<AmigaOSVersion>().back().value, AmigaOSVersion::unknown);
    EXPECT_EQ(caseCount<ClassicRTGCard>(), 18u);
    EXPECT_EQ(allCases<ClassicRTGCard>().front().value, ClassicRTGCard::none);
    EXPECT_EQ(caseCount<ClassicNetworkCard>(), 16u);
    EXPECT_EQ(caseCount<ClassicAccelerator>(), 9u);
    EXPECT_EQ(caseCount<ClassicMachine>(), 8u);
    // Here the raw text and the case name differ. Renaming the case would leave the JSON form
    // alone, while changing the text would stop JSON that holds "mister" from decoding.
    EXPECT_EQ(rawValue(TargetPlatform::emulator), "mister");
    EXPECT_EQ(rawValue(InstallMediaVersionChoice::v3221), "3.2.2.1");
}

// Values of another JSON type throw and are not converted; a list with a single text in it is not
// unwrapped either.
TEST(ModelEnums, ANumberOrNullIsNoEnumerationValue) {
    for (const Json& doc : {Json(3), Json(nullptr), Json(true), Json::array({"pistorm"})})
        EXPECT_THROW(decodeEnum<TargetPlatform>(JsonValue(doc, "x")), JsonDecodeError) << doc.dump();
}

TEST(ModelEnums, DisplayNamesAndTitles) {
    // The English texts expected first hold only while no translated catalogue is installed.
    ModelTesting::ScopedModelDefaults defaults;
    EXPECT_EQ(displayName(AmigaOSVersion::v3221), "AmigaOS 3.2.2.1");
    EXPECT_EQ(displayName(AmigaOSVersion::unknown), "Unknown");
    EXPECT_EQ(displayName(BuildMode::buildBlank), "Build blank image");
    EXPECT_EQ(title(Emu68BootMode::download), "Download");
    EXPECT_EQ(title(IconSet::glowicons), "GlowIcons");
    EXPECT_EQ(title(InstallMediaVersionChoice::auto_), "Auto (detect)");
    EXPECT_EQ(title(InstallMediaVersionChoice::v39), "AmigaOS 3.9");
    EXPECT_EQ(amigaOSVersion(InstallMediaVersionChoice::v3221), AmigaOSVersion::v3221);
    // Automatic detection names no version, which is reported as an empty optional and not as
    // AmigaOSVersion::unknown.
    EXPECT_EQ(amigaOSVersion(InstallMediaVersionChoice::auto_), std::nullopt);
    EXPECT_EQ(displayName(TargetPlatform::emulator), "Emulators");
    EXPECT_EQ(displayName(NetworkStack::roadshowFull), "Roadshow (Full)");
    EXPECT_EQ(displayName(ClassicRTGCard::none), "None (Native Chipset)");
    EXPECT_EQ(displayName(ClassicUSBCard::custom), "Other (supply driver)…");

    // A translated catalogue reaches the localised names, and only those.
    setLocalizationCatalog(std::make_shared<LocalizationCatalog>(
        std::map<std::string, std::string>{{"Unknown", "Unbekannt"}, {"Emulators", "Emulatoren"}}));
    EXPECT_EQ(displayName(AmigaOSVersion::unknown), "Unbekannt");
    EXPECT_EQ(displayName(TargetPlatform::emulator), "Emulatoren");
    EXPECT_EQ(displayName(TargetPlatform::pistorm), "PiStorm / Emu68");
}

TEST(ModelEnums, HardwareFacts) {
    // A CPU type can be known while there is no library to name, so callers must handle the two
    // results separately.
    EXPECT_EQ(cpuLibrary(ClassicAccelerator::mc68080), std::nullopt);
    EXPECT_EQ(cpuType(ClassicAccelerator::mc68080), "68080");
    // Both class checks take a CPU type text. "68080" passes each of them, a missing value fails
    // the first, and a card name such as "ACA1233n" fails the second.
    EXPECT_TRUE(is68060Class(std::optional<std::string>("68080")));
    EXPECT_TRUE(is68040Plus(std::optional<std::string>("68080")));
    EXPECT_FALSE(is68060Class(std::nullopt));
    EXPECT_FALSE(is68040Plus(std::optional<std::string>("ACA1233n")));
    for (auto aca : {ClassicAccelerator::aca1221, ClassicAccelerator::aca1232, ClassicAccelerator::aca1233n,
                     ClassicAccelerator::aca1234}) {
        EXPECT_EQ(cpuType(aca), "68030");
        EXPECT_EQ(cpuLibrary(aca), std::nullopt);
        EXPECT_TRUE(isACACard(aca));
    }
    EXPECT_TRUE(supports(ClassicRTGCard::pVision, ClassicMachine::a1200));
    EXPECT_TRUE(supports(ClassicRTGCard::pVision, ClassicMachine::a600));
    EXPECT_FALSE(supports(ClassicRTGCard::pVision, ClassicMachine::a4000));
    // pVision is skipped because the lines above show its machine limit. The other 17 of the 18
    // entries, none included, must support all 8 machines, which makes 136 pairs.
    for (const auto& card : allCases<ClassicRTGCard>()) {
        if (card.value == ClassicRTGCard::pVision)
            continue;
        for (const auto& machine : allCases<ClassicMachine>())
            EXPECT_TRUE(supports(card.value, machine.value));
    }
    // The Plus model shares the plain PicassoII monitor name, so this text cannot be turned back
    // into a card.
    EXPECT_EQ(monitorName(ClassicRTGCard::picassoIIPlus), "PicassoII");
    EXPECT_EQ(cardDriverName(ClassicRTGCard::uaegfx), "Uaegfx.card");
    EXPECT_EQ(recommendedWbColorDepth(ClassicRTGCard::pVision), 16);
    EXPECT_EQ(deviceName(ClassicNetworkCard::lanRover), "eb920.device");
    // No card means no device name at all, not an empty text.
    EXPECT_EQ(deviceName(ClassicNetworkCard::none), std::nullopt);
    EXPECT_EQ(bundledDevice(ClassicUSBCard::freewayCP), "freewaycpusb.device");
    EXPECT_EQ(modulesPrefix(ClassicMachine::a4000t), "ModulesA4000T");
    EXPECT_EQ(chipset(ClassicMachine::a600), ClassicChipset::ecs);
    // The 68030 has no floating-point unit of its own, so a separate coprocessor model is named.
    EXPECT_EQ(fpuModel(EmulatorCPU::mc68030), "68882");
    EXPECT_EQ(cpuLibrary(EmulatorCPU::mc68060), "68060.library");
}
