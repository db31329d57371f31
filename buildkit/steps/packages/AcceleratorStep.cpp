/*
 * Fits the boot partition to the chosen accelerator along one of three routes. The run tests for
 * 68080 first, then for the ACA names, and both of those return early, so the remaining values
 * reach the MMU block at the end. The size plan and the check for missing inputs use the same card
 * and ROM helpers as the run, which keeps the three in agreement. A ROM, tool or script that is
 * not found is reported through the context and ends the route without failing the build.
 */
#include "buildkit/steps/packages/AcceleratorStep.hpp"

#include <algorithm>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/StartupBlock.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/HostScript.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/volume/HostCopySupport.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// The match is exact, case included: "ACA1233n" is a card here, while "ACA1233" or "aca1233n" is
// not and would take the MMU route. A new card name has to be added here only, since run,
// plannedWrites and missingInputs all ask this function.
bool isACACard(const std::string& accelerator) {
    return accelerator == "ACA1221" || accelerator == "ACA1232" || accelerator == "ACA1233n" ||
           accelerator == "ACA1234";
}

std::string acceleratorOf(const FullBuildContext& context) {
    return context.settings.classicAccelerator.value_or("");
}

// The chosen ROM as a file the step can copy: a regular file (a folder or a pipe would hang or fail
// the copy), or nothing when none was chosen ("-").
std::optional<fs::path> kickstartROM(const FullBuildContext& context) {
    const std::string& path = context.settings.kickstartPath;
    std::error_code ec;
    // The error_code overload turns a path that cannot be examined into "not a regular file"
    // instead of an exception, so an unreadable ROM is handled like a missing one.
    if (path == "-" || path.empty() || !fs::is_regular_file(path, ec))
        return std::nullopt;
    return fs::path(path);
}

// Works in the order ROM, download, unpack, copy, patch. The ROM is looked up first because the
// startup block is useless without it, so nothing is downloaded in that case. A later failure that
// only warns keeps what was already written: if the Startup-Sequence cannot be read, the tool and
// the ROM stay on the image but nothing starts them.
void installACATool(FullBuildContext& context, const std::string& accelerator) {
    const auto rom = kickstartROM(context);
    if (!rom) {
        context.warnLeftOut(localized("MapROM (ACATool)"),
                            localized("the Kickstart ROM %@ was not found", {context.settings.kickstartPath}),
                            localized("ACATool: Kickstart ROM not found (%@) — MapROM not activated",
                                      {context.settings.kickstartPath}));
        return;
    }
    context.log(localized("==> Classic: Installing ACATool for iComp %@ MapROM activation", {accelerator}));
    const fs::path archive = obtainEndpointDownload("acatool", AcceleratorStep::acatoolArchive, context);
    logDownloadDigest(context, AcceleratorStep::acatoolArchive, archive);

    const fs::path extract = context.stageDir / "acatool-extract";
    // A folder left by an earlier run would mix its files with the new ones, and the search for
    // the tool could then find an old copy.
    removeItemIgnoringErrors(extract);
    fs::create_directories(extract);
    // The destructor removes the unpacked files on every way out, the early returns and exceptions
    // included. It is declared before the search because the tool's path points into this folder
    // and must stay valid until the copy is written.
    struct Cleanup {
        fs::path folder;
        ~Cleanup() { removeItemIgnoringErrors(folder); }
    } cleanup{extract};
    try {
        EngineUnpack::warnNotUnpacked(context, localized("MapROM (ACATool)"),
                                      EngineUnpack::lha(archive, extract));
    } catch (const std::exception&) {
        context.warnLeftOut(localized("MapROM (ACATool)"),
                            localized("the ACATool archive could not be unpacked"),
                            localized("Failed to extract ACATool LHA"));
        return;
    }
    const auto tool = findFile(extract, "acatool");
    if (!tool) {
        context.warnLeftOut(localized("MapROM (ACATool)"), localized("the ACATool archive holds no ACATool"),
                            localized("ACATool binary not found in archive"));
        return;
    }
    StepFiles::writeBack(context, *tool, context.bootPart, "C/acatool");
    context.log(localized("==> ACATool: installed to C:acatool"));
    // The ROM keeps its host file name on the image. The same name goes into the startup block
    // below, so the copy and the ROMFILE argument must both come from romName.
    const std::string romName = rom->filename().string();
    StepFiles::writeBack(context, *rom, context.bootPart, "Devs/Kickstarts/" + romName);
    context.log(localized("==> ACATool: Kickstart ROM copied to Devs/Kickstarts/%@", {romName}));

    const auto startup = StepFiles::readImageText(context, context.bootPart, "S/Startup-Sequence", "pull-");
    if (startup.state != StepFiles::ImageText::State::text) {
        context.warnLeftOut(localized("MapROM (ACATool)"), localized("S:Startup-Sequence could not be read"),
                            localized("ACATool: no Startup-Sequence to patch"));
        return;
    }
    const std::string patched = AcceleratorStep::mapROMStartupSequence(startup.text, accelerator, romName);
    context.fs().writeScript(patched, context.bootPart, "S/Startup-Sequence");
    // Whether the block went in is read from the patched text, by looking for the command that
    // only the block is expected to bring. Changing that command in mapROMStartupSequence means
    // changing this search as well, or a successful patch would be reported as left out.
    if (patched.find("C:acatool MAPROM") == std::string::npos)
        context.warnLeftOut(
            localized("MapROM (ACATool)"), localized("S:Startup-Sequence has no SetPatch line to follow"),
            localized("ACATool: S/Startup-Sequence has no SetPatch line to follow — MapROM not "
                      "activated"));
    else
        context.log(localized("==> ACATool: MapROM block added to S/Startup-Sequence after SetPatch"));
}

} // namespace

AcceleratorStep::AcceleratorStep() : GatedBuildStep("accelerator", StepGates::accelerator) {}

// The static string is built once, and the reference stays valid for the life of the program. Each
// tool is started only if it exists in C:, so the block does no harm on a system that has
// mmu.library but lacks one of the tools.
const std::string& AcceleratorStep::mmuBlockBody() {
    static const std::string body = "; MMU Library configuration — Orvane\n"
                                    "; Maps Kickstart ROM to 32-bit Fast RAM for accelerated execution.\n"
                                    "IF EXISTS C:MuFastRom\n"
                                    "  C:MuFastRom\n"
                                    "ENDIF\n"
                                    "IF EXISTS C:MuFastChip\n"
                                    "  C:MuFastChip\n"
                                    "ENDIF\n";
    return body;
}

// Works on text alone and touches no image. For the lines "A", "SetPatch QUIET", "B" the result is
// "A", "SetPatch QUIET", the block, "B". A line such as "C:SetPatch QUIET" does not begin with the
// word and is passed over, and the caller then reports the block as missing.
std::string AcceleratorStep::mapROMStartupSequence(const std::string& text, const std::string& accelerator,
                                                   const std::string& romName) {
    const std::string r = "DEVS:Kickstarts/" + romName;
    const std::string& a = accelerator;
    // The Version test is what ends the reboot cycle. On a ROM older than 47 it sets the warn
    // level and the block runs acatool, which resets the machine; once a mapped V47 ROM is active
    // the test passes and the whole block is skipped. The empty strings at both ends set the block
    // apart with blank lines.
    const std::vector<std::string> block = {
        "",
        "; iComp " + a + " MapROM activation — Orvane",
        "Version exec.library version 47 >NIL:",
        "If Warn",
        "  Echo \"\"",
        "  If NOT EXISTS \"" + r + "\"",
        "    Echo \" MapROM: " + r + " is missing - starting on the internal ROM.\"",
        "  Else",
        "    Echo \" Activating " + a + " MapROM with V47 Kickstart...\"",
        "    Echo \" The system reboots by itself (hold the left mouse button to skip).\"",
        "    Echo \"\"",
        "    ; NOMMULIB tells acatool to NOT auto-load mmu.library from LIBS:.",
        "    ; Our build installs mmu.library for the general 68030+ case, but",
        "    ; the mmu.library workaround path inside acatool collides with",
        "    ; ACA1234 MapROM + KS 3.1 ROM and grey-screens the machine on the",
        "    ; second boot after warm reset. See acatool 3.5 README.",
        "    C:acatool MAPROM ROMFILE=\"" + r + "\" FORCE NOERRORS NOMMULIB SKIPONLMB",
        "    ; acatool resets the machine on success, so reaching this line",
        "    ; means it did not. Say so, show the card's own state, and let",
        "    ; the stock LoadModule soft-kick below do the job instead.",
        "    Echo \" MapROM did not take effect. Starting with the usual\"",
        "    Echo \" Kickstart modules instead. The card reports:\"",
        "    C:acatool INFO",
        "  EndIf",
        "EndIf",
        "",
    };
    std::vector<std::string> out;
    bool inserted = false;
    for (const auto& line : splitScriptLines(withLFLineEnds(text))) {
        out.push_back(line);
        // The flag limits the insertion to the first matching line. A script with two SetPatch
        // lines, for example in an If and its Else, gets one block, after the first.
        if (!inserted && line.starts_with("SetPatch")) {
            out.insert(out.end(), block.begin(), block.end());
            inserted = true;
        }
    }
    std::string joined;
    // The line break goes before every line except the first, so joining adds none after the last
    // line.
    for (size_t i = 0; i < out.size(); ++i)
        joined += (i ? "\n" : "") + out[i];
    return joined;
}

void AcceleratorStep::run(FullBuildContext& context) {
    const std::string accelerator = acceleratorOf(context);
    auto& fsys = context.fs();
    context.log(localized("==> Classic: Accelerator = %@", {accelerator}));
    // This route only deletes, and it returns before the MMU part below, which would otherwise
    // start tools for the libraries just removed.
    if (accelerator == "68080") {
        removeMMULibsForApollo(context, "Classic " + accelerator);
        for (const char* library : {"Libs/68040.library", "Libs/68060.library"}) {
            if (!fsys.exists(context.bootPart, library))
                continue;
            // One the volume refuses to delete stays, and is told as staying.
            try {
                context.sessions.session(context.bootPart).deleteItem(library);
                context.log(
                    localized("==> Classic %@: removed %@ (SetPatch would load it and guru on the 68080)",
                              {accelerator, std::string(library)}));
            } catch (const DiskKit::AmigaDiskError& error) {
                // A write the image did not take leaves the image in doubt, not the library in place.
                if (DiskKit::stopsHostCopy(error))
                    throw;
                context.warnInfo(
                    localized("could not remove %@: %@", {std::string(library), std::string(error.what())}));
            }
        }
        return;
    }
    // This is a check and not a route: with or without the library, control goes on to the MMU
    // set-up, since the library check and the block do not depend on each other.
    if (accelerator == "68040" || accelerator == "68060") {
        const std::string library = accelerator + ".library";
        if (fsys.exists(context.bootPart, "Libs/" + library))
            context.log(localized("==> Classic: %@ found in SYS:Libs (from ADFs)", {library}));
        else
            context.warnLeftOut(
                library, localized("it is not on the image, and the %@ needs it", {accelerator}),
                localized("%@ NOT found in SYS:Libs — your %@ accelerator may not work correctly.",
                          {library, accelerator}));
    }
    if (isACACard(accelerator)) {
        installACATool(context, accelerator);
        return;
    }
    if (!fsys.exists(context.bootPart, "Libs/mmu.library")) {
        // Without MMULibs among the install disks there is nothing to set up; a disk that was
        // there and did not unpack is named on its own.
        context.warnInfo(localized("mmu.library NOT found in SYS:Libs — MMULibs.adf may be missing; "
                                   "skipping MMU overlay."));
        return;
    }
    context.log(localized("==> Classic: mmu.library found in SYS:Libs (from MMULibs ADF)"));
    // The stored path is used for both the read and the write, so the script that was read is the
    // one replaced. The fixed name serves only when no stored path is found.
    const std::string script =
        StepFiles::storedPath(context, context.bootPart, "S/User-Startup").value_or("S/User-Startup");
    const auto current = StepFiles::readImageText(context, context.bootPart, script, "pull-");
    // Any state other than text stops here, before the write, so a script whose content is not
    // known is never replaced by one that holds just the block.
    if (current.state != StepFiles::ImageText::State::text) {
        context.warnLeftOut(localized("the MMU set-up (MMULibs)"),
                            localized("%@ could not be read", {script}),
                            localized("cannot pull %@; skipping MMU overlay", {script}));
        return;
    }
    const auto result = insertStartupBlock(current.text, mmuBlockBody(), "MMULibs", context.scriptVersion,
                                           StartupBlockPlacement::atEnd());
    // A script that already holds the block is left unwritten, which makes a repeated run harmless
    // to User-Startup.
    if (result.outcome == StartupBlockOutcome::alreadyPresent) {
        context.log(localized("==> MMU overlay already in %@; skipping", {script}));
        return;
    }
    fsys.writeScript(result.text, context.bootPart, script);
    context.log(localized("==> Classic: Injected MMU overlay into User-Startup (MuFastRom + MuFastChip)"));
}

// ACATool from its archive with the Kickstart ROM it maps and the Startup-Sequence that runs it on
// ACA cards, or the MMU block of User-Startup.
void AcceleratorStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    const std::string accelerator = acceleratorOf(context);
    if (accelerator == "68080")
        return;
    if (isACACard(accelerator)) {
        if (const auto rom = kickstartROM(context)) {
            std::error_code ec;
            writes.image.addFile(int64_t(fs::file_size(*rom, ec)));
            writes.image.folders += 1;
        }
        plannedCachedArchive(acatoolArchive, writes,
                             [](const std::string& path) { return path.ends_with("acatool"); });
    }
    // Stands for the one script that is rewritten: Startup-Sequence on an ACA card, User-Startup
    // otherwise.
    writes.smallFiles(1);
}

std::vector<MissingInput> AcceleratorStep::missingInputs(const FullBuildContext& context) const {
    // Without a usable ROM installACATool returns before its download, so the archive is not asked
    // for and its absence does not count.
    if (!isACACard(acceleratorOf(context)) || !kickstartROM(context))
        return {};
    if (auto missing = missingEndpoint(context, "acatool", acatoolArchive))
        return {*missing};
    return {};
}

FullBuildStepPtr FullBuildSteps::makeAcceleratorStep() {
    return std::make_unique<AcceleratorStep>();
}

} // namespace BuildKit
