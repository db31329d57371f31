/*
 * Fetches sntp, writes the script that runs it and hooks that script into User-Startup. Nothing
 * goes to the image before the archive is unpacked and the program found, so a failed download
 * leaves the image as it was. An unusable server name or an unknown time zone does not stop the
 * step: both have a fallback and give a warning. The start block goes in last, when the files it
 * needs are in place.
 */
#include "buildkit/steps/drivers/ClockSyncStep.hpp"

#include <chrono>
#include <memory>

#include <unicode/timezone.h>

#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/NTPServers.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// The time zone of this computer, by its identifier; nothing when the system names none that
// the time-zone data knows.
std::optional<std::string> hostZoneID() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    if (!zone)
        return std::nullopt;
    icu::UnicodeString id;
    zone->getID(id);
    // A name the system gives that the time-zone data does not hold comes back as a zone of
    // that name with the current offset only: no switches to build a table from.
    icu::UnicodeString canonical;
    UBool isSystemID = false;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(id, canonical, isSystemID, status);
    if (U_FAILURE(status) || !isSystemID || canonical == icu::UnicodeString::fromUTF8("Etc/Unknown"))
        return std::nullopt;
    // The identifier is returned as the system gave it; the canonical form served for the check
    // alone.
    std::string text;
    id.toUTF8String(text);
    return text;
}

} // namespace

// run searches for the first line to see whether the block is already there, so changing that line
// would add a second block to a script that has the old one. Run starts the script in the
// background, which is needed because it loops forever and would otherwise hold up the boot.
const char* const ClockSyncStep::startBlock =
    ";BEGIN NTPSync\n"
    "; Sets the clock from the network at boot and every hour after.\n"
    "; S:NTPSync.rexx waits for the network itself. Delete these lines to stop it.\n"
    "If Exists S:NTPSync.rexx\n"
    "  Run >NIL: SYS:Rexxc/RX S:NTPSync.rexx\n"
    "EndIf\n"
    ";END NTPSync\n";

namespace {

// As the settings name the choice.
std::string clockItem() {
    return localized("the clock set from the internet");
}

} // namespace

ClockSyncStep::ClockSyncStep() : GatedBuildStep("clock-sync", StepGates::clockSync) {}

std::string ClockSyncStep::chooseServer(const std::string& setting, std::string& warning) {
    const auto first = setting.find_first_not_of(" \t");
    // Once a first character is found there is also a last one, so the length is sound: for " ntp
    // " they are 1 and 3, which gives 3 characters.
    const std::string trimmed =
        first == std::string::npos ? "" : setting.substr(first, setting.find_last_not_of(" \t") - first + 1);
    // run takes a text here for a warning, so one left from an earlier call must go.
    warning.clear();
    if (NTPServers::isValid(trimmed))
        return trimmed;
    // A blank setting counts as no choice and takes the default without a warning.
    if (!trimmed.empty())
        warning = localized("\"%@\" is not a server name; using %@", {trimmed, NTPServers::defaultHost});
    return NTPServers::defaultHost;
}

void ClockSyncStep::plannedWrites(FullBuildContext&, BuildWrites& writes) const {
    plannedCachedArchive("sntp.lha", writes, filesNamed({"sntp"}));
    // User-Startup is counted even though run leaves it alone when the block is already in it.
    writes.smallFiles(2);
}

void ClockSyncStep::run(FullBuildContext& context) {
    const auto archive = obtainOptionalAminetArchive("sntp", "sntp.lha", "/comm/net/sntp.lha", context);
    if (!archive) {
        context.warnLeftOut(clockItem(),
                            EngineDownloadCache::unavailableReason(context.settings.downloadPolicy),
                            localized("sntp not available, the clock will not be set from the network"));
        return;
    }
    const ExtractionFolder folder(context, "sntp-extract-" + Uuid::random().text());
    // The folder is searched only after a successful unpacking; both failures end in the same
    // warning below.
    const auto sntp =
        folder.unpackLha(*archive, clockItem()) ? findFile(folder.path(), "sntp") : std::optional<fs::path>();
    if (!sntp) {
        context.warnLeftOut(clockItem(), localized("the sntp archive could not be unpacked or holds no sntp"),
                            localized("sntp archive unreadable, the clock will not be set from the network"));
        return;
    }
    StepFiles::writeBack(context, *sntp, context.bootPart, "C/sntp");

    std::string warning;
    const std::string server = chooseServer(context.settings.ntpServer, warning);
    if (!warning.empty())
        context.warnInfo(warning);
    auto zone = hostZoneID();
    if (!zone)
        context.warnInfo(localized("this computer's time zone is unknown; the Amiga keeps UTC all year"));
    // Seconds since 1970 in UTC, the unit switchTable expects. The table therefore starts at the
    // time of the build.
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Written before User-Startup is touched, so the script can still be started by hand when the
    // block cannot be added.
    context.fs().writeScript(makeScript(zone.value_or("UTC"), now, server), context.bootPart,
                             "S/NTPSync.rexx");

    const std::string script =
        StepFiles::storedPath(context, context.bootPart, "S/User-Startup").value_or("S/User-Startup");
    const auto current =
        StepFiles::readImageText(context, context.bootPart, script, "clocksync-user-startup-");
    // An unreadable script is left alone, as writing it anew would lose its contents. In any other
    // state the block is added to the text there is, which may be empty.
    if (current.state == StepFiles::ImageText::State::unreadable) {
        context.warnLeftOut(
            clockItem(), localized("%@ could not be read, so nothing sets the clock at boot", {script}),
            localized("%@ cannot be read; the clock is not set at boot (run S:NTPSync.rexx by hand)",
                      {script}));
    } else if (current.text.find(";BEGIN NTPSync") == std::string::npos) {
        std::string text = current.text;
        // Without this the first line of the block would join a last command that has no line end.
        if (!text.empty() && !text.ends_with("\n"))
            text += "\n";
        context.fs().writeScript(text + startBlock, context.bootPart, script);
    }
    context.log(localized("==> Clock: set from %@ at boot and every hour (time zone %@)",
                          {server, zone.value_or("UTC")}));
}

FullBuildStepPtr FullBuildSteps::makeClockSyncStep() {
    return std::make_unique<ClockSyncStep>();
}

} // namespace BuildKit
