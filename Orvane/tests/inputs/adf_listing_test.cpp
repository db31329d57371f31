/*
 * These tests check how a folder or a CD image is turned into a list of ADF disks: names
 * normalised, sorted and paired with MD5 digests. Folder tests fill a temporary directory with
 * disks and with awkward entries, scan it, and compare the digests with those of an independent
 * tool. The image tests then take the folder result as the reference, build ISO files from the
 * same content, and expect equal items from them. Hashing in parallel, the choice of a subfolder
 * to suggest, and damaged images are covered on their own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

#include "Orvane/core/inputs/ADFListing.hpp"
#include "Orvane/core/inputs/BuildInputFiles.hpp"
#include "Orvane/tests/support/InstallMediaStandIns.hpp"
#include "diskkit/iso9660/ISO9660Error.hpp"
#include "testing/PeerTool.hpp"
#include "testing/SideBySideProbe.hpp"
#include "testing/TempFiles.hpp"

using namespace OrvaneCore::ADFEnumerator;
using OrvaneTesting::IsoFlavour;
using OrvaneTesting::makeStandInADF;
using OrvaneTesting::peerMd5;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

// Keeps the order of the items, so a comparison with a literal list checks the sorting as well as
// the names.
std::vector<std::string> baseNames(const std::vector<ADFScanItem>& items) {
    std::vector<std::string> names;
    for (const auto& i : items)
        names.push_back(i.baseName);
    return names;
}

// Returns a reference into the given vector, which has to outlive its use. An absent name throws,
// so the test fails with that name instead of reading a wrong item.
const ADFScanItem& named(const std::vector<ADFScanItem>& items, const std::string& baseName) {
    for (const auto& i : items)
        if (i.baseName == baseName)
            return i;
    throw std::runtime_error("no item " + baseName);
}

} // namespace

TEST(ADFListing, MatchKeysAndLocaleCodesOfNames) {
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"Storage_3.2", "storage.3.2"},
        {"Workbench 3.2", "workbench3.2"},
        {"Workbench3.2", "workbench3.2"},
        {"Locale-DE", "localede"},
        {"Disk (1) [v2]", "disk1v2"},
        {"\u00DCber_\u2163", "\u00FCber.\u2173"},   // Ü and the Roman numeral four count, lower-cased
        {"\u65E5\u672C \u2013 3", "\u65E5\u672C3"}, // letters of any script; the dash goes
        {"", ""},
    };
    // An underscore turns into a dot and existing dots stay, while spaces, dashes and brackets
    // fall away: "Storage_3.2" gives "storage.3.2", but "Disk (1) [v2]" gives "disk1v2".
    for (const auto& [name, key] : keys)
        EXPECT_EQ(matchKey(name), key) << name;

    // A code is given only for names whose first word is Locale in any case, so "Workbench-DE" and
    // "Locales" give none. Parts that name no language are passed over: in "Locale-x-fr" the x is
    // skipped and fr gives FR.
    const std::vector<std::pair<std::string, std::optional<std::string>>> codes = {
        {"Locale-DE", "DE"},
        {"Locale_Deutsch", "DE"},
        {"LocaleGerman", "DE"},
        {"Locale-Sve", "SV"},
        {"Locale", std::nullopt},
        {"Locale3.2", std::nullopt},
        {"Locale-x", std::nullopt},
        {"Locale-x-fr", "FR"},
        {"LOCALE-English", "EN"},
        {"Locale-3.2-it", "IT"},
        {"Locale British", "UK"},
        {"locale.dutch", "NL"},
        {"Workbench-DE", std::nullopt},
        {"Locales", std::nullopt},
    };
    for (const auto& [name, code] : codes)
        EXPECT_EQ(localeID(name), code) << name;
}

TEST(ADFListingPeer, FolderItemsAreSortedAndCarryMd5sumsDigest) {
    TempDir dir;
    const fs::path folder = dir / "disks";
    makeStandInADF(folder / "c.adf", "C");
    makeStandInADF(folder / "B.adf", "B");
    makeStandInADF(folder / "a.ADF", "A");
    makeStandInADF(folder / "Locale-DE.adf", "Locale");
    // The byte 0xFF is never valid in UTF-8. The shown name carries U+FFFD in its place, while the
    // path has to keep the raw byte or the file could not be opened again.
    makeStandInADF(folder / "b\xff.adf", "Bad name");
    // One level down, so it must not turn up in the list or in the count.
    makeStandInADF(folder / "deeper" / "Fonts.adf", "Fonts");
    makeStandInADF(dir / "elsewhere.adf", "Elsewhere");
    // A link to a regular file counts as a disk under the link's own name, with the digest of the
    // file it points to.
    fs::create_symlink(dir / "elsewhere.adf", folder / "linked.adf");
    OrvaneTesting::writeText(folder / ".hidden.adf", "x");
    OrvaneTesting::writeText(folder / "._a.adf", "x");
    OrvaneTesting::writeText(folder / "notes.txt", "x");
    ASSERT_EQ(::mkfifo((folder / "pipe.adf").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "zero.adf");

    // Letter case does not affect the order: "a" comes before "B", and "linked" before "Locale-DE"
    // because i sorts before o.
    const auto items = scanItems(folder);
    EXPECT_EQ(baseNames(items),
              (std::vector<std::string>{"a", "B", "b\uFFFD", "c", "linked", "Locale-DE", "pipe", "zero"}));
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a", "a.ADF"},
        {"B", "B.adf"},
        {"b\uFFFD", "b\xff.adf"},
        {"c", "c.adf"},
        {"Locale-DE", "Locale-DE.adf"},
        {"linked", "linked.adf"},
    };
    for (const auto& [base, file] : files) {
        SCOPED_TRACE(file);
        const auto& item = named(items, base);
        EXPECT_EQ(item.url, folder / file); // the path keeps the bytes of the name
        EXPECT_EQ(item.md5, peerMd5(folder / file));
        EXPECT_EQ(item.baseLower, OrvaneCore::lowerCased(base));
    }
    EXPECT_EQ(named(items, "Locale-DE").localeID, "DE");
    EXPECT_EQ(named(items, "a").localeID, std::nullopt);
    // A FIFO would block and /dev/zero never ends: listed by name, never opened.
    EXPECT_EQ(named(items, "pipe").md5, std::nullopt);
    EXPECT_EQ(named(items, "zero").md5, std::nullopt);

    // Eight are a, B, the badly named b, c, linked, Locale-DE, pipe and zero. The two dot files,
    // the text file and the nested disk are left out, so the count follows the same rules as the
    // scan.
    EXPECT_EQ(adfCount(folder), 8);
    EXPECT_TRUE(scanItems(dir / "missing").empty());
    EXPECT_EQ(adfCount(dir / "missing"), 0);
}

// A folder's disks are hashed side by side. Each digest here waits until another is under way;
// taken one after another, the first would wait for good (the bounded wait only keeps a broken
// build from hanging the suite). Every answer lands at its own file, and a digest that fails is
// passed on once the others stopped.
TEST(ADFListing, DisksAreHashedSideBySideEachDigestAtItsOwnFile) {
    std::vector<fs::path> files;
    for (int i = 0; i < 13; ++i)
        files.push_back("Disk" + std::to_string(i) + ".adf");
    OrvaneTesting::SideBySideProbe probe;
    // The digest function is called from several threads at once, so it only reads its argument
    // and leaves the counting to the probe. Disk5 answers with nothing, which must stay at index 5
    // and not shift the answers after it.
    const auto digests = digestsOf(files, [&](const fs::path& file) {
        return probe.during([&]() -> std::optional<std::string> {
            if (file == "Disk5.adf")
                return std::nullopt;
            return file.stem().string();
        });
    });
    EXPECT_FALSE(probe.waitedInVain());
    EXPECT_GE(probe.mostAtOnce(), 2);
    ASSERT_EQ(digests.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(digests[i], i == 5 ? std::nullopt : std::optional(files[i].stem().string())) << files[i];

    // An exception thrown inside one digest has to reach the caller with its type intact, even
    // though the work is spread out.
    EXPECT_THROW(digestsOf(files,
                           [&](const fs::path& file) -> std::optional<std::string> {
                               if (file == "Disk3.adf")
                                   throw std::runtime_error("read failed");
                               return "x";
                           }),
                 std::runtime_error);
    EXPECT_TRUE(digestsOf({}).empty());
}

TEST(ADFListing, SubfolderSuggestions) {
    TempDir dir;
    // Writes d0.adf up to n-1, overwriting what is there. A later call with a larger n therefore
    // raises the total to n and does not add n more.
    const auto adfs = [&](const fs::path& folder, int n) {
        fs::create_directories(folder);
        for (int i = 0; i < n; ++i)
            OrvaneTesting::writeText(folder / ("d" + std::to_string(i) + ".adf"), "x");
    };
    adfs(dir / "top", 2);
    adfs(dir / "top" / "B", 5);
    adfs(dir / "top" / "A", 5);
    adfs(dir / "top" / "C", 4);
    // Nine disks would beat every other folder here, so the hidden folder and the link to it would
    // win if either were considered.
    adfs(dir / "top" / ".hidden", 9);
    fs::create_symlink(dir / "top" / ".hidden", dir / "top" / "link");
    // A and B tie at five and the first by name is taken. The result also carries the two counts,
    // 2 at the top and 5 below.
    EXPECT_EQ(betterSubfolder(dir / "top"), (SubfolderSuggestion{dir / "top" / "A", 2, 5}));
    // d0 and d1 already exist, so this brings the top to five, not seven. Five below is then no
    // longer more than five above.
    adfs(dir / "top", 5);
    EXPECT_EQ(betterSubfolder(dir / "top"), std::nullopt) << "as many at the top as below";
    EXPECT_EQ(subfolderSuggestion(dir / "top"), std::nullopt) << "ADFs at the top";

    adfs(dir / "bare" / "only", 1);
    fs::create_directories(dir / "bare" / "empty");
    // The empty folder is no candidate, which leaves exactly one. A second folder with a disk
    // makes the choice ambiguous and the answer empty.
    EXPECT_EQ(subfolderSuggestion(dir / "bare"), dir / "bare" / "only");
    adfs(dir / "bare" / "second", 1);
    EXPECT_EQ(subfolderSuggestion(dir / "bare"), std::nullopt) << "two candidates";
    EXPECT_EQ(betterSubfolder(dir / "missing"), std::nullopt);
}

TEST(ADFListingPeer, ImageItemsEqualTheFolderItemsForEveryImageMaker) {
    TempDir dir;
    const fs::path content = dir / "cd";
    const std::vector<std::pair<std::string, std::string>> disks = {
        {"Workbench3.2.adf", "Workbench3.2"}, {"Locale-DE.adf", "Locale"}, {"Storage3.2.ADF", "Storage3.2"}};
    for (const auto& [file, volume] : disks)
        makeStandInADF(content / "adf" / file, volume);
    OrvaneTesting::writeText(content / "adf" / "readme.txt", "x");
    makeStandInADF(content / "root.adf", "Root");
    // Serves as the reference for each image below. Items are compared index by index, so the
    // folder and the image have to be sorted by the same rule.
    const auto folderItems = scanItems(content / "adf");

    for (auto flavour : {IsoFlavour::xorrisoJolietLong, IsoFlavour::genisoimageJolietRockRidge}) {
        const fs::path image = dir / ("cd" + std::to_string(int(flavour)) + ".iso");
        OrvaneTesting::makeIso(content, image, flavour);
        EXPECT_EQ(isoADFFolder(image), "ADF"); // "adf" on the image, found in any case
        auto items = isoItems(image, "ADF");
        // Has to stop the test on a mismatch, since the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(items.size(), folderItems.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].baseName, folderItems[i].baseName);
            EXPECT_EQ(items[i].md5, folderItems[i].md5);
            EXPECT_EQ(items[i].localeID, folderItems[i].localeID);
        }
        // The empty path means the top of the image. One item shows that the disks in the adf
        // folder are not pulled in.
        const auto root = isoItems(image, "");
        ASSERT_EQ(root.size(), 1u);
        EXPECT_EQ(root[0].md5, peerMd5(content / "root.adf"));
        // What isoinfo extracts from the image has the digest we computed from the image.
        const fs::path extracted = dir / "extracted.adf";
        const auto r = OrvaneTesting::runShell("isoinfo -J -i '" + image.string() +
                                                   "' -x /adf/Locale-DE.adf > '" + extracted.string() + "'",
                                               {{"isoinfo", "genisoimage"}});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(named(items, "Locale-DE").md5, peerMd5(extracted));
    }

    // Without Joliet the image shows ISO 9660 names; the digests are still those of the disks.
    const fs::path plain = dir / "plain.iso";
    OrvaneTesting::makeIso(content, plain, IsoFlavour::genisoimagePlain);
    const auto items = isoItems(plain, *isoADFFolder(plain));
    ASSERT_EQ(items.size(), 3u);
    // The ISO 9660 names differ from the original ones, so positions need not correspond.
    // Comparing sets checks that the same digests are there in whatever order.
    std::set<std::string> digests, expected;
    for (size_t i = 0; i < items.size(); ++i) {
        digests.insert(*items[i].md5);
        expected.insert(*folderItems[i].md5);
        EXPECT_EQ(items[i].baseName, OrvaneCore::upperCased(items[i].baseName))
            << "ISO 9660 names are upper case";
    }
    EXPECT_EQ(digests, expected);
}

TEST(ADFListingPeer, DamagedImagesFailOrLoseOnlyTheirDigests) {
    TempDir dir;
    const fs::path content = dir / "cd";
    makeStandInADF(content / "ADF" / "Workbench3.2.adf", "Workbench3.2");
    const fs::path image = dir / "cd.iso";
    OrvaneTesting::makeIso(content, image, IsoFlavour::xorrisoJolietLong);

    OrvaneTesting::writeFile(dir / "random.iso", OrvaneTesting::pseudoRandomBytes(200'000, 5));
    EXPECT_THROW(isoItems(dir / "random.iso", ""), DiskKit::ISO9660Error);
    EXPECT_THROW(isoItems(dir / "missing.iso", ""), std::exception);

    // Cut inside the disk's data: the entry is still listed, without a digest.
    const auto full = isoItems(image, "ADF");
    // Shows that the whole image yields a digest, so its absence after the cut comes from the cut
    // alone.
    ASSERT_TRUE(full.at(0).md5);
    fs::resize_file(image, fs::file_size(image) / 2);
    const auto cut = isoItems(image, "ADF");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].md5, std::nullopt);
}
