#include "fonts/FixedPitchFont.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <QString>
#include <QStringList>

namespace OrvaneFonts {

namespace {

// The family installed with fonts-dejavu-core, which scripts/install-deps installs.
const char* const namedFallback = "DejaVu Sans Mono";

QFont withFamily(QFont font, const QString& family) {
    font.setFamilies({family});
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

// The family `font` resolves to on this machine, when Qt takes it for a fixed-pitch one.
QString fixedPitchFamily(const QFont& font) {
    const QFontInfo resolved(font);
    return resolved.fixedPitch() ? resolved.family() : QString();
}

QString fixedPitchFamilyFor(const QFont& preferred) {
    if (QString family = fixedPitchFamily(preferred); !family.isEmpty())
        return family;

    // fontconfig's own answer for monospaced text, where the desktop named a family of its own.
    if (QString family = fixedPitchFamily(withFamily(preferred, QStringLiteral("monospace")));
        !family.isEmpty())
        return family;

    const QString fallback = QString::fromLatin1(namedFallback);
    if (fixedPitchFamily(withFamily(preferred, fallback)) == fallback)
        return fallback;

    for (const QString& family : QFontDatabase::families(QFontDatabase::Latin)) {
        if (QFontDatabase::isFixedPitch(family) && QFontDatabase::isSmoothlyScalable(family) &&
            !QFontDatabase::isPrivateFamily(family))
            return family;
    }
    // No fixed-pitch font at all: the desktop's choice is the best there is.
    return QFontInfo(preferred).family();
}

} // namespace

QFont fixedPitchFontPreferring(const QFont& preferred) {
    return withFamily(preferred, fixedPitchFamilyFor(preferred));
}

QFont fixedPitchFont() {
    const QFont desktop = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Found once per process: walking the font database costs more than drawing a window, and the
    // desktop's fixed font seldom changes under a running program.
    static const QString family = fixedPitchFamilyFor(desktop);
    return withFamily(desktop, family);
}

QFont fixedPitchFont(const QFont& like) {
    return withFamily(like, fixedPitchFont().families().value(0));
}

} // namespace OrvaneFonts
