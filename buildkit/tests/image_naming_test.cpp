/*
 * Checks the automatic names of disk images: how they are put together from a configuration, how
 * free text is made fit for a name, how such a name is recognised, and how a system version is
 * read from media names. Dates are fixed and the fixture sets UTC, so the date word is the same on
 * each machine.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "ModelTestSupport.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/ImageNaming.hpp"
#include "testing/ScopedTimeZone.hpp"

using namespace BuildKit;

namespace {

// clock-ok: a fixed date, not the time of the run
std::chrono::system_clock::time_point day(int year, int month, int dayOfMonth) {
    // tm counts years from 1900 and months from 0, so December 2026 is stored as 126 and 11.
    // timegm reads the fields as UTC whatever the local zone.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = dayOfMonth;
    tm.tm_hour = 12;
    // clock-ok: a fixed date, not the time of the run
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

} // namespace

// GoogleTest builds a new fixture object for each test, so both scopes are entered before a test
// body and left after it.
class ImageNamingTest : public ::testing::Test {
protected:
    ModelTesting::ScopedModelDefaults defaults;
    // Local midday of a date under TZ=UTC, so the date word does not depend on the machine.
    const OrvaneTesting::ScopedTimeZone utc{"UTC"};
};

TEST_F(ImageNamingTest, BaseNames) {
    // The words come in the order platform, machine, version, processor, graphics, size and date
    // as day, month, year. The accelerator appears as its processor, here 68030.
    BuildConfiguration classic;
    classic.hardware.targetPlatform = TargetPlatform::classic;
    classic.hardware.classicMachine = ClassicMachine::a1200;
    classic.hardware.classicAccelerator = ClassicAccelerator::aca1232;
    classic.hardware.classicRTGCard = ClassicRTGCard::picassoIV;
    classic.partitions.totalImageGB = 8;
    EXPECT_EQ(ImageNaming::baseName(classic, AmigaOSVersion::v322, day(2026, 12, 15)),
              "classic_a1200_3.2.2_68030_rtg_8gb_151226");

    // A size of 0 and an unknown version leave out their word together with its underscore.
    BuildConfiguration pistorm;
    pistorm.partitions.totalImageGB = 0;
    EXPECT_EQ(ImageNaming::baseName(pistorm, AmigaOSVersion::v3221, day(2026, 12, 15)),
              "pistorm_3.2.2.1_151226");
    EXPECT_EQ(ImageNaming::baseName(pistorm, AmigaOSVersion::unknown, day(2026, 12, 15)), "pistorm_151226");

    // For an emulator the profile's word stands in place of the platform's.
    BuildConfiguration uae;
    uae.hardware.targetPlatform = TargetPlatform::emulator;
    uae.hardware.emulatorProfile = EmulatorProfile::uae;
    uae.hardware.emulatorEnableRTG = true;
    uae.partitions.totalImageGB = 0;
    EXPECT_EQ(ImageNaming::baseName(uae, AmigaOSVersion::v314, day(2027, 1, 1)), "uae_3.1.4_rtg_010127");

    // A negative size is left out like 0, and a machine without a chosen accelerator gets no
    // processor word.
    BuildConfiguration a500;
    a500.hardware.targetPlatform = TargetPlatform::classic;
    a500.hardware.classicMachine = ClassicMachine::a500;
    a500.partitions.totalImageGB = -1;
    EXPECT_EQ(ImageNaming::baseName(a500, AmigaOSVersion::v31, day(2026, 12, 15)), "classic_a500_3.1_151226");
    a500.hardware.classicAccelerator = ClassicAccelerator::mc68080;
    EXPECT_EQ(ImageNaming::baseName(a500, AmigaOSVersion::v39, day(2026, 12, 15)),
              "classic_a500_3.9_68080_151226");
}

TEST_F(ImageNamingTest, SanitizeAndRecognise) {
    EXPECT_EQ(ImageNaming::sanitize("My Disk/Test+1 (beta)"), "my-disk-test-1-beta");
    // Lower-casing reaches beyond ASCII, and dots and underscores stay. A hyphen already in the
    // text is dropped, whereas blanks, slashes and plus signs turn into hyphens.
    EXPECT_EQ(ImageNaming::sanitize("Ärger_Δ.IMG-x"), "ärger_δ.imgx");
    for (const char* yes : {"classic_a500_3.1_151226.img", "classic_a500_3.1_151226_2.img",
                            "uae_3.1.4_rtg_010127.hdf", "pistorm_3.2.2.1_8gb_151226.img"})
        EXPECT_TRUE(ImageNaming::looksLikeAutomaticName(yes)) << yes;
    // A name needs a version word to be recognised, so "pistorm_151226", which baseName gives for
    // an unknown version, is not. The date must have six digits.
    for (const char* no : {"pistorm_151226.img", "Classic_a500_3.1_151226.img", "classic_a500_3.1_151226.iso",
                           "classic_a500_3.1_15122.img", "my.img", ""})
        EXPECT_FALSE(ImageNaming::looksLikeAutomaticName(no)) << no;
}

TEST_F(ImageNamingTest, VersionFromMediaNames) {
    // The highest version wins wherever it stands in the list, and names without a version are
    // passed over.
    EXPECT_EQ(ImageNaming::osVersion({"Install3.2.2.adf", "OS3.9.iso", "Extras.adf"}), AmigaOSVersion::v39);
    EXPECT_EQ(ImageNaming::osVersion({}), AmigaOSVersion::unknown);
    EXPECT_EQ(ImageNaming::osVersion({"Extras.adf"}), AmigaOSVersion::unknown);
    EXPECT_EQ(ImageNaming::osVersion({"a3.1.adf", "b3.2.1.adf"}), AmigaOSVersion::v321);
}
