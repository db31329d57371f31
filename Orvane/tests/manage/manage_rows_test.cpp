#include <QSignalSpy>

#include "Orvane/core/manage/ManageSessionOpening.hpp"
#include "Orvane/tests/manage/ManageTestSupport.hpp"

using namespace ManageTesting;
using AmigaPkg::PackageReceipt;
using Orvane::ManageRow;
using Orvane::ManageRowStatus;
using Orvane::ManageSoftwareModel;

namespace {

PackageIndex::Entry entry(const std::string& id, const std::string& name, const std::string& version) {
    auto e = recipeEntry(id, version);
    e.name = name;
    return e;
}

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

TEST(ManageRows, StatusOfEveryKindAndTheirOrder) {
    std::vector<PackageIndex::Entry> index{
        entry("alpha", "alpha", "2.1"),
        entry("beta", "Beta", " "),
        [] {
            auto e = entry("gamma", "Gamma", "1.5");
            e.sortVersion = "2.0";
            return e;
        }(),
        entry("delta", "Delta", "1.0"),
        [] {
            auto e = entry("eps", "Eps", "1.0");
            e.recipe.reset();
            e.archive =
                PackageIndex::Archive{"https://example.invalid/eps.lha", {}, std::string(64, 'a'), {}};
            e.requiredCapabilities = {"host-builtin-v1"};
            return e;
        }(),
        [] {
            auto e = entry("zeta", "Zeta", "1.0");
            e.recipe.reset();
            e.requiredCapabilities.clear();
            return e;
        }(),
        hostInstalled("hidden", "util/misc/Hidden.lha", false),
        hostInstalled("cached", "util/misc/FOO.LHA", true),
        entry("same", "Same", "3.0"),
    };
    const std::vector<PackageReceipt> receipts{
        {"ALPHA", "-", 1, 0},    {"alpha", "9.9", 1, 0},     {"beta", "1.0", 1, 0}, {"gamma", "1.0", 1, 0},
        {"hidden", "1.0", 1, 0}, {"orphan", "1", 1, 0},      {"Orphan", "2", 1, 0}, {"same", "3.0", 1, 0},
        {"lha_68k", "-", 1, 0},  {"user-mytool", "-", 1, 0},
    };
    const auto rows = ManageSoftwareModel::buildRows(
        receipts, index, {"foo.lha"}, {{"user-mytool", "My Tool", "https://example.invalid/t.lha"}});
    const std::vector<ManageRow> expected{
        {"gamma", "Gamma", "Utilities", ManageRowStatus::updateAvailable("1.0", "1.5"), false},
        // The first receipt of an id (any case) decides: "-" cannot be compared.
        {"alpha", "alpha", "Utilities", ManageRowStatus::versionUnknown(), false},
        // An entry whose own version is blank cannot offer anything newer.
        {"beta", "Beta", "Utilities", ManageRowStatus::installed("1.0"), false},
        {"same", "Same", "Utilities", ManageRowStatus::installed("3.0"), false},
        // Receipts the index does not list, under the names the build installed them by: the LhA
        // every build puts into C:, the user's own package; an id nothing names stays as it is.
        {"lha_68k", "LhA", "Installed", ManageRowStatus::installedUnmanaged(), false},
        {"user-mytool", "My Tool", "Installed", ManageRowStatus::installedUnmanaged(), false},
        {"orphan", "orphan", "Installed", ManageRowStatus::installedUnmanaged(), false},
        {"Orphan", "Orphan", "Installed", ManageRowStatus::installedUnmanaged(), false},
        {"cached", "cached", "Aminet", ManageRowStatus::notInstalled(), true},
        {"delta", "Delta", "Utilities", ManageRowStatus::notInstalled(), false},
        {"eps", "Eps", "Utilities", ManageRowStatus::buildOnly(), false},
        {"zeta", "Zeta", "Utilities", ManageRowStatus::buildOnly(), false},
    };
    EXPECT_EQ(rows, expected);
}

namespace {

// An image whose receipts were written by the package manager itself, and a repository that
// lists some of them.
class ManageRowsOnImage : public ::testing::Test {
protected:
    ManageRowsOnImage() {
        buildHDF(image);
        {
            auto session = Orvane::ManageSessionOpening::openImage(
                image, "DH0", {{"DH0", "Workbench"}, {"DH1", "Work"}}, "9.9", {});
            session->perform([](BuildKit::HostPackageManager& m) {
                for (const auto& [id, version] : std::vector<std::pair<std::string, std::string>>{
                         {"amissl", "4.0"}, {"tool", "1.0"}, {"Leftover", "0.1"}}) {
                    writeOnVolume(m, "Programs/" + id + "/" + id, id);
                    m.adopt(id, "Programs/" + id, version, 1);
                }
            });
        }
        world.repository.packages = {entry("amissl", "AmiSSL", "5.0"), entry("tool", "Tool", "2.0"),
                                     entry("other", "Other", "1.0")};
        world.publish();
        model = world.makeModel();
        model->openImage(image);
        EXPECT_TRUE(settle(*model));
    }
    ~ManageRowsOnImage() override {
        model->close();
        settle(*model);
    }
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

TEST_F(ManageRowsOnImage, SearchCountsAndInfo) {
    ASSERT_EQ(ids(model->rows()), (std::vector<std::string>{"amissl", "tool", "Leftover", "other"}));
    EXPECT_EQ(model->catalogSource(), "signed index v1");
    struct Case {
        std::string query;
        std::vector<std::string> shown;
    };
    for (const auto& c : std::vector<Case>{{"   ", {"amissl", "tool", "Leftover", "other"}},
                                           {"INSTALLED", {"Leftover"}},
                                           {"ssl", {"amissl"}},
                                           {"\ttoo ", {"tool"}},
                                           {"nothing", {}}}) {
        model->setQuery(c.query);
        EXPECT_EQ(ids(model->filteredRows()), c.shown) << "'" << c.query << "'";
        EXPECT_EQ(model->updateCount(), 2) << "counted over all rows, whatever the search shows";
    }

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
    QSignalSpy changes(model.get(), &ManageSoftwareModel::changed);
    model->setInstallDirRel("Programs");
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(world.user.defaults->stringForKey("manageInstallDir"), QString("Programs"));
    model->setInstallDirRel("Work:Tools");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(world.makeModel()->installDirDisplay(), "Work:Tools");
}
