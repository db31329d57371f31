/*
 * Supplies the Picasso96 start-up block and reads the Startup-Sequence it goes into, together with
 * the path needed to write the script back.
 */
#include "buildkit/steps/graphics/RTGStartupScripts.hpp"

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/steps/StepFiles.hpp"

namespace BuildKit::RTGStartupScripts {

// The first Assign creates Picasso96: and the one with ADD appends the second drawer, so both are
// searched, libraries first. When only the programs exist, a plain Assign creates it from them.
// Every command sits behind an IF EXISTS, so the block does nothing on a system without these
// files.
const char* const picasso96Block = "IF EXISTS SYS:Libs/Picasso96\n"
                                   "  Assign Picasso96: SYS:Libs/Picasso96\n"
                                   "  IF EXISTS SYS:Programs/Picasso96\n"
                                   "    Assign ADD Picasso96: SYS:Programs/Picasso96\n"
                                   "  ENDIF\n"
                                   "ELSE\n"
                                   "  IF EXISTS SYS:Programs/Picasso96\n"
                                   "    Assign Picasso96: SYS:Programs/Picasso96\n"
                                   "  ENDIF\n"
                                   "ENDIF\n"
                                   "\n"
                                   "IF EXISTS C:LoadMonDrvs\n"
                                   "  C:LoadMonDrvs >NIL:\n"
                                   "ENDIF\n";

std::optional<StartupScript> readStartupSequence(FullBuildContext& context) {
    // Amiga names match in any case: the name as stored is the one written back.
    const auto path = StepFiles::storedPath(context, context.bootPart, "S/Startup-Sequence");
    if (!path)
        return std::nullopt;
    const auto script = StepFiles::readImageText(context, context.bootPart, *path, "pull-");
    // Contents not recognised as text count as no script, so a caller cannot write a damaged
    // version back.
    if (script.state != StepFiles::ImageText::State::text)
        return std::nullopt;
    return StartupScript{*path, script.text};
}

} // namespace BuildKit::RTGStartupScripts
