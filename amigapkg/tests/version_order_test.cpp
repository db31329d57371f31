/*
 * Pins down the version order from several sides: fixed pairs with known answers, the segments a
 * text splits into, the unknown-version rules that isNewer applies, generated texts, and very long
 * ones. The table fixes single answers, while the generated texts check that these answers fit
 * together as one order, whichever side comes first and however far apart two texts sort. The
 * tests share no state, so they can run alone or in any sequence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "amigapkg/versions/PackageVersionOrder.hpp"

using namespace AmigaPkg;
namespace V = PackageVersionOrder;
using R = ComparisonResult;

// The segment lists explain the rows. "1.05" and "1.5" both give 1, 5, while "1.0" runs out of
// segments before "1.0.0" and so orders first. In "1.0b" against "1.0.1" the third segments are a
// text and a number, and a text orders before a number.
TEST(PackageVersionOrder, CompareTable) {
    struct Case {
        std::string a;
        std::string b;
        R result;
    };
    const std::vector<Case> cases = {
        {"1.10", "1.9", R::descending},
        {"1.05", "1.5", R::same},
        {"1.2", "1..2", R::same},
        {"1.2", "1-2", R::same},
        {"1.2", "1_2", R::same},
        {"1.2", " 1.2 ", R::same},
        {"1.0", "1.0.0", R::ascending},
        {"2.0", "2.0beta", R::ascending},
        {"2.0", "2.0a", R::ascending},
        {"1.0b", "1.0.1", R::ascending},
        {"1.2a", "1.2b", R::ascending},
        {"1.2B", "1.2b", R::same},
        {"rev1.2", "1.0", R::ascending},
        {"beta", "1", R::ascending},
        {"", "", R::same},
        {"", "0", R::ascending},
        {"", "a", R::ascending},
        {"-", "", R::same},
        {"99999999999999999999", "0", R::same},
        {"9223372036854775807", "9223372036854775806", R::descending},
        {"9223372036854775808", "1", R::ascending}, // beyond int64: counts as 0
        {"007", "7", R::same},
        {"1.\u00BD", "1.0", R::same},    // a vulgar fraction is numeric without a value
        {"2\u00B2", "20", R::ascending}, // "2²" is one numeric run without a value, so 0
        {"1.\u0663", "1.0", R::same},    // Arabic-Indic three: numeric, not ASCII
        {"1.0RC2", "1.0rc2", R::same},
        {"1.\u00C9", "1.e\u0301", R::same}, // canonically equivalent letters
        {"1.\u00E9", "1.f", R::descending}, // ordered by code point: é after f
        {"1.Ä", "1.ä", R::same},
        {"1.0~rc1", "1.0 rc1", R::same},
        {"43.12", "43.9", R::descending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(V::compare(c.a, c.b), c.result);
        // Swapping the sides must negate the answer, which works on the enum because its values
        // are -1, 0 and 1.
        EXPECT_EQ(static_cast<int>(V::compare(c.b, c.a)), -static_cast<int>(c.result));
    }
}

TEST(PackageVersionOrder, SegmentsSplitAtCharacterClasses) {
    using S = V::Segment;
    // Punctuation ends a run without leaving a segment, and a change between digits and letters
    // ends one too, so "10b" gives two segments.
    EXPECT_EQ(V::segments("1.10b-RC2"), (std::vector<S>{{1}, {10}, {"b"}, {"rc"}, {2}}));
    EXPECT_EQ(V::segments("..v2__"), (std::vector<S>{{"v"}, {2}}));
    EXPECT_TRUE(V::segments("-").empty());
    // A combining mark stays in its letter's grapheme, and the text is lower case in NFC.
    EXPECT_EQ(V::segments("E\u0301t\u00E9"), (std::vector<S>{{"\u00E9t\u00E9"}}));
    // Ill-formed UTF-8 from a volume is read, not refused.
    EXPECT_EQ(V::segments("1\xFF"
                          "2"),
              (std::vector<S>{{1}, {2}}));
}

TEST(PackageVersionOrder, UnknownAndNewer) {
    // The no-break and ideographic spaces in the last text are space separators, so they are
    // trimmed like plain ones.
    for (const char* unknown : {"", "   ", "\t", " \t ", "-", " - ", "\t-\t", "\u00A0-\u3000"}) {
        SCOPED_TRACE(unknown);
        EXPECT_TRUE(V::isUnknown(unknown));
    }
    // "--" has no segments, just like "-", yet it counts as a known version: being unknown depends
    // on the trimmed text, not on the segment list.
    for (const char* known : {"?", "0", "--", "\n", "-\n", "a"}) {
        SCOPED_TRACE(known);
        EXPECT_FALSE(V::isUnknown(known));
    }
    // "2" has a segment and "-" has none, so compare alone would answer descending here; the
    // unknown check has to come before it.
    EXPECT_FALSE(V::isNewer("2", "-"));
    EXPECT_FALSE(V::isNewer("-", "1"));
    EXPECT_FALSE(V::isNewer("1.0", "1.0"));
    EXPECT_FALSE(V::isNewer("1.0", "1.1"));
    EXPECT_TRUE(V::isNewer("1.1", "1.0"));
    EXPECT_FALSE(V::isNewer("1", " "));

    PackageIndex::Entry e;
    e.version = "1.1b";
    EXPECT_EQ(V::comparableVersion(e), "1.1b");
    e.sortVersion = "2";
    EXPECT_EQ(V::comparableVersion(e), "2");
    // An empty sortVersion is still present and wins over the version; only an absent one falls
    // back.
    e.sortVersion = "";
    EXPECT_EQ(V::comparableVersion(e), "");
}

TEST(PackageVersionOrder, GeneratedVersionsFormATotalOrder) {
    // The fixed seed yields the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(2026);
    const std::vector<std::string> pieces = {"0",       "1",      "2",      "10",     "007", "a", "B",
                                             "rc",      "beta",   ".",      "-",      "_",   " ", "\u00E9",
                                             "e\u0301", "\u00BD", "\u0663", "\u65E5", "Ä",   "~"};
    std::vector<std::string> versions = {"", "-", " ", "99999999999999999999"};
    for (int i = 0; i < 200; ++i) {
        std::string v;
        // Joins zero to six pieces. Zero adds another empty version, and duplicates do no harm,
        // since equal texts must compare as same.
        for (int n = static_cast<int>(rng() % 7); n > 0; --n)
            v += pieces[rng() % pieces.size()];
        versions.push_back(v);
    }
    for (const auto& a : versions)
        for (const auto& b : versions) {
            // Each text also meets itself here; an answer equal to its own negation can only be
            // same.
            const R ab = V::compare(a, b);
            ASSERT_EQ(static_cast<int>(ab), -static_cast<int>(V::compare(b, a))) << a << " | " << b;
            if (V::isUnknown(a) || V::isUnknown(b))
                ASSERT_FALSE(V::isNewer(a, b)) << a << " | " << b;
            else
                ASSERT_EQ(V::isNewer(a, b), ab == R::descending) << a << " | " << b;
        }
    // Transitive: after sorting, no later version orders before an earlier one.
    std::stable_sort(versions.begin(), versions.end(), [](const std::string& a, const std::string& b) {
        return V::compare(a, b) == R::ascending;
    });
    // Checks all pairs and not just neighbours: neighbours may be in order while texts further
    // apart contradict each other.
    for (size_t i = 0; i < versions.size(); ++i)
        for (size_t j = i + 1; j < versions.size(); ++j)
            ASSERT_NE(V::compare(versions[i], versions[j]), R::descending)
                << versions[i] << " | " << versions[j];
}

TEST(PackageVersionOrder, LongVersionsCompareBySegments) {
    std::string longA;
    // Both texts share 4,000 segments and differ only in the last, 1 against 2, so the answer
    // depends on walking the whole list.
    for (int i = 0; i < 2000; ++i)
        longA += "1.a.";
    std::string longB = longA + "2";
    longA += "1";
    ASSERT_GE(longA.size(), 8000u);
    EXPECT_EQ(V::compare(longA, longB), R::ascending);
    EXPECT_EQ(V::compare(std::string(10000, '9'), "0"), R::same);
    EXPECT_EQ(V::segments(std::string(10000, '.') + "x").size(), 1u);
}
