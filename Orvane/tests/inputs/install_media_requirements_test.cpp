/*
 * Pins, release by release, the ordered list of floppy images that expectedADFs returns for an
 * AmigaOS version and a set of locale codes. The first test reduces each list to its ids and
 * compares it with a table; the second looks at whole records, so their tokens, category and
 * locale code count too.
 */
#include <gtest/gtest.h>

#include "Orvane/core/inputs/InstallMediaRequirements.hpp"

using namespace OrvaneCore::InstallMediaRequirements;
using BuildKit::ADFCategory;
using BuildKit::AmigaOSVersion;

namespace {

std::vector<std::string> ids(const std::vector<ExpectedADF>& disks) {
    std::vector<std::string> out;
    for (const auto& d : disks)
        out.push_back(d.id);
    return out;
}

// Order matters, because the lists are compared element by element. Index 7 (GlowIcons3.2) and the
// locale disks from index 10 on are also addressed by position below.
const std::vector<std::string> base32 = {"Storage3.2", "Backdrops3.2", "Extras3.2",  "Workbench3.2",
                                         "Fonts",      "Install3.2",   "Classes3.2", "GlowIcons3.2",
                                         "Locale",     "DiskDoctor"};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(InstallMediaRequirements, ExpectedDisksPerRelease) {
    const std::set<std::string> de = {"de"};
    struct Case {
        AmigaOSVersion version;
        std::set<std::string> locales;
        std::vector<std::string> ids;
    };
    // Locale codes add disks from 3.2 on only: 3.1 and 3.1.4 ignore them. The set sorts upper case
    // first, so {"fr", "DE"} yields Locale-DE before Locale-FR.
    const std::vector<Case> cases = {
        {AmigaOSVersion::v31, de, {"Workbench", "Install", "Storage", "Extras", "Fonts", "Locale"}},
        {AmigaOSVersion::v314, {"FR"}, {"Workbench", "Install", "Storage", "Extras", "Fonts", "Locale"}},
        {AmigaOSVersion::v32, {}, base32},
        {AmigaOSVersion::v321, {"fr", "DE"}, plus(base32, {"Locale-DE", "Locale-FR"})},
        {AmigaOSVersion::v322, de, plus(base32, {"Locale-DE", "Update3.2.2", "Locale-DE"})},
        {AmigaOSVersion::v3221, de, plus(base32, {"Update3.2.2", "Locale-DE", "Update3.2.2.1"})},
        {AmigaOSVersion::v323, de,
         plus(base32, {"Update3.2.3", "Classes3.2.3", "DiskDoctor3.2.3", "Extras3.2.3", "Locale-DE"})},
        {AmigaOSVersion::v39, de, {}},
        {AmigaOSVersion::unknown, de, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(expectedADFs(c.version, c.locales)), c.ids) << BuildKit::rawValue(c.version);
    // Ten base disks plus three make 13 for 3.2.2, and ten plus five make 15 for 3.2.3.
    EXPECT_EQ(expectedADFs(AmigaOSVersion::v322, de).size(), 13u);
    EXPECT_EQ(expectedADFs(AmigaOSVersion::v323, de).size(), 15u);
}

TEST(InstallMediaRequirements, TokensAndLocaleCodes) {
    const auto v31 = expectedADFs(AmigaOSVersion::v31, {});
    EXPECT_EQ(v31[0], (ExpectedADF{"Workbench", ADFCategory::required, {"workbench", "3.1"}, std::nullopt}));
    EXPECT_EQ(v31[5], (ExpectedADF{"Locale", ADFCategory::required, {"locale"}, std::nullopt}));
    EXPECT_EQ(expectedADFs(AmigaOSVersion::v32, {})[7],
              (ExpectedADF{"GlowIcons3.2", ADFCategory::required, {"glowicons", "3.2"}, std::nullopt}));

    const auto v322 = expectedADFs(AmigaOSVersion::v322, {"dE"});
    EXPECT_EQ(v322[10], (ExpectedADF{"Locale-DE", ADFCategory::locale, {"locale", "de"}, "DE"}));
    EXPECT_EQ(v322[11],
              (ExpectedADF{"Update3.2.2", ADFCategory::required, {"update", "3.2.2"}, std::nullopt}));
    // The second Locale-DE has the same id as the one at index 10 and differs by its extra "3.2.2"
    // token, which is what keeps the two records unequal.
    EXPECT_EQ(v322[12], (ExpectedADF{"Locale-DE", ADFCategory::locale, {"locale", "de", "3.2.2"}, "DE"}));
    EXPECT_NE(v322[10], v322[12]);
    EXPECT_EQ(expectedADFs(AmigaOSVersion::v323, {"Fr"}).back(),
              (ExpectedADF{"Locale-FR", ADFCategory::locale, {"locale", "fr", "3.2.3"}, "FR"}));
    // Codes that differ only in case are two selections, each with its disk.
    EXPECT_EQ(ids(expectedADFs(AmigaOSVersion::v32, {"de", "DE", "it"})),
              plus(base32, {"Locale-DE", "Locale-DE", "Locale-IT"}));
}
