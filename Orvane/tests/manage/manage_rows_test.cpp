/*
 * Checks how package receipts on an Amiga disk and the entries of a package index become the rows
 * the user sees, first by calling buildRows on hand-written lists and then through a model that
 * has opened an image. buildRows works on plain values, so those tests need no disk and no
 * waiting. The fixture writes receipts in one session, publishes an index, opens the same image
 * with a model and lets it settle before a test reads anything. The last test sends the built-in
 * catalogue through buildRows and checks the address behind each offered row.
 */
#include <QSignalSpy>

#include "Orvane/core/downloads/AminetDownloader.hpp"
#include "Orvane/core/manage/ManageSessionOpening.hpp"
#include "Orvane/tests/manage/ManageTestSupport.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"
#include "buildkit/packages/PackageRepoSync.hpp"

using namespace ManageTesting;
using AmigaPkg::PackageReceipt;
using Orvane::ManageRow;
using Orvane::ManageRowStatus;
using Orvane::ManageSoftwareModel;

namespace {

// Built on recipeEntry, so the entry has a recipe until a caller resets it, and its rows come out
// under "Utilities". The name is set apart from the id because rows with the same kind of status
// are sorted by name.
PackageIndex::Entry entry(const std::string& id, const std::string& name, const std::string& version) {
    auto e = recipeEntry(id, version);
    e.name = name;
    return e;
}

// An entry with neither recipe nor archive: the Aminet path is the one address it can be
// downloaded from. With `visible` false it must give no row at all, even when a receipt for it
// exists.
PackageIndex::Entry hostInstalled(const std::string& id, const std::string& aminetPath, bool visible) {
    PackageIndex::Entry e;
    e.id = id;
    e.name = id;
    e.version = "1.0";
    e.category = "Aminet";
    e.install = PackageIndex::HostInstall{};
    e.install->sourceType = "aminet";
    e.install->aminetPath = aminetPath;
    e.install->userVisible = visible;
    return e;
}

} // namespace

// One entry or receipt for each way a row can come out. Updates come first, then what is
// installed, then packages installed from outside the index, then what can be installed, and last
// what only a build can install. Inside a group the names sort without regard to case, so "alpha"
// stands before "Beta".
TEST(ManageRows, StatusOfEveryKindAndTheirOrder) {
    std::vector<PackageIndex::Entry> index{
        entry("alpha", "alpha", "2.1"),
        entry("beta", "Beta", " "),
        [] {
            // The receipt has 1.0, and both 1.5 and the sort version 2.0 are newer. The row must
            // say 1.5: a sort version is not shown to the user.
            auto e = entry("gamma", "Gamma", "1.5");
            e.sortVersion = "2.0";
            return e;
        }(),
        [] {
            // An archive with a URL but no value in its third field. The URL alone is enough for
            // the row to be offered as not installed.
            auto e = entry("delta", "Delta", "1.0");
            e.archive = PackageIndex::Archive{"https://example.invalid/delta.lha", {}, std::nullopt, {}};
            return e;
        }(),
        [] {
            // Has a URL, yet is refused because of the capability it requires. The reason must
            // name that capability, not complain about a missing address as for zeta.
            auto e = entry("eps", "Eps", "1.0");
            e.recipe.reset();
            e.archive =
                PackageIndex::Archive{"https://example.invalid/eps.lha", {}, std::string(64, 'a'), {}};
            e.requiredCapabilities = {"host-builtin-v1"};
            return e;
        }(),
        [] {
            // Without recipe, archive, install block or required capabilities nothing is left to
            // download from, so the reason is the missing address.
            auto e = entry("zeta", "Zeta", "1.0");
            e.recipe.reset();
            e.requiredCapabilities.clear();
            return e;
        }(),
        hostInstalled("hidden", "util/misc/Hidden.lha", false),
        hostInstalled("cached", "util/misc/FOO.LHA", true),
        entry("same", "Same", "3.0"),
        // Addresses of nothing but blanks are none, whatever the recipe.
        hostInstalled("blank", " ", true),
        [] {
            auto e = entry("nourl", "NoURL", "1.0");
            e.install = PackageIndex::HostInstall{};
            e.install->sourceType = "direct";
            e.install->directURL = "";
            e.install->archiveName = "NoURL.lha";
            e.install->userVisible = true;
            e.archive = PackageIndex::Archive{"", {}, std::nullopt, std::nullopt};
            return e;
        }(),
        // A tool the build installs of itself that the index also lists, newer.
        entry("lha_68020", "LhA", "2.16"),
    };
    // "hidden" has a receipt here but is not visible in the index. It must not come back as an
    // unlisted package either, so the expected rows leave it out.
    std::vector<PackageReceipt> receipts{
        {"ALPHA", "-", 1, 0},       {"alpha", "9.9", 1, 0},      {"beta", "1.0", 1, 0},
        {"gamma", "1.0", 1, 0},     {"hidden", "1.0", 1, 0},     {"orphan", "1", 1, 0},
        {"Orphan", "2", 1, 0},      {"same", "3.0", 1, 0},       {"lha_68k", "-", 1, 0},
        {"user-mytool", "-", 1, 0}, {"lha_68020", "2.15", 1, 0},
    };
    // Positions in the list above: 8 is lha_68k and 10 is lha_68020. Adding or moving a receipt
    // before them means changing these numbers too.
    receipts[8].installedByBuild = true;
    // The flag does not stop an update: lha_68020 is in the index with 2.16 against 2.15, so it is
    // offered the newer one. lha_68k is not in the index and shows as installed by the build.
    receipts[10].installedByBuild = true;
    const std::string noAddress = "The catalogue names no address to download it from.";
    // The third argument names files already downloaded. "foo.lha" matches the last part of
    // "util/misc/FOO.LHA" whatever the case, which sets the final flag of the "cached" row. The
    // fourth gives user-mytool its readable name.
    const auto rows = ManageSoftwareModel::buildRows(
        receipts, index, {"foo.lha"}, {{"user-mytool", "My Tool", "https://example.invalid/t.lha"}});
    // "orphan" and "Orphan" keep a row each because no index entry joins them, while "ALPHA" and
    // "alpha" both belong to the one entry alpha and share its row.
    const std::vector<ManageRow> expected{
        {"gamma", "Gamma", "Utilities", ManageRowStatus::updateAvailable("1.0", "1.5"), false},
        {"lha_68020", "LhA", "Utilities", ManageRowStatus::updateAvailable("2.15", "2.16"), false},
        // The first receipt of an id (any case) decides: "-" cannot be compared.
        {"alpha", "alpha", "Utilities", ManageRowStatus::versionUnknown(), false},
        // An entry whose own version is blank cannot offer anything newer.
        {"beta", "Beta", "Utilities", ManageRowStatus::installed("1.0"), false},
        // Receipts the index does not list, under the names the build installed them by: the LhA
        // every build puts into C: (a tool of the build's own, listed with what is installed), the
        // user's own package; an id nothing names stays as it is.
        {"lha_68k", "LhA", "Installed", ManageRowStatus::installedByBuild("-"), false},
        {"same", "Same", "Utilities", ManageRowStatus::installed("3.0"), false},
        {"user-mytool", "My Tool", "Installed", ManageRowStatus::installedUnmanaged(), false},
        {"orphan", "orphan", "Installed", ManageRowStatus::installedUnmanaged(), false},
        {"Orphan", "Orphan", "Installed", ManageRowStatus::installedUnmanaged(), false},
        {"cached", "cached", "Aminet", ManageRowStatus::notInstalled(), true},
        {"delta", "Delta", "Utilities", ManageRowStatus::notInstalled(), false},
        {"blank", "blank", "Aminet", ManageRowStatus::buildOnly(noAddress), false},
        {"eps", "Eps", "Utilities",
         ManageRowStatus::buildOnly("Only a build can install it (it needs host-builtin-v1)."), false},
        {"nourl", "NoURL", "Utilities", ManageRowStatus::buildOnly(noAddress), false},
        {"zeta", "Zeta", "Utilities", ManageRowStatus::buildOnly(noAddress), false},
    };
    // Compares the whole list, so an extra row, a missing one or a wrong order fails as well as a
    // wrong status.
    EXPECT_EQ(rows, expected);
}

namespace {

// An image whose receipts were written by the package manager itself, and a repository that
// lists some of them.
class ManageRowsOnImage : public ::testing::Test {
protected:
    // Leaves the model open and settled on an image with three receipts. Two of them have a newer
    // version in the index, and "Leftover" is not listed there.
    ManageRowsOnImage() {
        buildHDF(image);
        {
            // The inner block ends this session before the model opens the same file, so the rows
            // come from what was left on the disk and not from a session still open.
            auto session = Orvane::ManageSessionOpening::openImage(
                image, "DH0", {{"DH0", "Workbench"}, {"DH1", "Work"}}, "9.9", {});
            session->perform([](BuildKit::HostPackageManager& m) {
                for (const auto& [id, version] : std::vector<std::pair<std::string, std::string>>{
                         {"amissl", "4.0"}, {"tool", "1.0"}, {"Leftover", "0.1"}}) {
                    // The program file is written first, so the drawer exists when its receipt is
                    // made.
                    writeOnVolume(m, "Programs/" + id + "/" + id, id);
                    m.adopt(id, "Programs/" + id, version, 1);
                }
            });
        }
        // "other" has no receipt but does have an archive URL, so it is the one row that is not
        // installed and can be installed.
        auto other = entry("other", "Other", "1.0");
        other.archive = PackageIndex::Archive{"https://example.invalid/other.lha", {}, std::nullopt, {}};
        world.repository.packages = {entry("amissl", "AmiSSL", "5.0"), entry("tool", "Tool", "2.0"), other};
        // Published before the model is made, so the index is in place whenever the model comes to
        // load it.
        world.publish();
        model = world.makeModel();
        model->openImage(image);
        // EXPECT and not ASSERT, because an ASSERT returns from the function, which GoogleTest
        // does not allow in a constructor.
        EXPECT_TRUE(settle(*model));
    }
    // Closing goes on after close() returns, so the destructor waits for it while the image and
    // the world still exist.
    ~ManageRowsOnImage() override {
        model->close();
        settle(*model);
    }
    // The order of these members matters: `image` is built from world.temp, and `model`, declared
    // last, is destroyed first, before the world it was made from.
    ManageWorld world;
    fs::path image = world.temp / "system.hdf";
    std::unique_ptr<ManageSoftwareModel> model;
};

std::vector<std::string> ids(const std::vector<ManageRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(row.id);
    return out;
}

} // namespace

// The rows follow the order buildRows gives: the two updates, the unlisted package, then the one
// not installed. Later checks rest on this list, so a difference ends the test here.
TEST_F(ManageRowsOnImage, SearchCountsAndInfo) {
    ASSERT_EQ(ids(model->rows()), (std::vector<std::string>{"amissl", "tool", "Leftover", "other"}));
    EXPECT_EQ(model->catalogSource(), "signed index v1");
    struct Case {
        std::string query;
        std::vector<std::string> shown;
    };
    // A blank query shows everything and blanks around a word are dropped. "INSTALLED" finds only
    // Leftover, whose category is "Installed": amissl and tool are on the image too, but the
    // search does not go by that, nor does it match "other" for being not installed.
    for (const auto& c : std::vector<Case>{{"   ", {"amissl", "tool", "Leftover", "other"}},
                                           {"INSTALLED", {"Leftover"}},
                                           {"ssl", {"amissl"}},
                                           {"\ttoo ", {"tool"}},
                                           {"nothing", {}}}) {
        model->setQuery(c.query);
        EXPECT_EQ(ids(model->filteredRows()), c.shown) << "'" << c.query << "'";
        EXPECT_EQ(model->updateCount(), 2) << "counted over all rows, whatever the search shows";
    }

    // Receipts are found whatever the case: "leftover" finds "Leftover" and returns the id as the
    // receipt spells it. Index entries are stricter, as "OTHER" below shows.
    const auto leftover = model->info("leftover");
    ASSERT_TRUE(leftover);
    EXPECT_EQ(*leftover,
              (Orvane::ManagePackageInfo{"Leftover", "Leftover", "Installed", "0.1",
                                         "Installed on this image (not in the catalog).", "", false, false}));
    ASSERT_TRUE(model->info("other"));
    EXPECT_TRUE(model->info("other")->installable);
    EXPECT_FALSE(model->info("OTHER")) << "index entries are looked up exactly";
    EXPECT_FALSE(model->info("nobody"));
}

TEST_F(ManageRowsOnImage, DrawerPathsAndTheInstallDrawerSetting) {
    struct Case {
        std::string path;
        bool valid;
    };
    // The image has DH0 "Workbench", which it boots from, and DH1 "Work". The boot partition can
    // be reached as SYS: or DH0: but not by its volume name, while DH1 answers to both. A path
    // without a volume is fine, an empty step or a second colon is not.
    for (const auto& c : std::vector<Case>{{"", false},
                                           {"   ", false},
                                           {":Foo", false},
                                           {"Foo//Bar", false},
                                           {"Foo/Bar", true},
                                           {"sys:Utilities", true},
                                           {"dh0:Tools", true},
                                           {"DH0:A:B", false},
                                           {"Work:", true},
                                           {"dh1:Games", true},
                                           {"Workbench:Games", false},
                                           {"Nope:Games", false}})
        EXPECT_EQ(model->isValidDrawerPath(c.path), c.valid) << "'" << c.path << "'";

    EXPECT_EQ(model->installDirDisplay(), "SYS:Programs");
    // Connected before the first call, so the count shows that setting the drawer already in use
    // announces nothing, while a different one announces exactly one change.
    QSignalSpy changes(model.get(), &ManageSoftwareModel::changed);
    model->setInstallDirRel("Programs");
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(world.user.defaults->stringForKey("manageInstallDir"), QString("Programs"));
    model->setInstallDirRel("Work:Tools");
    EXPECT_EQ(changes.count(), 1);
    // A second model on the same user settings must read the drawer back, which shows that it was
    // stored and not just kept in the first model. With its own volume it is displayed without
    // "SYS:".
    EXPECT_EQ(world.makeModel()->installDirDisplay(), "Work:Tools");
}

// Over the catalogue the program ships (what the window lists without a signed index): every
// package offered for install has an address the downloader takes, and every other one says why
// it is not offered. The few the catalogue knows no address for are among the latter.
TEST(ManageRows, TheShippedCatalogueOffersOnlyWhatCanBeDownloaded) {
    const auto loaded = BuildKit::PackageCatalogLoader::loadIndex(
        std::nullopt, std::nullopt, "", *BuildKit::PackageInstallCatalog::packages());
    // With a signed index loaded, the checks below would be about another list, so the test stops.
    ASSERT_FALSE(loaded.source.signedIndex);
    // No receipts are passed, so each row must be either not installed or build only. Any other
    // status ends the test at the ASSERT in the loop.
    const auto rows = ManageSoftwareModel::buildRows({}, loaded.index.packages, {});
    // Points into loaded.index.packages, which is const and outlives the map, so the pointers stay
    // valid.
    std::map<std::string, const PackageIndex::Entry*> byID;
    for (const auto& e : loaded.index.packages)
        byID[e.id] = &e;
    int offered = 0;
    std::set<std::string> refused;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const auto& e = *byID.at(row.id);
        if (row.status.kind == ManageRowStatus::Kind::buildOnly) {
            EXPECT_FALSE(row.status.reason.empty());
            refused.insert(row.id);
            continue;
        }
        ASSERT_EQ(row.status.kind, ManageRowStatus::Kind::notInstalled);
        ++offered;
        // The address exactly as the download is handed it.
        if (e.install && e.install->sourceType == "aminet") {
            ASSERT_TRUE(e.install->aminetPath);
            // The file name is the last part of the path, as "Hidden.lha" is of
            // "util/misc/Hidden.lha". It is checked apart from the URL, since a good URL does not
            // prove a usable file name.
            EXPECT_NO_THROW(OrvaneCore::AminetDownloader::requireSafeFileName(
                OrvaneCore::AminetDownloader::lastPathComponent(*e.install->aminetPath),
                *e.install->aminetPath));
            EXPECT_NO_THROW(OrvaneCore::AminetDownloader::requireHTTPURL(
                OrvaneCore::AminetDownloader::mirrors[0] + "/" + *e.install->aminetPath));
        } else if (e.install) {
            ASSERT_TRUE(e.install->directURL);
            EXPECT_NO_THROW(OrvaneCore::AminetDownloader::requireHTTPURL(*e.install->directURL));
        } else {
            ASSERT_TRUE(e.archive);
            EXPECT_NO_THROW(OrvaneCore::AminetDownloader::requireHTTPURL(e.archive->url));
        }
        // Asks for the refusal directly, so the row's status and this function cannot disagree
        // about an offered package. The text is read only when the check fails, so an empty result
        // is not dereferenced.
        const auto info = Orvane::ManageSoftwareModel::hostInstallRefusal(e);
        EXPECT_FALSE(info) << *info;
    }
    // If nothing were offered, the address checks in the loop would never run and the test would
    // pass without testing them.
    EXPECT_GT(offered, 0);
    for (const char* id : {"amissl", "lumipass", "lumireg", "lumiweather", "solas"})
        EXPECT_TRUE(refused.contains(id)) << id;
}
