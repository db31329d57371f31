#include <gtest/gtest.h>

#include <filesystem>

#include "diskkit/archives/LHAArchive.hpp"
#include "testing/Fixtures.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TreeListing.hpp"

using namespace VadozIrezEve;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> fixturesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fixturePath(folder))) {
        names.push_back(folder + "/" + entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Archives from jLHA, Amiga LhA, LHarc, LHA for Unix, LArc and PMarc extract exactly as the
// manifest (made with lhasa) says.
TEST(LhaRead, FixturesExtractAsTheManifestSays) {
    auto names = fixturesIn("lha");
    auto real = fixturesIn("lha-real");
    names.insert(names.end(), real.begin(), real.end());
    ASSERT_GE(names.size(), 28u);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        TempDir out;
        LHAArchive archive(fixturePath(name));
        archive.extract(out.path());
        EXPECT_EQ(treeListing(out.path()), manifestListing(name));
    }
}
