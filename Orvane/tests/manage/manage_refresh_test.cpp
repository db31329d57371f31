/*
 * Tests which catalog a refresh ends up with: the signed index from the loopback server, the index
 * stored by an earlier refresh, or the built-in one, and what the log says about it. Opening an
 * image refreshes by itself, and refreshAgain() repeats that on the same model. A change to
 * world.repository is served only after world.publish(). The stored index lies in a support folder
 * that belongs to the world, so it outlives a model and the next one finds it.
 */
#include <thread>

#include "Orvane/core/manage/ManageSessionOpening.hpp"
#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/tests/manage/ManageTestSupport.hpp"

using namespace ManageTesting;

namespace {

class ManageRefresh : public ::testing::Test {
protected:
    ManageRefresh() { buildHDF(image); }
    ~ManageRefresh() override {
        if (model) {
            model->close();
            settle(*model);
        }
    }

    // Opens the image in a new model (which refreshes) and answers the log lines it added.
    std::vector<std::string> openAndRefresh() {
        // The former model is closed and settled first, so two models never hold the image at
        // once. The new one starts with an empty log, which is why the whole log can be returned
        // here, while refreshAgain() has to cut off the older lines.
        if (model) {
            model->close();
            settle(*model);
        }
        model = world.makeModel();
        model->openImage(image);
        EXPECT_TRUE(settle(*model));
        EXPECT_FALSE(model->lastError()) << *model->lastError();
        return model->logLines();
    }
    std::vector<std::string> refreshAgain() {
        const size_t before = model->logLines().size();
        model->refresh();
        // Asked before settle(): a refresh must count as running from the moment it is called.
        EXPECT_TRUE(model->isBusy());
        EXPECT_TRUE(settle(*model));
        EXPECT_FALSE(model->isBusy());
        return {model->logLines().begin() + static_cast<std::ptrdiff_t>(before), model->logLines().end()};
    }

    ManageWorld world;
    fs::path image = world.temp / "system.hdf";
    std::unique_ptr<Orvane::ManageSoftwareModel> model;
};

using Lines = std::vector<std::string>;

} // namespace

TEST_F(ManageRefresh, SynchronisesTheSignedIndexAndFallsBackToTheBuiltInCatalog) {
    // Nothing served but error pages, nothing stored: the built-in catalog.
    EXPECT_EQ(openAndRefresh(),
              Lines{"Repo sync skipped: index signature did not verify — keeping the current catalog"});
    EXPECT_EQ(model->catalogSource(), "built-in catalog");
    EXPECT_FALSE(model->rows().empty()) << "the built-in catalog has packages";
    EXPECT_TRUE(model->db().receipts().empty()) << "an image without receipts has an empty database";

    world.repository.packages = {recipeEntry("tool", "1.0")};
    world.publish();
    EXPECT_EQ(refreshAgain(), Lines{"Repo index synced (v1)."});
    EXPECT_EQ(model->catalogSource(), "signed index v1");
    EXPECT_EQ(model->rows().size(), 1u);
    EXPECT_EQ(refreshAgain(), Lines{}) << "the same index twice adds no line";

    world.repository.indexVersion = 3;
    world.publish();
    EXPECT_EQ(refreshAgain(), Lines{"Repo index synced (v3)."});
    EXPECT_EQ(model->catalogSource(), "signed index v3");

    // An older index is never stored: nothing is said and v3 stays.
    world.repository.indexVersion = 2;
    world.publish();
    EXPECT_EQ(refreshAgain(), Lines{});
    EXPECT_EQ(model->catalogSource(), "signed index v3");

    // An error page in place of the index fails its signature; the stored index stays in use.
    world.server.addReplies("/repo/packages.json", {{404, "<html>Not Found</html>"}});
    EXPECT_EQ(refreshAgain(),
              Lines{"Repo sync skipped: index signature did not verify — keeping the current catalog"});
    EXPECT_EQ(model->catalogSource(), "signed index v3");
}

TEST_F(ManageRefresh, AnUnreachableRepositoryKeepsTheStoredIndex) {
    world.repository.packages = {recipeEntry("tool", "1.0")};
    world.publish();
    openAndRefresh();
    ASSERT_EQ(model->catalogSource(), "signed index v1");
    model->close();
    ASSERT_TRUE(settle(*model));
    auto env = world.environment();
    env.repository.baseURL =
        "http://127.0.0.1:" + std::to_string(OrvaneTesting::LoopbackHttpServer::refusedPort());
    // A new model, so the v1 it shows can only come from what the first one stored.
    model = std::make_unique<Orvane::ManageSoftwareModel>(env);
    model->openImage(image);
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->logLines(), Lines{"Repo sync skipped: could not download the index"});
    EXPECT_EQ(model->catalogSource(), "signed index v1");
}

TEST_F(ManageRefresh, AMissingRepositorySettingIsNamed) {
    // Each case leaves out one of the two settings. In the second one the missing key is reported
    // and not a failed connection to port 1, so the settings are checked before anything is
    // fetched.
    struct Case {
        std::string url, key, line;
    };
    for (const auto& c : std::vector<Case>{
             {"", "k", "Repo sync skipped: no package repository address is set (Settings → Packages)"},
             {"http://127.0.0.1:1", "",
              "Repo sync skipped: no repository signing key is set (Settings → Packages)"},
         }) {
        auto env = world.environment();
        env.repository.baseURL = c.url;
        env.repository.publicKeyBase64 = c.key;
        Orvane::ManageSoftwareModel one(env);
        one.openImage(image);
        ASSERT_TRUE(settle(one));
        EXPECT_EQ(one.logLines(), Lines{c.line});
        EXPECT_EQ(one.catalogSource(), "built-in catalog");
        one.close();
        ASSERT_TRUE(settle(one));
    }
}

TEST_F(ManageRefresh, TheRepositoryChosenInTheSettingsComesFirstAtTheNextRefresh) {
    world.repository.packages = {recipeEntry("tool", "1.0")};
    world.publish();
    auto env = world.environment();
    // Copied before the built-in repository is emptied, as the test types these same values into
    // the settings later.
    const BuildKit::PackageRepository served = env.repository;
    env.repository = {}; // nothing built in
    model = std::make_unique<Orvane::ManageSoftwareModel>(env);
    model->openImage(image);
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->logLines(),
              Lines{"Repo sync skipped: no package repository address is set (Settings → Packages)"});

    // As typed into the settings: a trailing "/" and stray spaces do not matter.
    using namespace Orvane::PackagesPaneSettings;
    packageRepoURL.write(*world.user.defaults, QString::fromStdString(" " + served.baseURL + "/ "));
    packageRepoPublicKey.write(*world.user.defaults, QString::fromStdString(served.publicKeyBase64 + "\n"));
    // The model is still the one made without a repository, so the settings are read at each
    // refresh and not once when the model is made.
    EXPECT_EQ(refreshAgain(), Lines{"Repo index synced (v1)."});
    EXPECT_EQ(model->catalogSource(), "signed index v1");

    // A stored choice wins over a built-in one: a wrong stored key keeps the index unverified.
    packageRepoPublicKey.write(*world.user.defaults, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    world.repository.indexVersion = 2;
    world.publish();
    model->close();
    ASSERT_TRUE(settle(*model));
    // This environment has the working repository built in, yet the stored key is the one used.
    // Index v1 was stored a moment ago, but it does not verify under that key either, so the
    // built-in catalog is left.
    model = std::make_unique<Orvane::ManageSoftwareModel>(world.environment());
    model->openImage(image);
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->logLines(),
              Lines{"Repo sync skipped: index signature did not verify — keeping the current catalog"});
    EXPECT_EQ(model->catalogSource(), "built-in catalog");
}

TEST_F(ManageRefresh, WithoutASupportFolderNothingIsSynchronised) {
    world.repository.packages = {recipeEntry("tool", "1.0")};
    world.publish();
    auto env = world.environment();
    // With no folder to keep an index in, the sync is passed over silently. The request count of 0
    // below shows that it is not even downloaded.
    env.supportDirectory = [] { return std::optional<fs::path>(); };
    model = std::make_unique<Orvane::ManageSoftwareModel>(env);
    model->openImage(image);
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->logLines(), Lines{});
    EXPECT_EQ(model->catalogSource(), "built-in catalog");
    EXPECT_EQ(world.server.requestCount("/repo/packages.json"), 0);
}

TEST_F(ManageRefresh, ARefreshOfAClosedTargetPublishesNothing) {
    {
        // Gives the image a receipt for version 1.0 while the index offers 2.0. A refresh that did
        // publish would show a row, a receipt and one update, so the empty results at the end mean
        // something.
        auto session = Orvane::ManageSessionOpening::openImage(image, "DH0", {}, "9.9", {});
        session->perform([](BuildKit::HostPackageManager& m) {
            writeOnVolume(m, "Programs/Old/Old", "x");
            m.adopt("old", "Programs/Old", "1.0", 1);
        });
    }
    world.repository.packages = {recipeEntry("old", "2.0")};
    world.publish();
    // The refresh of the opened image waits in the index download until a second request comes.
    world.server.addReplies("/repo/packages.json", {{200, world.repository.encoded(), {}, std::nullopt, 2}});
    model = world.makeModel();
    model->openImage(image);
    // Closing has to come in the middle of the download, so the test waits until the server has
    // the first request.
    ASSERT_TRUE(
        OrvaneTesting::spinUntil([&] { return world.server.requestCount("/repo/packages.json") == 1; }));
    model->close();
    // The second request lets the first one go. It blocks until it is answered, so it runs on a
    // thread of its own while this one settles the model; the address is worked out beforehand and
    // captured by value.
    std::thread second([url = world.server.url("/repo/packages.json")] {
        BuildKit::PackageRepoSync::boundedHTTPFetch()(url);
    });
    ASSERT_TRUE(settle(*model));
    second.join();
    EXPECT_FALSE(model->hasTarget());
    EXPECT_TRUE(model->rows().empty());
    EXPECT_TRUE(model->db().receipts().empty());
    EXPECT_EQ(model->updateCount(), 0);
    EXPECT_FALSE(world.activity.managedImagePath()) << "released once the refresh let go of the image";
}
