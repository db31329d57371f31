#pragma once

namespace Glintra {

// The preview's own words, shared by the window and the HTML page.
inline constexpr const char* unsupportedTitle = "No preview available";
inline constexpr const char* unsupportedDetail = "Orvane doesn\u2019t recognize this file type yet.";
inline constexpr const char* cannotRenderImageTitle = "Couldn\u2019t render image";

} // namespace Glintra
