/*
 * Checks that the lenient big-endian field helpers read zero or write nothing when a field does
 * not fit in the buffer, and that each error factory builds its exact message text.
 */
#include <gtest/gtest.h>

#include "diskkit/formats/LenientFields.hpp"
#include "diskkit/formats/ToolingError.hpp"

using namespace DiskKit;

TEST(ToolingFields, NeverReachOutsideTheBuffer) {
    Bytes b{1, 2, 3, 4, 5};
    EXPECT_EQ(readBE32OrZero(b, 1), 0x02030405u);
    // Offset 2 would need bytes 2 to 5 of a five-byte buffer, so the three that exist are not
    // used.
    EXPECT_EQ(readBE32OrZero(b, 2), 0u);
    EXPECT_EQ(readBE32OrZero(b, -1), 0u);
    EXPECT_EQ(readBE16OrZero(b, 4), 0u);
    writeBE16IfInside(b, 4, 0xFFFF);
    writeBE32IfInside(b, 3, 0xFFFFFFFF);
    EXPECT_EQ(b, (Bytes{1, 2, 3, 4, 5}));
    // The value is wider than 16 bits; only its low half, 0xAABB, is stored.
    writeBE16IfInside(b, 0, 0x1AABB);
    EXPECT_EQ(b, (Bytes{0xAA, 0xBB, 3, 4, 5}));
    EXPECT_EQ(bytesBE32(0x12345678), (Bytes{0x12, 0x34, 0x56, 0x78}));
}

TEST(ToolingError, Descriptions) {
    EXPECT_STREQ(ToolingError::invalidFormat("x").what(), "x");
    EXPECT_STREQ(ToolingError::cannotRead("x").what(), "Cannot read: x");
    EXPECT_STREQ(ToolingError::cannotWrite("x").what(), "Cannot write: x");
    EXPECT_STREQ(ToolingError::invalidPattern("(").what(), "invalid pattern: (");
    EXPECT_STREQ(ToolingError::enumerationFailed("/d").what(), "Cannot enumerate: /d");
}
