#include "Orvane/tests/manage/ManageTestSupport.hpp"

using namespace ManageTesting;
using Orvane::ManagePackageError;
using Orvane::ManageSoftwareModel;

namespace {

class ManagePinnedDownloads : public ::testing::Test {
protected:
    ManagePinnedDownloads() {
        fs::create_directories(cache);
        server.addFile("/a/tool.lha", "archive bytes");
    }
    fs::path download(const std::optional<std::string>& pin, const std::string& path = "/a/tool.lha") {
        return ManageSoftwareModel::downloadPinnedArchive(server.url(path), "tool.lha", pin, cache,
                                                          *transport);
    }
    int failureCode(const std::optional<std::string>& pin, const std::string& path = "/a/tool.lha") {
        try {
            download(pin, path);
        } catch (const ManagePackageError& e) {
            EXPECT_EQ(std::string(ManagePackageError::domain), "bundra");
            message = e.what();
            return e.code();
        }
        return 0;
    }

    OrvaneTesting::TempDir temp;
    fs::path cache = temp / "cache";
    OrvaneTesting::LoopbackHttpServer server;
    std::shared_ptr<const BuildKit::EngineHTTPTransport> transport =
        OrvaneCoreTesting::LoopbackNetwork::loopbackTransport();
    std::string message;
};

} // namespace

TEST_F(ManagePinnedDownloads, KeepsOnlyWhatMatchesThePin) {
    const std::string digest = OrvaneCoreTesting::sha256Of("archive bytes");
    OrvaneTesting::writeText(cache / "tool.lha", "an older version");

    struct Case {
        std::optional<std::string> pin;
        std::string path;
        int code;
        std::string message;
    };
    for (const auto& c : std::vector<Case>{
             {std::nullopt, "/a/tool.lha", 3, "tool.lha: the catalog pins no SHA-256 — refusing."},
             {"  \t ", "/a/tool.lha", 3, "tool.lha: the catalog pins no SHA-256 — refusing."},
             {std::string(64, 'c'), "/a/tool.lha", 2, "tool.lha: SHA-256 mismatch — refusing."},
             {digest, "/status/404", 1, "tool.lha: download failed."},
         }) {
        EXPECT_EQ(failureCode(c.pin, c.path), c.code);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(OrvaneCoreTesting::folderEntries(cache), std::vector<std::string>{"tool.lha"});
        EXPECT_EQ(OrvaneCoreTesting::readText(cache / "tool.lha"), "an older version")
            << "the older file stays until a download verified";
    }
    EXPECT_EQ(server.requestCount("/a/tool.lha"), 1) << "nothing is fetched without a pin";

    // A pin in capitals with blanks around it matches.
    std::string upper = digest;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(download(" " + upper + "\n"), cache / "tool.lha");
    EXPECT_EQ(OrvaneCoreTesting::readText(cache / "tool.lha"), "archive bytes");
    EXPECT_EQ(OrvaneCoreTesting::folderEntries(cache), std::vector<std::string>{"tool.lha"});
}

TEST(ManageArchiveNames, AddressesWithoutANameOrLeavingTheCacheAreHandled) {
    ManageWorld world;
    const std::string bytes = lhaArchive({{"slash/Tool", "program"}});
    world.server.addFile("/dir/", bytes);
    auto slash = recipeEntry("slash", "1.0");
    slash.archive =
        PackageIndex::Archive{world.server.url("/dir/"), {}, OrvaneCoreTesting::sha256Of(bytes), {}};
    auto escape = recipeEntry("escape", "1.0");
    escape.archive =
        PackageIndex::Archive{world.server.url("/dir/.."), {}, OrvaneCoreTesting::sha256Of(bytes), {}};
    world.repository.packages = {slash, escape};
    world.publish();
    const fs::path image = buildHDF(world.temp / "system.hdf");
    ManageSoftwareModel model(world.environment());
    model.openImage(image);
    ASSERT_TRUE(settle(model));

    model.install("slash");
    ASSERT_TRUE(settle(model));
    EXPECT_FALSE(model.lastError()) << *model.lastError();
    EXPECT_TRUE(fs::exists(world.cacheDir / "slash.lha"))
        << "an address ending in / is stored as the id + .lha";

    model.install("escape");
    ASSERT_TRUE(settle(model));
    ASSERT_TRUE(model.lastError());
    EXPECT_TRUE(model.lastError()->starts_with("Install failed: ")) << *model.lastError();
    EXPECT_EQ(OrvaneCoreTesting::folderEntries(world.cacheDir), std::vector<std::string>{"slash.lha"});
    model.close();
    ASSERT_TRUE(settle(model));
}
