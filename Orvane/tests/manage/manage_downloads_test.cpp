/*
 * Checks that an archive reaches the package cache, and from there the image, only when it matches
 * what the catalog or the signed index says about it. The first test calls the download function
 * directly against a loopback server; the others publish a signed index, open an image in a model
 * and install from it. After each refusal they look at what is left behind, such as the cache
 * folder, the error text, the file on the volume or the receipts. Model operations run on the
 * event loop, so each is followed by settle before its result is read.
 */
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
    // The target name is fixed while the address varies, so every case competes for the same cache
    // / "tool.lha".
    fs::path download(const std::optional<std::string>& pin, const std::string& path = "/a/tool.lha") {
        return ManageSoftwareModel::downloadPinnedArchive(server.url(path), "tool.lha", pin, cache,
                                                          *transport);
    }
    // Returns the code of the ManagePackageError, or 0 when the download succeeds, and leaves the
    // error's text in `message` for the caller. An exception of another type is not caught here
    // and fails the test.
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

    // Declared ahead of cache, which is derived from it: members are initialised in the order of
    // their declaration.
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
    // Each row stops at a different point. A missing or blank pin gives 3 before any request; 64
    // times 'c' has the length of a SHA-256 in hex, so the file is fetched and then fails the
    // comparison with 2; the right digest with a failing address gives 1.
    for (const auto& c : std::vector<Case>{
             {std::nullopt, "/a/tool.lha", 3, "tool.lha: the catalog pins no SHA-256 — refusing."},
             {"  \t ", "/a/tool.lha", 3, "tool.lha: the catalog pins no SHA-256 — refusing."},
             {std::string(64, 'c'), "/a/tool.lha", 2, "tool.lha: SHA-256 mismatch — refusing."},
             {digest, "/status/404", 1, "tool.lha: download failed."},
         }) {
        EXPECT_EQ(failureCode(c.pin, c.path), c.code);
        EXPECT_EQ(message, c.message);
        // A single entry also shows that a refused download leaves no partial file beside the old
        // one.
        EXPECT_EQ(OrvaneCoreTesting::folderEntries(cache), std::vector<std::string>{"tool.lha"});
        EXPECT_EQ(OrvaneCoreTesting::readText(cache / "tool.lha"), "an older version")
            << "the older file stays until a download verified";
    }
    // Of the four rows only the mismatch row requests this address: the first two are refused
    // earlier and the last one asks for /status/404.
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
    // The last part of this address is "..", which, taken as a file name, would lead from the
    // cache folder to its parent.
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
    // Still just the archive of the first install: the refused one added nothing to the cache.
    EXPECT_EQ(OrvaneCoreTesting::folderEntries(world.cacheDir), std::vector<std::string>{"slash.lha"});
    model.close();
    ASSERT_TRUE(settle(model));
}

// The signed index names the very archive it offers (its size and SHA-256): another file served
// under its address, fetched directly or from Aminet, on a first install or an update, is refused
// before the image is touched and leaves no copy in the package cache.
TEST(ManageSignedIndexBinding, AnArchiveTheIndexDoesNotNameIsRefusedBeforeAnythingIsWritten) {
    ManageWorld world;
    const std::string real = lhaArchive({{"renderlib/Libs/render.library", "render 40.8"}});
    const std::string other = lhaArchive({{"renderlib/Libs/render.library", "something else entirely"}});
    const std::string realDigest = OrvaneCoreTesting::sha256Of(real);
    int addresses = 0;
    // The entry of an index that names `named` (its SHA-256, and `size` when given) at an address
    // that serves `served`.
    auto entryFor = [&](const std::string& version, const std::string& named, const std::string& served,
                        bool aminet, std::optional<int64_t> size) {
        // Each entry has an address of its own, so the archive served there stays the one given.
        const std::string folder = std::to_string(++addresses);
        const std::string path = aminet ? "/aminet/" + folder + "/util/libs/renderlib.lha"
                                        : "/files/" + folder + "/" + version + "/renderlib.lha";
        world.server.addFile(path, served);
        auto entry = recipeEntry("renderlib", version);
        PackageIndex::HostInstall install;
        install.sourceType = aminet ? "aminet" : "direct";
        if (aminet) {
            install.aminetPath = "util/libs/renderlib.lha";
            install.primaryURL = world.server.url(path);
        } else {
            install.directURL = world.server.url(path);
            install.archiveName = "renderlib.lha";
        }
        install.userVisible = true;
        entry.install = install;
        // The digest comes from `named` while the address serves `served`; passing two different
        // archives is what makes the index and the download disagree.
        entry.archive =
            PackageIndex::Archive{world.server.url(path), {}, OrvaneCoreTesting::sha256Of(named), size};
        return entry;
    };
    const fs::path image = buildHDF(world.temp / "system.hdf");
    auto model = world.makeModel();
    // Reads the installed file through the model's open session, so it may only be called while
    // there is one. It yields nullopt when the file is not on the volume.
    auto onImage = [&] {
        return model->session()->perform([](BuildKit::HostPackageManager& m) {
            return m.readVolumeText("Programs/renderlib/Libs/render.library");
        });
    };
    // Each index is newer than the one before, or the synchronisation would keep the older.
    auto publish = [&](const PackageIndex::Entry& entry) {
        world.repository.packages = {entry};
        // The world starts at version 1, which is published empty before the image is opened. The
        // three refused cases then get 2, 3 and 4, the good install 5 and the update 6.
        ++world.repository.indexVersion;
        world.publish();
    };
    auto install = [&](const PackageIndex::Entry& entry) {
        publish(entry);
        model->refresh();
        EXPECT_TRUE(settle(*model));
        // Cleared after the refresh has ended, so the text returned below can only come from the
        // install. An empty string means that it succeeded.
        model->setLastError(std::nullopt);
        model->install(entry.id);
        EXPECT_TRUE(settle(*model));
        return model->lastError().value_or("");
    };
    world.publish();
    model->openImage(image);
    ASSERT_TRUE(settle(*model));
    ASSERT_TRUE(model->session());

    const std::string refusal = "Install failed: renderlib.lha is not the archive the signed index names: ";
    struct Case {
        std::string label;
        PackageIndex::Entry entry;
        std::string why;
    };
    // The first two rows give no size, so the digest decides. The third serves the very archive
    // that is named but claims one byte more than it has, so only the size can be the reason.
    for (const auto& c : std::vector<Case>{
             {"direct, another archive", entryFor("40.8", real, other, false, std::nullopt),
              "its SHA-256 is " + OrvaneCoreTesting::sha256Of(other) + ", the index names " + realDigest},
             {"Aminet, another archive", entryFor("40.8", real, other, true, std::nullopt),
              "its SHA-256 is " + OrvaneCoreTesting::sha256Of(other) + ", the index names " + realDigest},
             {"direct, the size differs", entryFor("40.8", real, real, false, int64_t(real.size()) + 1),
              "it holds " + std::to_string(real.size()) + " bytes, the index names " +
                  std::to_string(real.size() + 1)},
         }) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(install(c.entry), refusal + c.why + ". Nothing was installed.");
        EXPECT_EQ(onImage(), std::nullopt);
        EXPECT_TRUE(model->db().receipts().empty());
        // All rows use the same archive name, so a copy left here could be picked up by the next
        // one.
        EXPECT_FALSE(fs::exists(world.cacheDir / "renderlib.lha"));
    }

    // The named archive installs; an update served with another archive leaves it as it is.
    EXPECT_EQ(install(entryFor("40.8", real, real, false, int64_t(real.size()))), "");
    EXPECT_EQ(onImage(), "render 40.8");
    const std::string newer = lhaArchive({{"renderlib/Libs/render.library", "render 40.9"}});
    // Published without the install helper, because the new version has to arrive through
    // updateAll. Both size and digest are wrong here, and the expected message names the size, so
    // the size is compared first.
    publish(entryFor("40.9", newer, other, false, int64_t(newer.size())));
    model->refresh();
    ASSERT_TRUE(settle(*model));
    // The receipt says 40.8 and the index now offers 40.9, which makes one update.
    ASSERT_EQ(model->updateCount(), 1);
    model->updateAll();
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->lastError().value_or(""), refusal + "it holds " + std::to_string(other.size()) +
                                                   " bytes, the index names " + std::to_string(newer.size()) +
                                                   ". Nothing was installed.");
    // The old file and its receipt must survive together: a receipt for 40.9 over the 40.8 file
    // would hide the pending update.
    EXPECT_EQ(onImage(), "render 40.8");
    ASSERT_EQ(model->db().receipts().size(), 1u);
    EXPECT_EQ(model->db().receipts()[0].version, "40.8");
    model->close();
    ASSERT_TRUE(settle(*model));
}
