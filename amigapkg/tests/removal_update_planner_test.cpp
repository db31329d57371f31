/*
 * Tests the lookup of installed packages and the two planners that work from it, using receipts
 * built in memory and no real files. RemovalPlanner takes one package's recorded files, asks
 * PackageDB who else records them, and asks a caller-supplied function for the digest now on disk.
 * UpdatePlanner sets a receipt's version against an index entry and reports a status, from which
 * the list of available updates is drawn. File paths are matched without regard to case, whereas a
 * receipt is looked up by its exact id.
 */
#include <gtest/gtest.h>

#include <map>

#include "amigapkg/planning/PackageDB.hpp"
#include "amigapkg/planning/RemovalPlanner.hpp"
#include "amigapkg/planning/UpdatePlanner.hpp"

using namespace AmigaPkg;

namespace {

// Files keep the order given here, which matters because the planner's result lists are expected
// in that order. The version only plays a part in the update tests.
PackageReceipt receiptWithFiles(std::string id, std::vector<PackageFileRecord> files,
                                std::string version = "1.0") {
    PackageReceipt r(std::move(id), std::move(version), 1, 0);
    r.files = std::move(files);
    return r;
}

// Two different digests of 64 hex digits. Comparing a recorded digest with one from disk comes
// down to whether these two are equal.
const std::string kA(64, 'a');
const std::string kB(64, 'b');

} // namespace

// owners gives one id for each matching file record, in receipt order, and keeps repeats. A caller
// that wants distinct packages has to remove the duplicates itself.
TEST(PackageDB, OwnersByPathIgnoringCaseAndReceiptsByExactId) {
    const PackageDB db({receiptWithFiles("foo", {{"C/Foo", kA}, {"S/x", std::nullopt}}),
                        receiptWithFiles("bar", {{"c/foo", std::nullopt}}),
                        receiptWithFiles("foo", {{"C/FOO", std::nullopt}}),
                        receiptWithFiles("baz", {{"C/Foo", kA}, {"c/foo", kA}})});
    // "foo" appears twice because two receipts carry that id, and "baz" twice because one receipt
    // records the path in two spellings.
    EXPECT_EQ(db.owners("C/Foo"), (std::vector<std::string>{"foo", "bar", "foo", "baz", "baz"}));
    EXPECT_EQ(db.owners("c/FOO"), db.owners("C/Foo"));
    EXPECT_TRUE(db.owners("nobody").empty());
    // Plain ASCII and other scripts meet under one key: the Kelvin sign lower-cases to "k".
    const PackageDB kelvin({receiptWithFiles("k", {{"C/K", std::nullopt}}),
                            receiptWithFiles("kelvin", {{"c/\u212A", std::nullopt}})});
    EXPECT_EQ(kelvin.owners("C/k"), (std::vector<std::string>{"k", "kelvin"}));
    EXPECT_EQ(kelvin.owners("C/Ä"), std::vector<std::string>{});
    // Fatal, since the next line dereferences the pointer; an unknown id gives nullptr.
    ASSERT_NE(db.receipt("foo"), nullptr);
    EXPECT_EQ(db.receipt("foo")->files.size(), 2u); // the first of two
    EXPECT_EQ(db.receipt("Foo"), nullptr);
    EXPECT_EQ(db.receipts().size(), 4u);
}

// Follows each file of "foo" to one outcome. A path another package records is shared; otherwise a
// file absent from disk is missing, even without a recorded digest. A file that is present but has
// no recorded digest is unverified, and the rest are deleted or reported as modified depending on
// whether the digests agree.
TEST(RemovalPlanner, ClassifiesEveryRecordedFile) {
    const PackageDB db(
        {receiptWithFiles("foo", {{"S/Startup-Sequence", kA},
                                  {"C/Same", kA},
                                  {"C/Upper", std::string(64, 'A')},
                                  {"C/Changed", kA},
                                  {"C/NoDigest", std::nullopt},
                                  {"C/Gone", kA},
                                  {"C/GoneNoDigest", std::nullopt},
                                  {"C/MineTwice", kA},
                                  {"C/Both", kA}}),
         receiptWithFiles("zed", {{"c/both", std::nullopt}}),
         receiptWithFiles("other", {{"s/startup-sequence", std::nullopt}, {"C/BOTH", kB}, {"c/both", kB}}),
         receiptWithFiles("FOO", {{"C/MineTwice", kA}})});
    // C/Gone and C/GoneNoDigest are left out so that they look absent. C/Upper is recorded in
    // capitals but found in small letters, and still counts as unchanged.
    const std::map<std::string, std::optional<std::string>> disk = {
        {"C/Same", kA}, {"C/Upper", kA}, {"C/Changed", kB}, {"C/NoDigest", kA}, {"C/MineTwice", kA}};
    // Logs each digest request, so the test can check which files were looked up as well as how
    // they were sorted.
    std::vector<std::string> asked;
    const auto plan =
        RemovalPlanner::plan("foo", db, [&](const std::string& path) -> std::optional<std::string> {
            asked.push_back(path);
            const auto it = disk.find(path);
            return it == disk.end() ? std::nullopt : it->second;
        });
    ASSERT_TRUE(plan);
    // C/MineTwice is deleted although the receipt "FOO" records it too: an id that differs from
    // the removed one only in case doesn't count as another owner.
    EXPECT_EQ(plan->deletePaths, (std::vector<std::string>{"C/Same", "C/Upper", "C/MineTwice"}));
    EXPECT_EQ(plan->modified, (std::vector<std::string>{"C/Changed"}));
    EXPECT_EQ(plan->unverified, (std::vector<std::string>{"C/NoDigest"}));
    EXPECT_EQ(plan->missing, (std::vector<std::string>{"C/Gone", "C/GoneNoDigest"}));
    // The removed package is left out of the owners, which are sorted with repeats kept. "zed"
    // comes last for C/Both although its receipt stands before that of "other".
    EXPECT_EQ(plan->shared, (std::vector<RemovalPlan::SharedPath>{{"S/Startup-Sequence", {"other"}},
                                                                  {"C/Both", {"other", "other", "zed"}}}));
    // Shared paths are never asked about; the rest once each, in file order.
    EXPECT_EQ(asked, (std::vector<std::string>{"C/Same", "C/Upper", "C/Changed", "C/NoDigest", "C/Gone",
                                               "C/GoneNoDigest", "C/MineTwice"}));
    EXPECT_FALSE(plan->isFullyClean());
    // "Foo" matches neither "foo" nor "FOO", so there is no plan at all, as opposed to an empty
    // one.
    EXPECT_EQ(RemovalPlanner::plan("Foo", db, [](const std::string&) { return std::nullopt; }), std::nullopt);
    EXPECT_EQ(RemovalPlanner::plan("absent", db, [](const std::string&) { return std::nullopt; }),
              std::nullopt);
}

// Each package stands for one situation, so a failing check points at one rule: "e" has no files,
// "m" a modified one, "u" an unverified one, and "s1" shares its file with "s2".
TEST(RemovalPlanner, CleanlinessAndCarriedEdits) {
    PackageReceipt empty = receiptWithFiles("e", {});
    empty.scriptEdits = {{"S:User-Startup", "E", "47"}};
    empty.assigns = {"Assign E: SYS:E"};
    const PackageDB db({empty, receiptWithFiles("d", {{"C/a", kA}, {"C/gone", kA}}),
                        receiptWithFiles("m", {{"C/m", kA}}), receiptWithFiles("u", {{"C/u", std::nullopt}}),
                        receiptWithFiles("s1", {{"C/s", kA}}), receiptWithFiles("s2", {{"C/s", kA}})});
    // Treats everything except C/gone as present and gives a differing digest only for C/m. C/u
    // therefore exists on disk and is unverified purely because its receipt has no digest.
    auto digests = [](const std::string& path) -> std::optional<std::string> {
        if (path == "C/gone")
            return std::nullopt;
        return path == "C/m" ? kB : kA;
    };
    const auto e = RemovalPlanner::plan("e", db, digests);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->isFullyClean());
    EXPECT_TRUE(e->deletePaths.empty() && e->missing.empty());
    // Script edits and assigns are carried over from the receipt even when there are no files. A
    // fully clean plan can therefore still hold work to do.
    EXPECT_EQ(e->scriptStrips, empty.scriptEdits);
    EXPECT_EQ(e->assigns, empty.assigns);
    EXPECT_TRUE(RemovalPlanner::plan("d", db, digests)->isFullyClean()); // delete and missing only
    EXPECT_FALSE(RemovalPlanner::plan("m", db, digests)->isFullyClean());
    EXPECT_FALSE(RemovalPlanner::plan("u", db, digests)->isFullyClean());
    EXPECT_FALSE(RemovalPlanner::plan("s1", db, digests)->isFullyClean());
}

TEST(UpdatePlanner, StatusTable) {
    // Leaves sortVersion unset by default, which is not the same as an empty one: unset falls back
    // to version, while "" makes the status unknown even beside a readable version "2.0".
    auto entry = [](std::string version, std::optional<std::string> sortVersion = std::nullopt) {
        PackageIndex::Entry e;
        e.id = "p";
        e.version = std::move(version);
        e.sortVersion = std::move(sortVersion);
        return e;
    };
    struct Case {
        const char* what;
        std::string installed;
        std::optional<PackageIndex::Entry> candidate;
        UpdateStatus status;
    };
    // An unreadable version on either side gives versionUnknown instead of a guess. In the last
    // row 1.5 is compared with the sortVersion "2", so an update is reported, but the status shows
    // the entry's own version "1.1b".
    const std::vector<Case> cases = {
        {"not in index", "1.0", std::nullopt, UpdateStatus::notInIndex()},
        {"installed unknown", "-", entry("1.0"), UpdateStatus::versionUnknown()},
        {"installed blank", " \t", entry("1.0"), UpdateStatus::versionUnknown()},
        {"empty sortVersion", "1.0", entry("2.0", ""), UpdateStatus::versionUnknown()},
        {"index unknown", "1.0", entry("-"), UpdateStatus::versionUnknown()},
        {"older", "1.0", entry("1.1"), UpdateStatus::updateAvailable("1.0", "1.1")},
        {"newer installed", "2.0", entry("1.9"), UpdateStatus::upToDate()},
        {"same", "1.0", entry("1.0.0", "1.0"), UpdateStatus::upToDate()},
        {"sortVersion decides, version shown", "1.5", entry("1.1b", "2"),
         UpdateStatus::updateAvailable("1.5", "1.1b")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PackageReceipt r("p", c.installed, 1, 0);
        // A null candidate is how the caller says that the package isn't in the index.
        EXPECT_EQ(UpdatePlanner::status(r, c.candidate ? &*c.candidate : nullptr), c.status);
    }
}

TEST(UpdatePlanner, AvailableUpdatesInReceiptOrder) {
    PackageIndex index;
    // "b" is listed twice, and the first entry counts: the expected update below goes to 2.0, not
    // 9.0. "u" has an unknown version and so never yields an update.
    for (const auto& [id, version] : std::vector<std::pair<std::string, std::string>>{
             {"b", "2.0"}, {"a", "1.0"}, {"c", "3"}, {"b", "9.0"}, {"u", "-"}}) {
        PackageIndex::Entry e;
        e.id = id;
        e.version = version;
        index.packages.push_back(e);
    }
    EXPECT_TRUE(UpdatePlanner::availableUpdates(PackageDB({}), index).empty());
    // "a" is level with the index and "c" is ahead of it, 4 against 3, so neither is listed.
    EXPECT_TRUE(UpdatePlanner::availableUpdates(
                    PackageDB({receiptWithFiles("a", {}, "1.0"), receiptWithFiles("c", {}, "4")}), index)
                    .empty());
    // The receipts run in a different order from the index, which shows that the result follows
    // the receipts. "gone" has no index entry and "u" no known version there, so both drop out.
    const PackageDB db({receiptWithFiles("c", {}, "2"), receiptWithFiles("gone", {}, "1"),
                        receiptWithFiles("u", {}, "1"), receiptWithFiles("a", {}, "0.9"),
                        receiptWithFiles("b", {}, "1.0")});
    EXPECT_EQ(
        UpdatePlanner::availableUpdates(db, index),
        (std::vector<UpdatePlanner::AvailableUpdate>{{"c", UpdateStatus::updateAvailable("2", "3")},
                                                     {"a", UpdateStatus::updateAvailable("0.9", "1.0")},
                                                     {"b", UpdateStatus::updateAvailable("1.0", "2.0")}}));
}
