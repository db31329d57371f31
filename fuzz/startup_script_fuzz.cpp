// The text edits a build makes to the startup scripts and preference texts it finds on a system
// volume: the fixes of known lines (StartupScriptFixes) on the text, and each TextTransform on a
// file holding it. Only ToolingError may come out of a transform.

#include <string>

#include "buildkit/inspect/StartupScriptFixes.hpp"
#include "diskkit/formats/TextTransform.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)BuildKit::StartupScriptFixes::fixApolloBoardCheck(text);
    (void)BuildKit::StartupScriptFixes::fixEmu68InfoDetect(text);
    const auto path = OrvaneFuzz::scratchFile("Startup-Sequence", data, size).string();
    OrvaneFuzz::expectKitErrorsOnly([&] {
        TextTransform::stripBOM(path);
        TextTransform::normalizeEndings(path);
        TextTransform::replaceLinePrefix(path, "C:SetPatch", "C:SetPatch QUIET");
        TextTransform::insertBeforeLine(path, "EndCLI", "C:Assign >NIL: ENV: RAM:");
        TextTransform::regexReplace(path, "^(LoadWB)(.*)$", "$1 DELAY$2", true);
    });
    return 0;
}
