#pragma once

#include <QFont>

namespace OrvaneFonts {

// A font whose characters all have one width, for text that lines up in columns (hex dumps, logs,
// checksums, Amiga paths). The desktop's fixed font when Qt confirms that it is one; else the
// family fontconfig gives a typewriter-hinted request; else "DejaVu Sans Mono"
// (fonts-dejavu-core, which scripts/install-deps installs); else any fixed-pitch family
// installed. Some desktops name a font as their monospace choice that is not one to Qt (Noto Sans
// Mono carries a few double-width signs), and columns drawn in it would not line up.
// Needs a QGuiApplication.
QFont fixedPitchFont();

// The same family at `like`'s size, weight and style.
QFont fixedPitchFont(const QFont& like);

// The first of the steps above that gives a fixed-pitch family when the desktop's fixed font is
// `preferred`; fixedPitchFont() is this for the desktop's own.
QFont fixedPitchFontPreferring(const QFont& preferred);

} // namespace OrvaneFonts
