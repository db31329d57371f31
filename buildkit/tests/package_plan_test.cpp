/*
 * Pins the fixed tables that planning relies on, namely the exclusion sets and install
 * descriptors, and then checks the queries and JSON form of a plan built by hand. Building the
 * records directly keeps the plan checks independent of the catalog.
 */
#include <gtest/gtest.h>

#include "buildkit/model/PackageExclusions.hpp"
#include "buildkit/model/ResolvedBuildPlan.hpp"

using namespace BuildKit;

TEST(PackagePlan, ExclusionSets) {
    using namespace PackageInstallCatalog;
    EXPECT_EQ(excludedPackageIDs(EmulatorProfile::uae),
              (std::set<std::string>{"ryswheel", "hid2ami", "poseidon", "poseidondrivers"}));
    EXPECT_EQ(excludedPackageIDs(EmulatorProfile::amiberry).size(), 4u);
    EXPECT_EQ(excludedPackageIDs(EmulatorProfile::mister).size(), 9u);
    // For this accelerator the excluded set is exactly the packages that need a 68060-class CPU,
    // while the two fast CPUs below exclude nothing.
    EXPECT_EQ(classicExcludedPackageIDs(ClassicAccelerator::aca1234), requires68060ClassPackageIDs());
    EXPECT_EQ(classicExcludedPackageIDs(ClassicAccelerator::none).size(), 5u);
    EXPECT_TRUE(classicExcludedPackageIDs(ClassicAccelerator::mc68080).empty());
    EXPECT_TRUE(classicExcludedPackageIDs(ClassicAccelerator::mc68060).empty());
    // scummvm has to remain an ordinary selectable package; listing it here would remove it from
    // the generated index.
    EXPECT_EQ(buildOptionOnlyIDs().count("scummvm"), 0u);
}

TEST(PackagePlan, DescriptorsAndPlanQueries) {
    EXPECT_EQ(PackageInstallDescriptor::table().size(), 32u);
    EXPECT_EQ(PackageInstallDescriptor::descriptor("riva").cpuMin, "68040");
    // An id without a row in the table gets the default descriptor instead of an error.
    EXPECT_EQ(PackageInstallDescriptor::descriptor("dreamweb"),
              PackageInstallDescriptor::archiveMapDefault());
    EXPECT_EQ(PackageInstallDescriptor::descriptor("ibrowse").postInstallActions,
              (std::vector<std::string>{"borderless-icon:Programs/Ibrowse.info",
                                        "borderless-icon:Programs/Ibrowse/IBrowse.info"}));
    EXPECT_EQ(PackageInstallDescriptor::descriptor("wbdock").postInstallActions.back(),
              "startup-inject:wbdock");

    // Values are given by position. Touched paths and post-install actions are neighbouring lists
    // of strings, so swapping them would still compile.
    ResolvedPackage roadie{"roadie",
                           "Roadie",
                           PackageSourceType::aminet,
                           InstallStrategy::archiveMap,
                           {"Programs/Roadie"},
                           {},
                           std::nullopt,
                           PackageInclusionReason::userSelected,
                           std::nullopt};
    ResolvedPackage xad{"xadmaster",
                        "xadmaster",
                        PackageSourceType::unknown,
                        InstallStrategy::archiveMap,
                        {"Libs/xad"},
                        {},
                        "68020",
                        PackageInclusionReason::dependency,
                        std::nullopt};
    const ResolvedBuildPlan plan{{roadie, xad}};
    EXPECT_EQ(plan.packagesCSV(), "roadie,xadmaster");
    // An empty plan gives an empty string, and the joined form has no trailing comma.
    EXPECT_EQ(ResolvedBuildPlan{}.packagesCSV(), "");
    EXPECT_EQ(plan.packageIDs(PackageInclusionReason::dependency), std::vector<std::string>{"xadmaster"});
    // The query goes by the recorded source type alone, so xadmaster is left out here because its
    // record says unknown.
    EXPECT_EQ(plan.aminetDownloadIDs(), std::set<std::string>{"roadie"});

    const Json doc = xad.encode();
    EXPECT_EQ(doc["strategy"], "archive-map");
    EXPECT_EQ(doc["inclusionReason"], "dependency");
    // An unset optional is omitted from the JSON rather than written as null, and decoding must
    // restore it as unset.
    EXPECT_FALSE(doc.contains("archive"));
    EXPECT_EQ(ResolvedPackage::decode(JsonValue(doc)), xad);
    Json bad = doc;
    // The JSON spelling is "archive-map"; the C++ enumerator name is rejected instead of being
    // accepted as an alias.
    bad["strategy"] = "archiveMap";
    EXPECT_THROW(ResolvedPackage::decode(JsonValue(bad)), JsonDecodeError);
}
