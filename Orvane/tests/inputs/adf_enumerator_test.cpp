#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Orvane/core/inputs/ADFEnumerator.hpp"
#include "Orvane/tests/support/InstallMediaStandIns.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace OrvaneCore;
using namespace OrvaneCore::ADFEnumerator;
using BuildKit::ADFCategory;
using BuildKit::AmigaOSVersion;
using BuildKit::InstallMediaCatalog;
using OrvaneTesting::IsoFlavour;
using OrvaneTesting::StandInSet;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

using S = ADFStatus;
using M = ADFMatchSource;
constexpr auto req = ADFCategory::required;
constexpr auto opt = ADFCategory::optional;
constexpr auto loc = ADFCategory::locale;

// A row without its digest, for golden tables.
struct Row {
    std::string name;
    ADFCategory category;
    ADFStatus status;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << r.name << "/" << BuildKit::rawValue(r.category) << "/" << int(r.status);
}

std::vector<Row> rowsOf(const std::vector<ADFInfo>& infos) {
    std::vector<Row> rows;
    for (const auto& i : infos) {
        EXPECT_EQ(i.id, i.name);
        const M expected = i.status == S::verified ? M::checksum
                           : i.status == S::found  ? M::filename
                                                   : M::unknown;
        EXPECT_EQ(i.matchSource, expected) << i.name;
        if (i.status == S::missing)
            EXPECT_EQ(i.md5, std::nullopt) << i.name;
        rows.push_back({i.name, i.category, i.status});
    }
    return rows;
}

const ADFInfo& rowNamed(const std::vector<ADFInfo>& rows, const std::string& name) {
    for (const auto& r : rows)
        if (r.name == name)
            return r;
    throw std::runtime_error("no row " + name);
}

// The rows of the stand-in 3.2 set with the German locale disk.
const std::vector<Row> standInRows = {
    {"Backdrops3.2", req, S::found},
    {"Classes3.2", req, S::found},
    {"DiskDoctor", req, S::found},
    {"Extras3.2", req, S::found},
    {"Fonts", req, S::found},
    {"GlowIcons3.2", req, S::found},
    {"Install3.2", req, S::found},
    {"Locale", req, S::found},
    {"Storage3.2", req, S::verified},
    {"Workbench3.2", req, S::verified},
    {"Storage3.2 copy", opt, S::verified},
    {"Workbench3.1", opt, S::found},
    {"Locale-DE", loc, S::verified},
};

const auto emptyCatalog = std::make_shared<const InstallMediaCatalog>();

} // namespace

TEST(ADFEnumeratorPeer, StandInSetGivesTheSameRowsFromAFolderAnImageAndBoth) {
    StandInSet set;
    const std::set<std::string> de = {"DE"};
    ASSERT_EQ(::mkfifo((set.folder / "pipe.adf").c_str(), 0600), 0);
    auto fromFolder = scanFolder(set.folder, de, AmigaOSVersion::v32, set.catalog);
    // The FIFO is one more further row, without a digest; nothing else changes.
    const auto pipe =
        std::find_if(fromFolder.begin(), fromFolder.end(), [](const ADFInfo& r) { return r.name == "pipe"; });
    ASSERT_NE(pipe, fromFolder.end());
    EXPECT_EQ(*pipe, (ADFInfo{"pipe", "pipe", opt, S::found, M::filename, std::nullopt}));
    fromFolder.erase(pipe);
    fs::remove(set.folder / "pipe.adf");
    EXPECT_EQ(rowsOf(fromFolder), standInRows);
    // Each row's digest is md5sum's digest of the file behind it.
    EXPECT_EQ(rowNamed(fromFolder, "Workbench3.2").md5, set.md5["disk1.adf"]);
    EXPECT_EQ(rowNamed(fromFolder, "Locale-DE").md5, set.md5["Locale-DE.adf"]);
    EXPECT_EQ(rowNamed(fromFolder, "Storage3.2 copy").md5, set.md5["Storage3.2 copy.adf"]);
    EXPECT_EQ(rowNamed(fromFolder, "Fonts").md5, set.md5["Fonts.adf"]);

    const fs::path content = set.dir / "cd";
    fs::create_directories(content);
    fs::copy(set.folder, content / "ADF");
    for (auto flavour : {IsoFlavour::xorrisoJolietLong, IsoFlavour::genisoimageJolietRockRidge}) {
        SCOPED_TRACE(int(flavour));
        const fs::path image = set.dir / ("cd" + std::to_string(int(flavour)) + ".iso");
        OrvaneTesting::makeIso(content, image, flavour);
        EXPECT_EQ(scanISO(image, de, AmigaOSVersion::v32, set.catalog),
                  scanFolder(set.folder, de, AmigaOSVersion::v32, set.catalog));

        // Merged with a folder holding a same-named file in another case: the folder's file wins.
        const fs::path extra = set.dir / ("extra" + std::to_string(int(flavour)));
        OrvaneTesting::makeStandInADF(extra / "workbench3.1.ADF", "Another");
        const auto merged = scanISOAndFolder(image, extra, de, AmigaOSVersion::v32, set.catalog);
        auto expected = standInRows;
        expected[11].name = "workbench3.1";
        EXPECT_EQ(rowsOf(merged), expected);
        EXPECT_EQ(rowNamed(merged, "workbench3.1").md5, OrvaneTesting::peerMd5(extra / "workbench3.1.ADF"));
    }

    // An image without Joliet shows ISO 9660 names: only the digests can tell the disks, and with
    // every disk catalogued every one is verified.
    std::string csv = "md5,name,locale\n";
    for (const auto& [file, digest] : set.md5)
        csv += digest + "," + (file == "disk1.adf" ? "Workbench3.2" : file.substr(0, file.size() - 4)) + "," +
               (file == "Locale-DE.adf" ? "DE" : "") + "\n";
    const auto everyDisk = OrvaneTesting::catalogueFromCSV(csv);
    const fs::path plain = set.dir / "plain.iso";
    OrvaneTesting::makeIso(content, plain, IsoFlavour::genisoimagePlain);
    const auto plainRows = scanISO(plain, de, AmigaOSVersion::v32, everyDisk);
    ASSERT_EQ(plainRows.size(), 13u);
    for (const auto& r : plainRows)
        EXPECT_EQ(r.status, S::verified) << r.name;
}

TEST(ADFEnumeratorPeer, ImagesThatCannotBeReadCountAsAbsent) {
    StandInSet set;
    set.keepOnly({"Fonts.adf"});
    const std::set<std::string> none;
    const fs::path content = set.dir / "cd";
    OrvaneTesting::makeStandInADF(content / "Fonts.adf", "Fonts at the root");
    const fs::path rootOnly = set.dir / "root.iso";
    OrvaneTesting::makeIso(content, rootOnly, IsoFlavour::xorrisoJolietLong);
    OrvaneTesting::writeFile(set.dir / "random.iso", OrvaneTesting::pseudoRandomBytes(100'000, 9));

    // ADFs at the image's root: only the combined scan looks there.
    EXPECT_TRUE(scanISO(rootOnly, none, AmigaOSVersion::v32, set.catalog).empty());
    const auto combined =
        scanISOAndFolder(rootOnly, set.dir / "missing", none, AmigaOSVersion::v32, set.catalog);
    EXPECT_EQ(rowNamed(combined, "Fonts").md5, OrvaneTesting::peerMd5(content / "Fonts.adf"));

    for (const fs::path bad : {set.dir / "random.iso", set.dir / "missing.iso", set.folder}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(scanISO(bad, none, AmigaOSVersion::v32, set.catalog).empty());
        EXPECT_EQ(scanISOAndFolder(bad, set.folder, none, AmigaOSVersion::v32, set.catalog),
                  scanFolder(set.folder, none, AmigaOSVersion::v32, set.catalog));
        // With no ADFs anywhere the combined scan still lists every expected disk as missing.
        EXPECT_EQ(scanISOAndFolder(bad, set.dir / "missing", none, AmigaOSVersion::v32, set.catalog).size(),
                  10u);
    }
}

TEST(ADFEnumerator, MatchingRules) {
    TempDir dir;
    int folders = 0;
    // A folder of small files with distinct contents (so distinct digests).
    const auto folderWith = [&](const std::vector<std::string>& files) {
        const fs::path folder = dir / ("f" + std::to_string(folders++));
        fs::create_directories(folder);
        for (const auto& f : files)
            OrvaneTesting::writeText(folder / f, f + folder.string());
        return folder;
    };
    const auto brief = [](const std::vector<ADFInfo>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(r.name +
                          (r.status == S::missing ? "-"
                           : r.status == S::found ? "+"
                                                  : "*") +
                          std::string(BuildKit::rawValue(r.category)).substr(0, 1));
        return out;
    };
    using V = std::vector<std::string>;
    // 3.2 without locales; "-" missing, "+" found, "*" verified; r/o/l the category.
    const V none32 = {"Backdrops3.2-r", "Classes3.2-r", "DiskDoctor-r", "Extras3.2-r",  "Fonts-r",
                      "GlowIcons3.2-r", "Install3.2-r", "Locale-r",     "Storage3.2-r", "Workbench3.2-r"};

    // A name without digits is found by its word alone; Workbench3.1 is not taken for 3.2. A
    // found row comes before the missing ones of its category.
    EXPECT_EQ(brief(scanFolder(folderWith({"Workbench.adf", "Workbench3.1.adf"}), {}, AmigaOSVersion::v32,
                               emptyCatalog)),
              (V{"Workbench3.2+r", "Backdrops3.2-r", "Classes3.2-r", "DiskDoctor-r", "Extras3.2-r", "Fonts-r",
                 "GlowIcons3.2-r", "Install3.2-r", "Locale-r", "Storage3.2-r", "Workbench3.1+o"}));
    // Locale-DE.adf goes to the DE disk (not to "Locale"); Locale.adf to "Locale". Hidden, "._"
    // and deeper files are not listed; an upper-case extension is.
    const fs::path locales =
        folderWith({"Locale-DE.adf", "Locale.adf", ".Fonts.adf", "._Fonts.adf", "STORAGE3.2.ADF"});
    fs::create_directories(locales / "deeper");
    OrvaneTesting::writeText(locales / "deeper" / "Fonts.adf", "x");
    EXPECT_EQ(brief(scanFolder(locales, {"de"}, AmigaOSVersion::v32, emptyCatalog)),
              (V{"Locale+r", "Storage3.2+r", "Backdrops3.2-r", "Classes3.2-r", "DiskDoctor-r", "Extras3.2-r",
                 "Fonts-r", "GlowIcons3.2-r", "Install3.2-r", "Workbench3.2-r", "Locale-DE+l"}));
    // A locale disk named for its language in words is the disk of that language's code, though
    // the code is nowhere in its name; a language without a disk stays missing.
    EXPECT_EQ(
        brief(scanFolder(folderWith({"Locale-German3.2.adf"}), {"DE", "EN"}, AmigaOSVersion::v32,
                         emptyCatalog)),
        (V{"Backdrops3.2-r", "Classes3.2-r", "DiskDoctor-r", "Extras3.2-r", "Fonts-r", "GlowIcons3.2-r",
           "Install3.2-r", "Locale-r", "Storage3.2-r", "Workbench3.2-r", "Locale-DE+l", "Locale-EN-l"}));
    // 3.2.2 lists the DE disk twice: two equal rows from one claim.
    const auto twice = scanFolder(folderWith({"Locale-DE.adf"}), {"DE"}, AmigaOSVersion::v322, emptyCatalog);
    ASSERT_EQ(twice.size(), 13u);
    EXPECT_EQ(twice[11], twice[12]);
    EXPECT_EQ(twice[12].status, S::found);
    // An empty folder: every expected disk missing; a path that is no folder: no rows at all; 3.9
    // and unknown releases expect nothing, so every file is a further row.
    EXPECT_EQ(brief(scanFolder(folderWith({}), {}, AmigaOSVersion::v32, emptyCatalog)), none32);
    EXPECT_TRUE(scanFolder(dir / "missing", {}, AmigaOSVersion::v32, emptyCatalog).empty());
    for (auto version : {AmigaOSVersion::v39, AmigaOSVersion::unknown})
        EXPECT_EQ(
            brief(scanFolder(folderWith({"b.adf", "A.adf", "Locale-IT.adf"}), {"IT"}, version, emptyCatalog)),
            (V{"A+o", "b+o", "Locale-IT+l"}));

    // Checksums: the catalogued name decides, whatever the file is called; two copies leave the
    // second as a further row; a locale nobody selected claims nothing.
    const fs::path known = folderWith({"disk1.adf", "disk1 copy.adf", "french.adf", "Locale-FR.adf"});
    const auto digest = [&](const std::string& f) { return *md5Hex(known / f); };
    fs::copy_file(known / "disk1.adf", known / "disk1 copy.adf", fs::copy_options::overwrite_existing);
    const std::string csv = "md5;name;locale\n" + digest("disk1.adf") + ";Workbench 3.2.adf;\n" +
                            digest("french.adf") + ";Locale;FR\n" + digest("Locale-FR.adf") +
                            ";Extras 3.2;FR\n";
    const auto catalog = OrvaneTesting::catalogueFromCSV(csv);
    EXPECT_EQ(brief(scanFolder(known, {"de"}, AmigaOSVersion::v32, catalog)),
              (V{"Workbench3.2*r", "Backdrops3.2-r", "Classes3.2-r", "DiskDoctor-r", "Extras3.2-r", "Fonts-r",
                 "GlowIcons3.2-r", "Install3.2-r", "Locale-r", "Storage3.2-r", "disk1 copy*o", "french*o",
                 "Locale-FR*l", "Locale-DE-l"}));
    // Without a catalogue only names count: nothing is verified.
    for (const auto& r : scanFolder(known, {"de"}, AmigaOSVersion::v32, emptyCatalog))
        EXPECT_NE(r.status, S::verified);
}

TEST(ADFEnumerator, CatalogueEntryToExpectedDisk) {
    const auto expected = InstallMediaRequirements::expectedADFs(AmigaOSVersion::v32, {"DE"});
    const auto entry = [](std::string name, std::optional<std::string> locale) {
        InstallMediaCatalog::Entry e;
        e.md5 = std::string(32, '0');
        e.name = std::move(name);
        e.localeID = std::move(locale);
        return e;
    };
    const std::vector<std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>> cases =
        {
            {"Workbench 3.2", std::nullopt, "Workbench3.2"},
            {"  storage_3.2.ADF \n", std::nullopt, "Storage3.2"},
            {"GlowIcons (3.2) disk", std::nullopt, "GlowIcons3.2"}, // by its tokens
            {"Anything", "de", "Locale-DE"},
            {"Locale-German", std::nullopt, "Locale-DE"},
            {"Locale", "FR", std::nullopt}, // a code without its disk tries nothing else
            {"Locale", "", "Locale"},
            {"   ", std::nullopt, std::nullopt},
            {"Unrelated", std::nullopt, std::nullopt},
        };
    for (const auto& [name, locale, id] : cases) {
        const auto disk = expectedADF(entry(name, locale), expected);
        EXPECT_EQ(disk ? std::optional(disk->id) : std::nullopt, id) << name;
    }
}
