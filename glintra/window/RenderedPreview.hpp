#pragma once

#include "diskkit/formats/PreviewBitmap.hpp"
#include "glintra/content/PreviewContent.hpp"

namespace Glintra {

// The preview window's view of a content drawn into a picture of 660 × 440 pixels, as the
// window shows it; needs a QApplication (the offscreen platform serves).
DiskKit::PreviewBitmap renderPreview(const QLContent& content);

} // namespace Glintra
