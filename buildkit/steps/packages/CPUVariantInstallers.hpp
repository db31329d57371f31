#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace BuildKit {

class FullBuildContext;

// Archives that ship several builds of one program, of which only the one that suits the target
// may land in the image.

// mpega.library: the FPU build for a 68040, 68060, 68080 or an A4000T, the 68020 build for other
// systems with a 68020 or better, nothing for a 68000 (`cpu`: the package step's CPU text).
// Throws when the scratch folder cannot be made or the library cannot be written.
void installMPEGALibraryVariant(FullBuildContext& context, const std::filesystem::path& archive,
                                const std::string& cpu);
// A ScummVM archive: cleaned, its configuration pointed at the extras, given its icons and copied
// to Programs/ScummVM, unless it has no theme folder (ScummVM would not start; nothing is copied).
// Throws when the scratch folder cannot be made or the program or its drawer icon cannot be written.
void installScummVMVariant(FullBuildContext& context, const std::filesystem::path& archive);

// A scummvm.ini with "extrapath=SYS:Programs/ScummVM/extras" below every "[scummvm]" line; nothing
// when it already names an extra path anywhere.
std::optional<std::string> scummvmIniWithExtraPath(const std::string& text);

} // namespace BuildKit
