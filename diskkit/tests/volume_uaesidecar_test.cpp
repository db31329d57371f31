#include <gtest/gtest.h>

#include <chrono>

#include "diskkit/formats/UaeMetafile.hpp"

using namespace DiskKit;

TEST(UaeSidecar, SerialisedLine) {
    EXPECT_EQ(UaeMetafile{}.serialized(), "----rwed 1970-01-01 00:00:00.00 ");
    using namespace std::chrono;
    // Hundredths are cut, not rounded; the comment is written as held.
    const auto when = sys_days(year(2023) / 12 / 31) + hours(23) + minutes(59) + milliseconds(59999);
    const UaeMetafile meta{0x142, when, "two  inner spaces"};
    EXPECT_EQ(meta.serialized(), "-s--rw-d 2023-12-31 23:59:59.99 two  inner spaces");
    const auto back = UaeMetafile::parse(meta.serialized());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->protection, 0x42u); // only bits 0-7 reach a sidecar
    EXPECT_EQ(back->comment, "two  inner spaces");
    EXPECT_EQ(back->date, sys_days(year(2023) / 12 / 31) + hours(23) + minutes(59) + milliseconds(59990));
}
