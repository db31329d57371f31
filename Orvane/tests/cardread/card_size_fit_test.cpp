/*
 * Pins how a card's byte size becomes an image size in whole gigabytes, first on bare numbers and
 * then through a view model fed by a fixed disk list. The second test walks one view model through
 * its states in order, so its checks depend on the configuration and selection left by the lines
 * before them.
 */
#include "Orvane/core/cardread/CardSizeFit.hpp"

#include <gtest/gtest.h>

#include "Orvane/core/desktop/DiskService.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;

namespace {

struct FixedDisks : DiskService {
    std::vector<Disk> disks;
    std::vector<Disk> listDisks() override { return disks; }
};

} // namespace

TEST(CardSizeFit, CardSizesBecomeWholeGigabytes) {
    struct Case {
        int64_t cardBytes;
        int64_t reductionMB;
        std::optional<int64_t> gb;
    };
    // The expected size is the largest N for which N GB less the reduction still fits, held
    // between 4 and 1000. 31,914,983,424 bytes plus 200 MB is 32,114,983,424, hence 32;
    // 3,000,000,000 plus 200 MB would give 3 and is raised to 4, so that image does not fit its
    // card, as checked below.
    const std::vector<Case> cases{
        {31'914'983'424, 200, 32},
        {3'000'000'000, 200, 4},
        {3'999'999'999, 0, 4},
        {4'000'000'000, 0, 4},
        {63'864'569'856, 1000, 64},
        {999'999'999'999, 0, 999},
        {1'000'000'000'000, 0, 1000},
        {4'000'000'000'000, 0, 1000},
        {4'000'000'000, INT64_MAX / 10, std::nullopt}, // a margin past 64 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(CardSizeFit::cardSizeGB(c.cardBytes, c.reductionMB), c.gb)
            << c.cardBytes << " " << c.reductionMB;

    EXPECT_FALSE(CardSizeFit::imageTooLarge(31'914'983'424, 32, 200)) << "31,800,000,000 bytes fit";
    EXPECT_TRUE(CardSizeFit::imageTooLarge(3'000'000'000, 4, 200));
    EXPECT_TRUE(CardSizeFit::imageTooLarge(INT64_MAX, INT64_MAX / 2, 0))
        << "an image past 64 bits never fits";
}

TEST(CardSizeFit, MatchingTheSelectedCardSetsTheImageSizeOnlyForACardDestination) {
    AppCoreTestSupport::IsolatedUser user;
    MainViewModel vm{true, *user.defaults, user.secrets};
    auto service = std::make_shared<FixedDisks>();
    Disk card;
    card.id = "sdb";
    card.sizeBytes = 31'914'983'424;
    card.isExternal = true;
    card.isInternal = false;
    service->disks = {card};
    vm.setDiskService(service);
    vm.refreshDisks();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !vm.disks().empty(); }, std::chrono::seconds(120)));
    vm.editConfiguration([](auto& c) {
        c.partitions.totalImageGB = 8;
        c.partitions.sizeReductionMB = 200;
    });

    EXPECT_FALSE(CardSizeFit::matchCardSize(vm, "card")) << "no card selected";
    vm.setSelectedDiskID("sdb");
    EXPECT_FALSE(CardSizeFit::matchCardSize(vm, "file"));
    EXPECT_EQ(vm.sectionPartitions().totalImageGB, 8);
    EXPECT_TRUE(CardSizeFit::matchCardSize(vm, "card"));
    EXPECT_EQ(vm.sectionPartitions().totalImageGB, 32);
    EXPECT_FALSE(CardSizeFit::imageTooLargeForCard(vm));
    EXPECT_FALSE(CardSizeFit::matchCardSize(vm, "card")) << "the same size changes nothing";

    vm.setIsRunning(true);
    // The edit goes through during a run, but matching is refused, so the size stays 64: less 200
    // MB that is 63,800,000,000 bytes, more than the card holds.
    vm.editConfiguration([](auto& c) { c.partitions.totalImageGB = 64; });
    EXPECT_FALSE(CardSizeFit::matchCardSize(vm, "card")) << "nothing is resized while a card is written";
    EXPECT_TRUE(CardSizeFit::imageTooLargeForCard(vm));
    vm.setIsRunning(false);
}
