// Sidecar texts found by fuzzing the ".uaem" parser, kept as regressions.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "diskkit/formats/UaeMetafile.hpp"

using namespace DiskKit;

// A date the system clock cannot hold (it counts nanoseconds in 64 bits) overflowed while being
// converted; the sidecar's protection and comment still count, the date is dropped.
TEST(UaeFuzzed, DatesOutsideTheClockRangeAreDropped) {
    struct Case {
        const char* text;
        bool hasDate;
    };
    const Case cases[] = {
        {"----rwed 9999-12-31 23:59:59.99 far future", false},
        {"----rwed 2263-01-01 00:00:00.00 far future", false},
        {"----rwed 0001-01-01 00:00:00.00 far future", false},
        {"----rwed 1600-06-01 12:00:00.00 far future", false},
        {"----rwed 2024-06-01 12:00:00.50 far future", true},
    };
    for (const auto& c : cases) {
        const auto parsed = UaeMetafile::parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->date.has_value(), c.hasDate) << c.text;
        EXPECT_EQ(parsed->comment, "far future") << c.text;
        EXPECT_EQ(parsed->protection, *UaeMetafile::protectionFromMask("----rwed")) << c.text;
    }
    const auto kept = UaeMetafile::parse("----rwed 2024-06-01 12:00:00.50 x");
    using namespace std::chrono;
    EXPECT_EQ(kept->date, sys_days(2024y / June / 1) + hours(12) + milliseconds(500));
}
