#pragma once

namespace Orvane {

// Registers the build screen's sections with the section registry (SectionRegistry.hpp); the main
// window calls it before it places its groups. Running it again changes nothing.
void registerBuildScreenSections();

} // namespace Orvane
