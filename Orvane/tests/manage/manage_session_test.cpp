/*
 * Checks the session through which the work on an opened image goes: jobs run one at a time, their
 * results and errors return to the caller, and other partitions are opened on demand. Each test
 * that needs a session opens one on a fresh image from the fixture, hands jobs to perform and
 * looks at the outcome once perform has returned. The last two tests need no session and check how
 * partitions are listed and looked up.
 */
#include <atomic>
#include <thread>

#include "Orvane/core/manage/ManageSessionOpening.hpp"
#include "Orvane/tests/manage/ManageTestSupport.hpp"
#include "diskkit/preview/PreviewContainerLister.hpp"

using namespace ManageTesting;
using BuildKit::HostPackageManager;
using Orvane::ManagePartition;
using Orvane::ManageSession;

namespace {

// Builds a new image for each test but opens nothing, since the tests need different partition
// lists.
class ManageSessionTest : public ::testing::Test {
protected:
    ManageSessionTest() { buildHDF(image); }

    Orvane::ManageSessionPtr open(std::vector<ManagePartition> partitions) {
        // The callback holds `this`, so a session must end before the fixture does. The tests keep
        // theirs in a local variable, which sees to that.
        return Orvane::ManageSessionOpening::openImage(image, "DH0", std::move(partitions), "9.9",
                                                       [this](const std::string& line) {
                                                           // A warning may be written on a thread other than
                                                           // the test's, so adding to the log takes the lock.
                                                           std::lock_guard lock(mutex);
                                                           log.push_back(line);
                                                       });
    }

    OrvaneTesting::TempDir temp;
    fs::path image = temp / "system.hdf";
    std::mutex mutex;
    std::vector<std::string> log;
};

} // namespace

TEST_F(ManageSessionTest, PerformRunsOneJobAtATimeInCallOrder) {
    auto session = open({{"DH0", "Workbench"}, {"DH1", "Work"}});
    // `inside` counts the jobs running at this moment and `most` keeps the highest count seen. Two
    // overlapping jobs would raise it to 2.
    std::atomic<int> inside = 0, most = 0;
    std::vector<int> order; // written only by the queue
    // Four threads make 40 calls each, which gives the 160 entries expected below. A lost job or
    // one run twice would change that number.
    auto work = [&](int caller, int n) {
        for (int i = 0; i < n; ++i)
            session->perform([&](HostPackageManager&) {
                most = std::max(most.load(), ++inside);
                order.push_back(caller);
                --inside;
            });
    };
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 4; ++caller)
        callers.emplace_back(work, caller, 40);
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(order.size(), 160u);
    // One caller's jobs run in the order it made them: each waits for its previous one.
    session->perform([&](HostPackageManager&) { order.push_back(7); });
    session->perform([&](HostPackageManager&) { order.push_back(8); });
    EXPECT_EQ(std::vector<int>(order.end() - 2, order.end()), (std::vector<int>{7, 8}));

    // A failing job's error comes back unchanged and the session goes on working.
    EXPECT_THROW(session->perform([](HostPackageManager&) -> int { throw std::out_of_range("job"); }),
                 std::out_of_range);
    // Also shows that a job's return value reaches the caller. The image is new, so it has no
    // receipts.
    EXPECT_TRUE(session->perform([](HostPackageManager& m) { return m.loadDB().receipts().empty(); }));
}

TEST_F(ManageSessionTest, ResolverOpensOtherPartitionsByNameOrVolumeAndWarnsEachFailure) {
    // DH7 is in the list but not on the disk: opening it fails every time it is asked for.
    auto session = open({{"DH0", "Workbench"}, {"DH1", "Work"}, {"DH7", std::nullopt}});
    // An ASSERT in here leaves only the job, not the test, so the checks after perform still run.
    session->perform([&](HostPackageManager& m) {
        const auto byVolume = m.resolveVolumePath("work:Tools");
        const auto byName = m.resolveVolumePath("DH1:Tools");
        ASSERT_TRUE(byVolume && byName);
        EXPECT_EQ(byVolume->volume, byName->volume); // opened once, kept
        EXPECT_EQ(byVolume->volume->volumeInfo().volumeName, "Work");
        // The boot partition is never opened a second time: its own volume name finds nothing.
        EXPECT_FALSE(m.resolveVolumePath("Workbench:Tools"));
        EXPECT_FALSE(m.resolveVolumePath("DH7:x"));
        EXPECT_FALSE(m.resolveVolumePath("dh7:y"));
    });
    // Two requests give two warnings: the partition is named as in the list, followed by the
    // volume as it was asked for. "Workbench:" leaves no line, because nothing was tried for it.
    EXPECT_EQ(log, (std::vector<std::string>{"==> WARN: could not open partition DH7 for DH7:",
                                             "==> WARN: could not open partition DH7 for dh7:"}));
    EXPECT_TRUE(session->flushAndClose().empty());
}

TEST_F(ManageSessionTest, ImageLayoutTakesTheFirstBootableOrElseTheFirstAmigaPartition) {
    auto layout =
        Orvane::ManageSessionOpening::imageLayout(DiskKit::PreviewContainerLister::inspect(image, 1, 1));
    EXPECT_EQ(layout.bootPart, "DH0");
    // Each partition comes with its device name and its volume name, in disk order. A path may use
    // either one.
    EXPECT_EQ(layout.partitions, (std::vector<ManagePartition>{{"DH0", "Workbench"}, {"DH1", "Work"}}));

    const fs::path plain = buildHDF(temp / "plain.hdf", false);
    layout = Orvane::ManageSessionOpening::imageLayout(DiskKit::PreviewContainerLister::inspect(plain, 1, 1));
    EXPECT_EQ(layout.bootPart, "DH0");
}

TEST_F(ManageSessionTest, PartitionLookupIgnoresCaseAndLeavesOutTheExcluded) {
    // The third partition's device name equals the volume name of DH1 apart from case, so "work"
    // fits both.
    const std::vector<ManagePartition> parts{{"DH0", "Workbench"}, {"DH1", "Work"}, {"WORK", std::nullopt}};
    struct Case {
        std::string wanted, excluding;
        std::optional<std::string> found;
    };
    // "work" gives DH1, the earlier match; with DH1 excluded the same word gives WORK. "workbench"
    // finds nothing once DH0 is left out, and "dh0" returns the list's own spelling, "DH0".
    for (const auto& c : std::vector<Case>{{"work", "DH0", "DH1"},
                                           {"WORK", "DH1", "WORK"},
                                           {"workbench", "DH0", std::nullopt},
                                           {"dh0", "DH1", "DH0"},
                                           {"Nope", "DH0", std::nullopt}})
        EXPECT_EQ(ManageSession::partitionName(c.wanted, parts, c.excluding), c.found) << c.wanted;
}
