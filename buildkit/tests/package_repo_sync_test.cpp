/*
 * Downloads a signed package index from a loopback HTTP server and checks what ends up on disk and
 * what the catalog loader later accepts. Sync fetches the index and its signature, verifies them
 * with the given key and replaces the stored pair only for a newer version. The loader verifies
 * that stored pair again and otherwise falls back to the built-in catalog. Each test gets its own
 * temporary directory, signing key and server through the fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "amigapkg/tests/OpenSSLSigner.hpp"
#include "buildkit/packages/PackageIndexBridge.hpp"
#include "buildkit/packages/PackageRepoSync.hpp"
#include "testing/TempFiles.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

using namespace BuildKit;
using OrvaneTesting::LoopbackHttpServer;
using PackageTestBytes::OpenSSLSigner;
namespace fs = std::filesystem;
using Result = PackageRepoSync::SyncResult;

namespace {

std::string readSyncText(const fs::path& p) {
    const auto bytes = OrvaneTesting::readFile(p);
    return std::string(bytes.begin(), bytes.end());
}

// The date is a fixed string, so equal arguments give equal bytes. The tests rely on this when
// they sign one call's result and serve or measure another's. Without host-install data the index
// remains valid but can no longer be turned into catalog entries.
std::string indexText(int64_t version, bool withHostInstall = true) {
    PackageInstall entry;
    entry.id = "tool";
    entry.name = "Tool";
    entry.group = "Utilities";
    entry.description = "A tool";
    entry.source = {PackageInstallSource::Aminet{"util/misc/Tool.lha", std::nullopt, std::nullopt}};
    auto index = PackageIndexBridge::generateIndex({entry}, version, "2026-01-01", std::nullopt);
    if (!withHostInstall)
        index.packages[0].install.reset();
    return index.encoded();
}

class RepoSyncPeer : public ::testing::Test {
protected:
    void serve(const std::string& index, const std::string& signature) {
        server.addFile("/repo/packages.json", index);
        server.addFile("/repo/packages.json.sig", signature);
    }
    // Uses the real bounded fetch, so these tests cover the HTTP path as well as the signature
    // check.
    Result sync(const std::string& key) {
        return PackageRepoSync::sync(server.url("/repo"), support, key, PackageRepoSync::boundedHTTPFetch());
    }
    // Writes the pair directly, without any check, so that a test can also plant a combination
    // that sync would refuse to store.
    void store(const std::string& index, const std::string& signature) {
        fs::create_directories(support);
        OrvaneTesting::writeText(support / "packages.json", index);
        OrvaneTesting::writeText(support / "packages.json.sig", signature);
    }
    // Declaration order matters: members are initialised from top to bottom, and both support and
    // signer use temp. The support directory is only named here, not created, which lets a test
    // check that sync left it alone.
    OrvaneTesting::TempDir temp;
    fs::path support = temp / "support" / "Orvane";
    OpenSSLSigner signer{temp.path()};
    LoopbackHttpServer server;
};

} // namespace

TEST_F(RepoSyncPeer, StoresAVerifiedIndexAndKeepsTheSignatureAsSent) {
    const std::string index = indexText(4);
    // The added newline must not break verification, and the stored file must keep it, byte for
    // byte as it was served.
    const std::string sig = signer.sign(index) + "\n";
    serve(index, sig);
    EXPECT_EQ(sync(signer.publicKeyBase64), Result::updated(4));
    EXPECT_EQ(readSyncText(support / "packages.json"), index);
    EXPECT_EQ(readSyncText(support / "packages.json.sig"), sig);
    // The same version a second time is neither an update nor a failure.
    EXPECT_EQ(sync(signer.publicKeyBase64), Result::unchanged(4));
    EXPECT_EQ(readSyncText(support / "packages.json"), index);

    // The fallback catalog is empty, so the one package found can only come from the stored files.
    const auto loaded = PackageCatalogLoader::loadCatalog(
        support / "packages.json", support / "packages.json.sig", signer.publicKeyBase64, {});
    EXPECT_EQ(loaded.source, PackageCatalogLoader::Source::signedWith(4));
    ASSERT_EQ(loaded.packages.size(), 1u);
    EXPECT_EQ(loaded.packages[0].id, "tool");
}

TEST_F(RepoSyncPeer, RefusedDownloadsLeaveTheStoredPairUntouched) {
    // Version 7 is the baseline: 5 tests a downgrade, while 8 and 9 would be taken as updates if
    // their signatures were accepted.
    const std::string stored = indexText(7);
    const std::string storedSig = signer.sign(stored);
    const std::string older = indexText(5);
    std::string flipped = indexText(9);
    const std::string flippedSig = signer.sign(flipped);
    // The signature was made before this flip, so it belongs to a text that differs in a single
    // bit.
    flipped[flipped.size() / 2] ^= 0x01;

    struct Case {
        std::string name, index, sig;
        Result expected;
    };
    // The second signer works in this directory, so it has to exist before the case table is
    // built.
    fs::create_directories(temp / "other");
    const std::vector<Case> cases{
        {"older index", older, signer.sign(older), Result::unchanged(7)},
        {"flipped byte", flipped, flippedSig,
         Result::failed("index signature did not verify — keeping the current catalog")},
        {"another key", indexText(8), OpenSSLSigner(temp / "other").sign(indexText(8)),
         Result::failed("index signature did not verify — keeping the current catalog")},
        {"html page", "<html>oops</html>", "<html>oops</html>",
         Result::failed("index signature did not verify — keeping the current catalog")},
        {"empty", "", "", Result::failed("index signature did not verify — keeping the current catalog")},
    };
    for (const auto& c : cases) {
        // The pair is written anew for each case, so damage done by one case cannot hide or cause
        // a failure in the next.
        store(stored, storedSig);
        LoopbackHttpServer fresh;
        fresh.addFile("/packages.json", c.index);
        fresh.addFile("/packages.json.sig", c.sig);
        EXPECT_EQ(PackageRepoSync::sync(fresh.baseURL(), support, signer.publicKeyBase64,
                                        PackageRepoSync::boundedHTTPFetch()),
                  c.expected)
            << c.name;
        EXPECT_EQ(readSyncText(support / "packages.json"), stored) << c.name;
        EXPECT_EQ(readSyncText(support / "packages.json.sig"), storedSig) << c.name;
    }

    // No signature at the repository: its 404 page arrives as bytes and fails the check.
    store(stored, storedSig);
    server.addFile("/repo/packages.json", indexText(8));
    EXPECT_EQ(sync(signer.publicKeyBase64).kind, Result::Case::failed);
    EXPECT_EQ(readSyncText(support / "packages.json"), stored);
}

TEST_F(RepoSyncPeer, NoKeyNoRequestAndBoundedFetches) {
    serve(indexText(1), signer.sign(indexText(1)));
    // Without a key nothing could be verified, so sync stops before the first request and before
    // creating the support directory.
    EXPECT_EQ(sync(""), Result::failed("no repo public key configured"));
    EXPECT_EQ(server.requestCount("/repo/packages.json"), 0);
    EXPECT_FALSE(fs::exists(support));

    const auto fetch = PackageRepoSync::boundedHTTPFetch();
    // Only web addresses are fetched; a local file must not be readable through a repository
    // address.
    EXPECT_FALSE(fetch("file:///etc/passwd"));
    EXPECT_FALSE(fetch(server.url("/to-file")));
    EXPECT_FALSE(fetch(server.url("/truncated")));
    // The limit is inclusive: a body of exactly maxIndexBytes passes and one byte more yields no
    // result, rather than a shortened body.
    EXPECT_FALSE(fetch(server.url("/bytes/" + std::to_string(PackageRepoSync::maxIndexBytes + 1))));
    EXPECT_EQ(fetch(server.url("/bytes/" + std::to_string(PackageRepoSync::maxIndexBytes)))->size(),
              size_t(PackageRepoSync::maxIndexBytes));
    // The fetch function receives nothing but the address, so the separate signature limit has to
    // be chosen from the address as well.
    server.addFile("/big.sig", std::string(PackageRepoSync::maxSignatureBytes + 1, 'A'));
    EXPECT_FALSE(fetch(server.url("/big.sig")));
    EXPECT_EQ(fetch(server.url("/chain/2/repo/packages.json"))->size(), indexText(1).size());
}

TEST_F(RepoSyncPeer, LoaderFallsBackToTheBuiltInCatalog) {
    std::vector<PackageInstall> builtIn = *PackageInstallCatalog::packages();
    // With no paths there is nothing to verify. The built-in index carries version 0 and 58
    // packages, while the built-in catalog below keeps all 62, since only the index leaves out the
    // four build-option ids.
    const auto none =
        PackageCatalogLoader::loadIndex(std::nullopt, std::nullopt, signer.publicKeyBase64, builtIn);
    EXPECT_EQ(none.source, PackageCatalogLoader::Source::builtIn());
    EXPECT_EQ(none.index.indexVersion, 0);
    EXPECT_EQ(none.index.packages.size(), 58u);
    EXPECT_EQ(PackageCatalogLoader::loadCatalog(support / "packages.json", support / "packages.json.sig",
                                                signer.publicKeyBase64, builtIn)
                  .packages.size(),
              62u);

    // A verified index without host-install data is an index, not a catalog.
    const std::string bare = indexText(3, false);
    // The same stored pair gives two answers: loadIndex accepts it as signed version 3, and
    // loadCatalog falls back to the whole built-in list.
    store(bare, signer.sign(bare));
    const auto index = PackageCatalogLoader::loadIndex(
        support / "packages.json", support / "packages.json.sig", signer.publicKeyBase64, builtIn);
    EXPECT_EQ(index.source, PackageCatalogLoader::Source::signedWith(3));
    const auto catalog = PackageCatalogLoader::loadCatalog(
        support / "packages.json", support / "packages.json.sig", signer.publicKeyBase64, builtIn);
    EXPECT_EQ(catalog.source, PackageCatalogLoader::Source::builtIn());
    EXPECT_EQ(catalog.packages.size(), 62u);

    // A torn pair (a new index beside the old signature) no longer verifies.
    store(indexText(4), signer.sign(bare));
    EXPECT_EQ(PackageCatalogLoader::loadIndex(support / "packages.json", support / "packages.json.sig",
                                              signer.publicKeyBase64, builtIn)
                  .source,
              PackageCatalogLoader::Source::builtIn());
    // Empty input is refused, and so is a correctly signed index when the key is empty: a missing
    // key never means that the check is skipped.
    EXPECT_FALSE(PackageCatalogLoader::verifiedIndex({}, "", signer.publicKeyBase64));
    const std::string good = indexText(2);
    EXPECT_FALSE(PackageCatalogLoader::verifiedIndex(std::vector<uint8_t>(good.begin(), good.end()),
                                                     signer.sign(good), ""));
}
