/*
 * Compares the texts of two error types word for word, together with the counted phrases.
 * NativeBuildEngineError carries a kind and its details into what(), while BuildRejection gives
 * two texts for one refusal: a fix to show the user and a terse diagnostic. The tests only build
 * values and read them back, so they need no files and no order.
 */
#include <gtest/gtest.h>

#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/pipeline/BuildRejection.hpp"

using namespace BuildKit;

TEST(NativeBuildErrors, DescriptionsAndCountedPhrases) {
    // what() returns a C string, so EXPECT_STREQ is needed to compare the characters; EXPECT_EQ
    // would compare pointers.
    EXPECT_STREQ(NativeBuildEngineError::unsupportedConfiguration("x").what(),
                 "Native build engine: unsupported configuration (x)");
    EXPECT_STREQ(NativeBuildEngineError::toolMissing("pfs3aio").what(),
                 "Native build engine: required tool missing (pfs3aio)");
    // The command comes first as an argument but last in the text, after the exit code. exitCode()
    // hands the number back, so a caller need not parse it out of the message.
    const auto failed = NativeBuildEngineError::commandFailed("mkfs -x", 127);
    EXPECT_STREQ(failed.what(), "Native build engine: command failed (exit 127): mkfs -x");
    EXPECT_EQ(failed.exitCode(), 127);
    EXPECT_STREQ(NativeBuildEngineError::layoutError("no partitions defined").what(),
                 "Native build engine: layout error: no partitions defined");
    EXPECT_STREQ(NativeBuildEngineError::buildFailed("boom").what(),
                 "Native build engine: build failed: boom");

    // Only exactly 1 takes the singular; 0 and -1 take the plural. Without a third argument the
    // plural is the noun with an "s" added.
    EXPECT_EQ(localizedCount(1, "partition"), "1 partition");
    EXPECT_EQ(localizedCount(3, "partition"), "3 partitions");
    EXPECT_EQ(localizedCount(0, "file"), "0 files");
    EXPECT_EQ(localizedCount(-1, "file"), "-1 files");
    // An irregular plural is passed whole and replaces the noun: 2 gives "entries", while 1 still
    // gives "entry".
    EXPECT_EQ(localizedCount(2, "entry", "entries"), "2 entries");
    EXPECT_EQ(localizedCount(1, "entry", "entries"), "1 entry");
    // This count does not fit in 32 bits, and it is printed without digit grouping.
    EXPECT_EQ(localizedCount(9000000000LL, "byte"), "9000000000 bytes");
}

TEST(BuildRejection, BothTextsOfEveryCase) {
    // One row of the table: a rejection with the exact text expected from userFacingFix() and from
    // diagnostic(). A new wording has to be changed here as well.
    struct Case {
        BuildRejection rejection;
        std::string fix;
        std::string diagnostic;
    };
    // Shared by four rows: a wrong target and an unsupported emulator profile give the user the
    // same advice and differ only in the diagnostic.
    const std::string chooseTarget =
        "Choose the target again (PiStorm, Classic Amiga or an emulator) and try again.";
    // Optional arguments get a row with and without a value, and a missing one prints as "nil".
    // For the network stack the optional flag changes only the diagnostic: unset gives "network
    // stack amitcp", true gives "stack=amitcp", and false adds "without a NIC". The RTG rows show
    // that the user reads "P-Vision" and "A600 and A1200" where the diagnostic keeps "PVision" and
    // "A600/A1200".
    const Case cases[] = {
        {BuildRejection::wrongTarget(TargetPlatform::pistorm), chooseTarget, "not pistorm"},
        {BuildRejection::wrongTarget(TargetPlatform::emulator), chooseTarget, "not emulator"},
        {BuildRejection::unknownMachine(std::nullopt), "Choose an Amiga model.", "machine=nil (unknown)"},
        {BuildRejection::unknownMachine("a1200"), "Choose an Amiga model.", "machine=a1200 (unknown)"},
        {BuildRejection::adfFolderMissing("/x/adf"),
         "The AmigaOS ADF folder can no longer be found (/x/adf). Select it again.",
         "adfDir missing: /x/adf"},
        {BuildRejection::isoMissing("/x/a.iso"),
         "The AmigaOS CD image can no longer be found (/x/a.iso). Select it again.", "ISO missing: /x/a.iso"},
        {BuildRejection::emulatorProfileUnsupported(std::nullopt), chooseTarget, "emulator profile nil"},
        {BuildRejection::emulatorProfileUnsupported("mister"), chooseTarget, "emulator profile mister"},
        {BuildRejection::rtgCardNeedsMachine("PVision", {"A600", "A1200"}),
         "P-Vision only fits the A600 and A1200. Choose one of those models or another RTG card.",
         "PVision needs A600/A1200"},
        {BuildRejection::rtgCardUnsupported("PVision"),
         "The RTG card P-Vision isn't supported yet. Choose another card or None.",
         "rtgCard=PVision (not yet ported)"},
        {BuildRejection::networkCardUnsupported("Foo"),
         "The network card Foo isn't supported yet. Choose another card or None.",
         "networkCard=Foo (not yet ported)"},
        {BuildRejection::networkStackUnsupported("amitcp", std::nullopt),
         "Roadshow is the only supported network stack. Choose Roadshow or None.", "network stack amitcp"},
        {BuildRejection::networkStackUnsupported("amitcp", true),
         "Roadshow is the only supported network stack. Choose Roadshow or None.",
         "stack=amitcp (only none/roadshow)"},
        {BuildRejection::networkStackUnsupported("amitcp", false),
         "Roadshow is the only supported network stack. Choose Roadshow or None.",
         "networkStack=amitcp without a NIC (only none/roadshow)"},
        {BuildRejection::acceleratorNeedsKickstart("ACA1233n"),
         "The ACA1233n needs a Kickstart ROM file for MapROM. Select one.",
         "ACA ACA1233n needs a Kickstart ROM"},
        {BuildRejection::acceleratorUnsupported("Blizzard"),
         "The accelerator Blizzard isn't supported. Choose another one or None.", "accelerator=Blizzard"},
        {BuildRejection::packageNotInstallable("foo", std::nullopt),
         "The package \u201Cfoo\u201D can't be installed into an image. Remove it from the selection.",
         "package not installable: foo (archive=nil)"},
        {BuildRejection::packageNotInstallable("foo", "foo.lha"),
         "The package \u201Cfoo\u201D can't be installed into an image. Remove it from the selection.",
         "package not installable: foo (archive=foo.lha)"},
        {BuildRejection::networkAddressInvalid("gateway"),
         "The MiSTer Ethernet gateway is not an IPv4 address (like 192.168.1.20). Correct it in Settings "
         "\u2192 "
         "Emulators, or clear the address to use DHCP.",
         "MiSTer Ethernet gateway is not an IPv4 address"},
        {BuildRejection::blankPartitions(),
         "Blank FFS partitions need an ADF folder or CD ISO for the filesystem handler, or switch the Amiga "
         "partitions to PFS3.",
         "blank partitions"},
        {BuildRejection::missingKickstart(), "Select a Kickstart ROM file.", "no kick ROM"},
        {BuildRejection::noOSSource(), "Select an AmigaOS source: a folder of ADF files or a CD ISO.",
         "no OS source (ADF folder or CD ISO)"},
        {BuildRejection::rtgCardNeedsScreenMode(),
         "Choose an RTG screen mode for the selected RTG card, or set the RTG card to None.",
         "RTG card needs a screen mode"},
        {BuildRejection::packageStagingMissing(),
         "The downloaded packages are missing. Start the build again to download them.",
         "packages staging dir missing"},
    };
    for (const auto& c : cases) {
        // The diagnostic is printed on failure to tell which row broke, as several rows share one
        // fix text.
        EXPECT_EQ(c.rejection.userFacingFix(), c.fix) << c.diagnostic;
        EXPECT_EQ(c.rejection.diagnostic(), c.diagnostic);
    }
    EXPECT_EQ(BuildRejection::isoMissing("a"), BuildRejection::isoMissing("a"));
    // Equality covers the stored path, so the same kind of rejection with another path is a
    // different value.
    EXPECT_NE(BuildRejection::isoMissing("a"), BuildRejection::isoMissing("b"));
    // Both sides hold the path "a", so only the kind of rejection can tell them apart.
    EXPECT_NE(BuildRejection::isoMissing("a"), BuildRejection::adfFolderMissing("a"));
}
