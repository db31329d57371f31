/*
 * Converts installer CSV rows into package recipes, and the built-in catalog into a package index
 * and back, comparing the results with fixed values. The converter tests feed hand-written rows
 * under one shared column header, so the fate of a row shows in the operation it leaves or fails
 * to leave. The bridge tests then take the whole catalog through generation, encoding, decoding
 * and the return to catalog entries. The last test fills in archive digests from a temporary
 * directory and checks one of them against the sha256sum tool.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "buildkit/packages/PackageIndexBridge.hpp"
#include "buildkit/packages/PackageRecipeConverter.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using AmigaPkg::PackageIndex;
using AmigaPkg::PackageRecipe;
namespace Ops = AmigaPkg::RecipeOps;
namespace fs = std::filesystem;

namespace {

// Eleven columns, so a row carries ten semicolons. Unused columns stay empty in the rows below,
// because a missing separator would shift the later values into the wrong column.
const std::string header =
    "Source;PackageName;FileDownloadName;FilesToInstall;DriveToInstall;LocationToInstall;"
    "NewFileName;CopyRecursive;ScriptBeingModified;ModifyScript;ScriptPathToChanges\n";

// Throws on an unknown id, which lets a test use EXPECT_THROW to prove that a package is absent.
// The reference points into the index, so the index must outlive it.
const PackageIndex::Entry& entry(const PackageIndex& index, const std::string& id) {
    for (const auto& e : index.packages)
        if (e.id == id)
            return e;
    throw std::runtime_error("no " + id);
}

} // namespace

TEST(RecipeConverter, CopyRowsBecomeGlobsThenTheFixedTail) {
    // Five rows, two survivors. ".\Roadie\" is reduced to "Roadie", "/Programs//Roadie/" to
    // "Programs/Roadie", and "  dh0 " and " Roadie2 " lose their blanks. The other three rows
    // leave no operation: one has a colon in the drive, one climbs out of the archive with "..",
    // and one puts a volume name in the location.
    const std::string csv = header + "web;Roadie;roadie.lha;.\\Roadie\\;sys;/Programs//Roadie/;;TRUE;;;\n"
                                     "web;Roadie;roadie.lha;Roadie.info;SYS:;Programs;;;;;\n"
                                     "web;Roadie;roadie.lha;Roadie/Roadie;  dh0 ;C; Roadie2 ;;;;\n"
                                     "web;Roadie;roadie.lha;../../etc/passwd;SYS;C;;;;;\n"
                                     "web;Roadie;roadie.lha;Roadie/x;SYS;SYS:C;;;;;\n";
    // The rows say "roadie.lha", so this also shows that archive names are matched without regard
    // to case.
    const auto recipe = PackageRecipeConverter::recipe("Roadie.lha", csv);
    ASSERT_TRUE(recipe);
    EXPECT_EQ(recipe->recipeSchema, 1);
    // Indexes 0 and 1 are the copies in row order, 2 and 3 the clean-up steps, and 4 to 12 the
    // remaining nine, of which the first and the last are compared by value.
    ASSERT_EQ(recipe->ops.size(), 2u + 2u + 9u);
    EXPECT_EQ(recipe->ops[0].value,
              (AmigaPkg::PackageRecipeOp::Value{Ops::CopyGlob{"Roadie", "Programs/Roadie", true, {}, {}}}));
    EXPECT_EQ(recipe->ops[1].value,
              (AmigaPkg::PackageRecipeOp::Value{Ops::CopyGlob{"Roadie/Roadie", "C", false, "Roadie2", {}}}));
    EXPECT_EQ(recipe->ops[2].opName(), "stripJunk");
    EXPECT_EQ(recipe->ops[3].opName(), "mergeNested");
    EXPECT_EQ(std::get<Ops::SetExec>(recipe->ops[4].value), (Ops::SetExec{"C", 0}));
    EXPECT_EQ(std::get<Ops::SetExec>(recipe->ops[12].value), (Ops::SetExec{"Programs", 2}));
    // Thirteen operations give four names: each capability is listed once and in alphabetical
    // order, and comparing vectors makes that order part of the contract.
    EXPECT_EQ(PackageRecipeConverter::capabilities("roadie.lha", *recipe),
              (std::vector<std::string>{"copy-glob-v1", "merge-nested-v1", "set-exec-v1", "strip-junk-v1"}));
}

TEST(RecipeConverter, ScriptRowsSpecialArchivesAndSimpleApps) {
    // Of the five newmeter rows only the first and the fourth become operations. An empty
    // ModifyScript counts as consent just like "yes", while FALSE drops the row. The script path
    // may use either slash, but "S:User-Startup" is refused as input even though the operation
    // names its target that way. The fifth row falls to the ".." in its overlay path.
    const std::string csv = header +
                            "web;NewMeter;newmeter.lha;;;;;;S\\user-startup;;User-Startup_NewMeter.txt\n"
                            "web;NewMeter;newmeter.lha;;;;;;S/User-Startup;FALSE;User-Startup_Off.txt\n"
                            "web;NewMeter;newmeter.lha;;;;;;S:User-Startup;;User-Startup_Colon.txt\n"
                            "web;NewMeter;newmeter.lha;;;;;;S/User-Startup;yes;Overlays/plain\n"
                            "web;NewMeter;newmeter.lha;;;;;;S/User-Startup;;../../Overlays/evil.txt\n"
                            "web;iGame;igame.lha;iGame;SYS;Programs;;;;;\n"
                            "web;AmigaAMP;amigaamp3-68k.lha;AmigaAMP3;SYS;Programs;;;;;\n"
                            "web;Picasso96;picasso96.lha;Libs;SYS;Libs;;;;;\n";
    const auto recipe = PackageRecipeConverter::recipe("newmeter.lha", csv);
    ASSERT_TRUE(recipe);
    ASSERT_EQ(recipe->ops.size(), 2u);
    // The marker follows the overlay's file name, not the package: "User-Startup_NewMeter.txt"
    // gives "NewMeter" and "Overlays/plain" gives "plain", though both rows belong to NewMeter.
    EXPECT_EQ(std::get<Ops::ScriptInject>(recipe->ops[0].value),
              (Ops::ScriptInject{"S:User-Startup", "User-Startup_NewMeter.txt", "NewMeter", "append", {}}));
    EXPECT_EQ(std::get<Ops::ScriptInject>(recipe->ops[1].value).marker, "plain");

    const auto igame = PackageRecipeConverter::recipe("iGame.lha", csv);
    ASSERT_TRUE(igame);
    // The CSV row for iGame is a plain copy, so nothing in its columns asks for this capability.
    EXPECT_TRUE(
        std::ranges::count(PackageRecipeConverter::capabilities("iGame.lha", *igame), "icon-patch-v1"));
    // These two archives have ordinary copy rows and still get no recipe, while the unknown one
    // has no row at all. Callers see the same empty result in both situations.
    EXPECT_FALSE(PackageRecipeConverter::recipe("AmigaAMP3-68k.lha", csv));
    EXPECT_FALSE(PackageRecipeConverter::recipe("picasso96.lha", csv));
    EXPECT_FALSE(PackageRecipeConverter::recipe("unknown.lha", csv));

    const auto solas = PackageRecipeConverter::simpleAppRecipe("Solas", "Programs/Solas");
    EXPECT_EQ(solas.ops.size(), 2u);
    EXPECT_EQ(std::get<Ops::CopyTree>(solas.ops[0].value), (Ops::CopyTree{"Solas", "Programs/Solas"}));
    EXPECT_EQ(std::get<Ops::DrawerIcon>(solas.ops[1].value),
              (Ops::DrawerIcon{"Programs/Solas.info", "Solas.info"}));
    // A destination without a parent directory must not gain a leading slash in its icon path.
    EXPECT_EQ(std::get<Ops::DrawerIcon>(PackageRecipeConverter::simpleAppRecipe("A", "A").ops[1].value).dest,
              "A.info");
}

TEST(IndexBridge, BuiltInIndexDecodesAndRoundTrips) {
    const std::string csv = header + "web;Roadie;roadie.lha;Roadie;SYS;Programs;;;;;\n"
                                     "web;X;evil.lha;../x;SYS;C;;;;;\n";
    const auto catalog = *PackageInstallCatalog::packages();
    const PackageIndex index = PackageIndexBridge::generateIndex(catalog, 3, "now", csv);
    EXPECT_EQ(index.schema, 1);
    EXPECT_EQ(index.indexVersion, 3);
    // The catalog holds 62 packages and the four build-option ids below are left out, which gives
    // 58.
    ASSERT_EQ(index.packages.size(), 58u);
    for (const auto& id : {"bass", "fotaq", "lure", "dreamweb"})
        EXPECT_THROW(entry(index, id), std::runtime_error) << id;
    // The package library reads back exactly what we wrote, recipes validated.
    EXPECT_EQ(PackageIndex::decode(index.encoded()), index);

    const auto& roadie = entry(index, "roadie");
    EXPECT_EQ(roadie.version, "-");
    EXPECT_EQ(roadie.archive->url, "http://aminet.net/comm/net/Roadie.lha");
    EXPECT_EQ(roadie.tier, "A");
    EXPECT_EQ(roadie.install->sourceType, "aminet");
    EXPECT_EQ(roadie.install->networkStack, "roadshowDemo");
    // An entry without a recipe asks for the host's own installer through its capability list and
    // is rated B instead of A.
    const auto& hippo = entry(index, "hippoplayer");
    EXPECT_FALSE(hippo.recipe);
    EXPECT_EQ(hippo.requiredCapabilities, std::vector<std::string>{"host-builtin-v1"});
    EXPECT_EQ(hippo.tier, "B");
    EXPECT_EQ(entry(index, "igame").deps.size(), 4u);
    EXPECT_EQ(entry(index, "nlistmcc").requirements->minCPU, "68020");
    EXPECT_EQ(entry(index, "nlistmcc68k").provides, std::vector<std::string>{"nlist.mcc"});
    EXPECT_EQ(entry(index, "amissl").recipe->ops.size(), 9u);
    EXPECT_EQ(entry(index, "mpega").recipe->ops[0].opName(), "cpuPlaceFile");
    EXPECT_EQ(entry(index, "amigaamp").recipe->ops[0].opName(), "copyTree");
    EXPECT_EQ(entry(index, "solas").recipe->ops[1].opName(), "drawerIcon");
    EXPECT_EQ(entry(index, "solas").tier, "A");

    // The lower-case id "bass" is excluded, and "BASS" must be caught too, so the filter ignores
    // case.
    PackageInstall scripted;
    scripted.id = "BASS";
    scripted.name = "x";
    EXPECT_TRUE(PackageIndexBridge::generateIndex({scripted}, 0, "", std::nullopt).packages.empty());
    // An entry whose source was never set has no archive, hence no file name to look up in the CSV
    // and no recipe.
    scripted.id = "scripted";
    const auto e = PackageIndexBridge::indexEntry(scripted, csv);
    EXPECT_FALSE(e.archive);
    EXPECT_FALSE(e.recipe);
    EXPECT_EQ(e.tier, "B");

    // Back to catalog entries: same ids and sources, "-" gives no version.
    const auto back = PackageIndexBridge::packages(index);
    ASSERT_EQ(back.size(), 58u);
    // j advances only for packages that made it into the index, so the two lists stay aligned
    // across the skipped ids. This works only while the bridge keeps catalog order.
    for (size_t i = 0, j = 0; i < catalog.size(); ++i) {
        if (PackageInstallCatalog::buildOptionOnlyIDs().count(catalog[i].id))
            continue;
        EXPECT_EQ(back[j].id, catalog[i].id);
        EXPECT_EQ(back[j].source, catalog[i].source) << catalog[i].id;
        EXPECT_EQ(back[j].version, catalog[i].version) << catalog[i].id;
        EXPECT_EQ(back[j].networkStackRequirement, catalog[i].networkStackRequirement) << catalog[i].id;
        EXPECT_EQ(back[j].isUserVisible, catalog[i].isUserVisible) << catalog[i].id;
        ++j;
    }
    // Each edit makes one entry unusable, so 58 - 3 = 55 remain. The source type is matched
    // exactly, which is why "Aminet" with a capital fails. A bad entry is dropped without losing
    // the rest.
    PackageIndex odd = index;
    odd.packages[0].install->sourceType = "Aminet";
    odd.packages[1].install.reset();
    odd.packages[2].install->directURL.reset();
    EXPECT_EQ(PackageIndexBridge::packages(odd).size(), 55u);
}

TEST(IndexBridgePeer, ArchiveDigestsFillOnlyWhatIsNotSigned) {
    OrvaneTesting::TempDir temp;
    const fs::path dir = temp / "archives";
    fs::create_directories(dir);
    // One regular file whose name differs in case, one for an entry that already has a digest,
    // then a link leading outside the directory and a directory named like an archive. Only the
    // first may be hashed.
    OrvaneTesting::writeText(dir / "ROADIE.LHA", "roadie archive");
    OrvaneTesting::writeText(dir / "cpublit.lha", "tampered");
    OrvaneTesting::writeText(temp / "secret", "host secret");
    fs::create_symlink(temp / "secret", dir / "NoClick.lha");
    fs::create_directory(dir / "remlib.lha");

    PackageIndex index =
        PackageIndexBridge::generateIndex(*PackageInstallCatalog::packages(), 1, "", std::nullopt);
    // A digest that is already present wins over the file on disk, so this value has to survive
    // the run unchanged.
    for (auto& e : index.packages)
        if (e.id == "cpublit")
            e.archive->sha256 = std::string(64, 'a');

    std::vector<std::string> log;
    const auto hashed = PackageIndexBridge::populateArchiveHashes(
        index, dir, [&](const std::string& l) { log.push_back(l); });
    EXPECT_EQ(hashed.hashed, std::vector<std::string>{"roadie"});
    const auto sum = OrvaneTesting::runTool({"sha256sum", (dir / "ROADIE.LHA").string()}, "coreutils");
    // sha256sum prints 64 hex digits before the file name. The size is the 14 bytes of "roadie
    // archive".
    EXPECT_EQ(entry(hashed.index, "roadie").archive->sha256, sum.out.substr(0, 64));
    EXPECT_EQ(entry(hashed.index, "roadie").archive->sizeBytes, 14);
    EXPECT_EQ(entry(hashed.index, "roadie").archive->url, "http://aminet.net/comm/net/Roadie.lha");
    EXPECT_EQ(entry(hashed.index, "cpublit").archive->sha256, std::string(64, 'a'));
    EXPECT_FALSE(entry(hashed.index, "noclick").archive->sha256);
    EXPECT_FALSE(entry(hashed.index, "remlib").archive->sha256);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("==> WARN: ")) << log[0];

    // A missing directory is not an error: the index comes back equal to the input and nothing is
    // reported as hashed.
    const auto none = PackageIndexBridge::populateArchiveHashes(index, temp / "missing");
    EXPECT_EQ(none.index, index);
    EXPECT_TRUE(none.hashed.empty());
}
