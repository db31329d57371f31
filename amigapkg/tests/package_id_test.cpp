/*
 * Checks `isSafePackageID` against a table of accepted and refused ids. The refused rows cover
 * path separators, a leading dot, control characters, broken UTF-8 and lengths outside 1 to 255
 * bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "amigapkg/index/PackageID.hpp"

using AmigaPkg::isSafePackageID;

TEST(PackageID, SafeIdTable) {
    struct Case {
        // A `std::string`, not a C string, so that the row with a NUL inside keeps its three
        // bytes.
        std::string id;
        bool safe;
    };
    // Length counts bytes, not characters: 127 letters and one two-byte `é` make 129.
    const std::vector<Case> cases = {
        {"mui", true},
        {"AmiSSL-5", true},
        {"roadshow_demo.lha", true},
        {"user-größe", true},
        {"user-日本", true}, // what a slug in another script becomes is decided where slugs are made
        {"a.b..c", true},
        {"x", true},
        {std::string(255, 'a'), true},
        {std::string(127, 'a') + "\xC3\xA9", true}, // 129 bytes, still within 255
        {"", false},
        {std::string(256, 'a'), false},
        {".", false},
        {"..", false},
        {".hidden", false},
        {"a/b", false},
        {"../x", false},
        {"a\\b", false},
        {"Work:x", false},
        {"a|b", false},
        {std::string("a\0b", 3), false},
        {"a\nb", false},
        {"a\rb", false},
        {"a\tb", false},
        {"a\x7f", false},
        {"a\xC2\x85", false}, // C1 next-line
        {"a\xC3", false},     // cut sequence
        {"a\xC0\xAF", false}, // overlong "/"
        {"\xED\xA0\x80", false},
    };
    for (const auto& c : cases) {
        // `PrintToString` escapes control bytes, so the failing id can be read in the trace.
        SCOPED_TRACE(testing::PrintToString(c.id));
        EXPECT_EQ(isSafePackageID(c.id), c.safe);
    }
}
