/*
 * Works out the Workbench mode and depth, patches them into a ScreenMode preferences template and
 * stores the results on the boot partition. run starts from the build's settings: a Vampire SAGA
 * takes its mode from a table, other targets have theirs corrected from the installed Picasso96
 * settings, and bigMigPixelFormat then adjusts either result. Mode and depth travel as hexadecimal
 * text until patchScreenModePrefs checks and encodes them. Nothing is written to the image before
 * that check passes, and the chipset marker follows the preferences it describes.
 */
#include "buildkit/steps/graphics/ScreenModePrefsStep.hpp"

#include <cstdio>
#include <map>

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/HexDigit.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/ScreenModes.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/graphics/RTGStartupScripts.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// The full 32-bit identifier and the depth in bits per pixel.
struct SagaMode {
    uint32_t modeID;
    int64_t depth;
};

// The runtime mode identifiers a Vampire SAGA reports, measured on the hardware, by size.
const std::map<std::string, SagaMode>& sagaModes() {
    // Keys are decimal width, "x", height, just as run builds them. A size without an entry gets
    // no preferences at all.
    static const std::map<std::string, SagaMode> modes = {{"1280x720", {0x54101300, 24}}};
    return modes;
}

// Leading zeros are kept, as in "00029000", because patchScreenModePrefs accepts only eight
// digits.
std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// No padding: 24 gives "18". A depth has to lie between 16 and 255 to come out as the two digits
// patchScreenModePrefs asks for.
std::string hexPlain(int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

std::optional<uint32_t> modeIDValue(const std::string& text) {
    if (const auto value = parseHexNumber(text, 0xFFFFFFFFu))
        return static_cast<uint32_t>(*value);
    return std::nullopt;
}

// Big-endian, as Amiga files store numbers. The caller must make sure that four bytes are there.
uint32_t readBE32At(std::span<const uint8_t> bytes, uint64_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}

uint16_t readBE16At(std::span<const uint8_t> bytes, uint64_t at) {
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// The identifier the installed Picasso96 settings give the mode's resolution, with the mode's own
// depth half; the mode as it is when they have none or agree.
std::string picasso96Corrected(FullBuildContext& context, const std::string& modeHex) {
    const auto mode = modeIDValue(modeHex);
    const auto size = ScreenModeConfig::resolution(modeHex);
    // Without a known resolution there is nothing to look up in the settings.
    if (!mode || !size)
        return modeHex;
    const fs::path host = StepFiles::workingFile(context, "p96s-");
    std::optional<DiskKit::Bytes> settings;
    if (context.fs().extractFile(context.bootPart, "Devs/Picasso96Settings", host))
        settings = DiskKit::readHostFile(host);
    // Removed before the result is looked at, so no way out leaves the working file behind.
    removeItemIgnoringErrors(host);
    if (!settings)
        return modeHex;
    const auto found = ScreenModePrefsStep::picasso96ModeID(size->first, size->second, *settings);
    // Only the upper halves are compared; a difference in the depth half alone is no reason to
    // change the mode.
    if (!found || (*found & 0xFFFF0000u) == (*mode & 0xFFFF0000u))
        return modeHex;
    // For example, 0x50011000 in the settings and 0x50021303 in the build give 0x50011303.
    const uint32_t corrected = (*found & 0xFFFF0000u) | (*mode & 0xFFFFu);
    context.log(localized(
        "==> ScreenMode: remapped ModeID 0x%@ → 0x%@ for %lldx%lld (from installed Picasso96Settings)",
        {hex8(*mode), hex8(corrected), static_cast<long long>(size->first),
         static_cast<long long>(size->second)}));
    return hex8(corrected);
}

// A BigMig's ZZ9000 shows more than 16 bits only in its own pixel format.
std::string bigMigPixelFormat(FullBuildContext& context, const std::string& modeHex,
                              const std::string& depthHex) {
    const auto mode = modeIDValue(modeHex);
    const auto depth = parseHexNumber(depthHex, static_cast<uint64_t>(INT64_MAX));
    // Depths up to 16 bits keep their mode, as does a depth that cannot be read. "18" is 24 bits
    // and goes on.
    if (!context.settings.isBigMig() || !mode || !depth || *depth < 17)
        return modeHex;
    // The upper half stays, so the resolution is kept: 0x50011000 becomes 0x50011303.
    const uint32_t bigMig = (*mode & 0xFFFF0000u) | 0x1303u;
    if (bigMig == *mode)
        return modeHex;
    context.log(localized("==> ScreenMode: BigMig ZZ9000 pixel format — ModeID 0x%@ → 0x%@",
                          {hex8(*mode), hex8(bigMig)}));
    return hex8(bigMig);
}

// The first candidate that exists decides. If it cannot be read, the later ones are not tried.
std::optional<DiskKit::Bytes> readTemplate(const FullBuildContext& context) {
    const fs::path amigaFiles = context.assetsRoot / "AmigaFiles";
    for (const char* candidate : {"System/Prefs/Env-Archive/Sys/screenmode.prefs",
                                  "PrefsTemplates/ScreenMode.prefs", "System/Prefs/ScreenMode.prefs"}) {
        std::error_code ec;
        if (fs::exists(amigaFiles / candidate, ec))
            return DiskKit::readHostFile(amigaFiles / candidate);
    }
    return std::nullopt;
}

// Goes through a host working file that is removed on success and failure alike; a failed write is
// passed on and ends the step.
void storePrefs(FullBuildContext& context, const DiskKit::Bytes& bytes, const std::string& path) {
    const fs::path host = StepFiles::workingFile(context, "smp-");
    try {
        DiskKit::writeHostFileAtomically(host, bytes);
        StepFiles::writeBack(context, host, context.bootPart, path);
    } catch (...) {
        removeItemIgnoringErrors(host);
        throw;
    }
    removeItemIgnoringErrors(host);
}

} // namespace

ScreenModePrefsStep::ScreenModePrefsStep() : GatedBuildStep("screenmode-prefs", StepGates::screenModePrefs) {}

void ScreenModePrefsStep::plannedWrites(FullBuildContext&, BuildWrites& writes) const {
    writes.smallFiles(5);
}

void ScreenModePrefsStep::run(FullBuildContext& context) {
    const auto& settings = context.settings;
    std::string modeHex = settings.screenModeIDHex;
    std::string depthHex = settings.wbDepthHex;
    if (settings.targetPlatform == TargetPlatform::classic && settings.classicRTGCard == "VampireSAGA") {
        const auto size = ScreenModeConfig::resolution(modeHex);
        const auto saga =
            size ? sagaModes().find(std::to_string(size->first) + "x" + std::to_string(size->second))
                 : sagaModes().end();
        // An unknown resolution also ends up here, so beyond this point `size` is set. Returning
        // now leaves the image's preferences and chipset marker untouched.
        if (saga == sagaModes().end()) {
            context.log(
                localized("==> ScreenMode: Vampire SAGA — no hardware-measured runtime ModeID for this "
                          "resolution; Workbench boots native. Select the mode once in Prefs → ScreenMode "
                          "(the choice persists)."));
            return;
        }
        context.log(
            localized("==> ScreenMode: Vampire SAGA — using hardware-measured runtime ModeID 0x%@ depth %lld "
                      "for %lldx%lld",
                      {hex8(saga->second.modeID), static_cast<long long>(saga->second.depth),
                       static_cast<long long>(size->first), static_cast<long long>(size->second)}));
        modeHex = hex8(saga->second.modeID);
        depthHex = hexPlain(saga->second.depth);
    } else {
        // The measured SAGA mode is not put through this correction, since the table already holds
        // what the hardware reports.
        modeHex = picasso96Corrected(context, modeHex);
    }
    modeHex = bigMigPixelFormat(context, modeHex, depthHex);

    const auto prefsTemplate = readTemplate(context);
    if (!prefsTemplate) {
        context.log(localized("==> ScreenMode.prefs: template not found in Assets (skipping)"));
        return;
    }
    // A mode or depth with the wrong number of digits is turned down here, before the first write.
    const auto patched = patchScreenModePrefs(*prefsTemplate, modeHex, depthHex);
    if (!patched) {
        context.log(localized("==> ScreenMode.prefs: invalid ModeID/depth (skipping)"));
        return;
    }
    storePrefs(context, *patched, "Prefs/Env-Archive/Sys/screenmode.prefs.User");
    storePrefs(context, *patched, "Prefs/Env-Archive/Sys/screenmode.prefs");
    // The mode the template had, for going back to the chipset screen.
    storePrefs(context, *prefsTemplate, "Prefs/Env-Archive/Sys/screenmode.prefs.Native");
    storePrefs(context, *patched, "Prefs/screenmode.prefs");

    // The patch has succeeded, so the text has eight digits and the first four are the upper half:
    // "00029000" gives OCS, "50011303" gives RTG.
    const std::string lead = lowercasedText(modeHex.substr(0, 4));
    const std::string chipset = lead == "0001" || lead == "0002" ? "OCS" : "RTG";
    context.fs().writeText(chipset + "\n", context.bootPart, RTGStartupScripts::chipsetMarker);
    context.log(localized("==> Patched screenmode.prefs + .User (ModeID=0x%@, depth=0x%@, chipset=%@)",
                          {modeHex, depthHex, chipset}));
}

// Looks for RSHD byte by byte, then steps from record to record by their lengths. In a record the
// length is at byte 4, the identifier at 8, the width at 12 and the height at 14, so 16 bytes must
// be present.
std::optional<uint32_t> ScreenModePrefsStep::picasso96ModeID(int64_t width, int64_t height,
                                                             std::span<const uint8_t> settings) {
    const uint64_t size = settings.size();
    uint64_t at = 0;
    // The size is tested first because size - 16 would wrap round for a shorter file.
    while (size >= 16 && at <= size - 16) {
        if (settings[at] != 'R' || settings[at + 1] != 'S' || settings[at + 2] != 'H' ||
            settings[at + 3] != 'D') {
            ++at;
            continue;
        }
        if (readBE16At(settings, at + 12) == width && readBE16At(settings, at + 14) == height)
            return readBE32At(settings, at + 8);
        // A length read from the file: in 64 bits, a record that claims to run past the end ends the scan.
        const uint64_t length = readBE32At(settings, at + 4);
        // The length does not count the eight bytes of ID and length: 40 moves on by 48. A length
        // of 8 or less still moves on by 16, past the fields just read, so the scan cannot stall.
        at += length <= 8 ? 16 : 8 + length;
    }
    return std::nullopt;
}

std::optional<DiskKit::Bytes>
ScreenModePrefsStep::patchScreenModePrefs(std::span<const uint8_t> prefsTemplate,
                                          const std::string& modeIDHex, const std::string& depthHex) {
    // 60 bytes are the least that hold the depth at byte 59, the last one written.
    if (prefsTemplate.size() < 60 || modeIDHex.size() != 8 || depthHex.size() != 2)
        return std::nullopt;
    const auto mode = modeIDValue(modeIDHex);
    // Two characters can still be no number, so the digits are checked by parsing: "18" gives 24.
    const auto depth = parseHexNumber(depthHex, 0xFF);
    if (!mode || !depth)
        return std::nullopt;
    // Works on a copy, because run also stores the unchanged template as the .Native file.
    DiskKit::Bytes patched(prefsTemplate.begin(), prefsTemplate.end());
    DiskKit::writeBE32(patched, *mode, 50);
    patched[59] = static_cast<uint8_t>(*depth);
    return patched;
}

FullBuildStepPtr FullBuildSteps::makeScreenModePrefsStep() {
    return std::make_unique<ScreenModePrefsStep>();
}

} // namespace BuildKit
