/*
 * Checks that the font lookup gives a family whose characters line up, while size, weight and
 * slant come from the font passed in. Qt's own fixed-pitch verdict and measured widths are tested
 * separately, as the first alone would not prove the second. The families used as input are picked
 * from those installed, so results depend on the machine.
 */
#include "fonts/FixedPitchFont.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using namespace OrvaneFonts;

namespace {

// What a hex dump and a log line are made of, Latin-1 included: every one as wide as the others.
bool allCharactersAsWide(const QFont& font) {
    const QFontMetricsF metrics(font);
    const QString characters = QString::fromUtf8("0123456789ABCDEFabcdef iIlmMW.:|-_/()\u00a9\u00e9");
    // The digit 0 is the yardstick and the comparison is exact; a font that gives it no width
    // fails at the end.
    const qreal width = metrics.horizontalAdvance(QChar(u'0'));
    for (const QChar character : characters) {
        if (metrics.horizontalAdvance(character) != width)
            return false;
    }
    return width > 0;
}

// Only scalable families, since the tests ask for sizes of their own. Empty when none fits.
QString firstFamily(bool fixedPitch) {
    for (const QString& family : QFontDatabase::families(QFontDatabase::Latin)) {
        if (QFontDatabase::isFixedPitch(family) == fixedPitch && QFontDatabase::isSmoothlyScalable(family))
            return family;
    }
    return {};
}

} // namespace

TEST(FixedPitchFont, TheDesktopsFixedFontOrAnotherThatLinesUp) {
    const QFont font = fixedPitchFont();
    EXPECT_TRUE(QFontInfo(font).fixedPitch()) << QFontInfo(font).family().toStdString();
    EXPECT_TRUE(allCharactersAsWide(font)) << QFontInfo(font).family().toStdString();
    const QFont desktop = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    EXPECT_EQ(font.pointSizeF(), desktop.pointSizeF());
    // The desktop's family must survive only if it is fixed-pitch; otherwise any replacement that
    // lines up will do.
    if (QFontInfo(desktop).fixedPitch())
        EXPECT_EQ(QFontInfo(font).family(), QFontInfo(desktop).family());
}

TEST(FixedPitchFont, AProportionalChoiceIsReplaced) {
    const QString proportional = firstFamily(false);
    ASSERT_FALSE(proportional.isEmpty()) << "no proportional font installed (fonts-dejavu-core has one)";
    QFont preferred(proportional, 13);
    // Bold and 13 points must outlast the change of family.
    preferred.setBold(true);
    const QFont font = fixedPitchFontPreferring(preferred);
    EXPECT_NE(QFontInfo(font).family(), proportional);
    EXPECT_TRUE(QFontInfo(font).fixedPitch());
    EXPECT_TRUE(allCharactersAsWide(font));
    EXPECT_EQ(font.pointSize(), 13);
    EXPECT_TRUE(font.bold());
}

TEST(FixedPitchFont, AFixedPitchChoiceIsKept) {
    const QString fixed = firstFamily(true);
    ASSERT_FALSE(fixed.isEmpty()) << "no fixed-pitch font installed (fonts-dejavu-core has one)";
    // The preferred font is tried first, so no later fallback may replace it.
    EXPECT_EQ(QFontInfo(fixedPitchFontPreferring(QFont(fixed, 10))).family(), fixed);
}

TEST(FixedPitchFont, TakesTheSizeAndWeightItIsGiven) {
    QFont like(firstFamily(false), 7);
    like.setWeight(QFont::Medium);
    like.setItalic(true);
    const QFont font = fixedPitchFont(like);
    // Only the family comes from fixedPitchFont(); the rest is taken from the proportional font.
    EXPECT_EQ(QFontInfo(font).family(), QFontInfo(fixedPitchFont()).family());
    EXPECT_EQ(font.pointSize(), 7);
    EXPECT_EQ(font.weight(), QFont::Medium);
    EXPECT_TRUE(font.italic());
}
