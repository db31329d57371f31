#pragma once

#include <string>

#include "glintra/content/PreviewContent.hpp"

namespace Glintra {

// One self-contained HTML page of the preview, for file managers that show HTML: every text is
// escaped (names inside archives and images, and file text, come from strangers), a picture is
// embedded as a PNG data address, and a content security policy keeps the page from loading or
// running anything.
std::string htmlPage(const QLContent& content);

// Text made safe for HTML element content and attribute values.
std::string escapeHtml(const std::string& text);

} // namespace Glintra
