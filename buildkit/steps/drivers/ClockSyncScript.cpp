/*
 * Turns a time zone into an ARexx script that keeps TZONE right without time-zone data on the
 * Amiga. switchTable asks ICU for the coming transitions and stores them as local day, minute,
 * minutes back and zone text; makeScript writes these as numbered variables, and the script's own
 * loop picks the last switch that has passed. The switches must stay in time order, because that
 * loop stops at the first one not yet reached.
 */
#include <cmath>
#include <memory>

#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>

#include "buildkit/steps/drivers/ClockSyncStep.hpp"

namespace BuildKit {

namespace {

// ARexx's date('B') of 1 January 1970.
constexpr int64_t unixEpochDay = 719162;

// ICU answers an identifier it does not know with its "unknown" zone rather than null, so both are
// checked before UTC takes its place.
std::unique_ptr<icu::TimeZone> zoneOrUTC(const std::string& zoneID) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneID)));
    if (!zone || *zone == icu::TimeZone::getUnknown())
        zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8("UTC")));
    return zone;
}

// Seconds east of Greenwich at a moment (milliseconds since 1970).
int64_t offsetAt(const icu::TimeZone& zone, UDate when) {
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false says that the moment is UTC, not local time. Both parts come back in milliseconds:
    // a Berlin summer gives 3600000 and 3600000, which makes 7200 seconds.
    zone.getOffset(when, false, raw, dst, status);
    if (U_FAILURE(status))
        return 0;
    return (static_cast<int64_t>(raw) + dst) / 1000;
}

// The identifier in a comment of the script: "*/" would end the comment early.
std::string commentSafe(std::string text) {
    for (size_t at = text.find("*/"); at != std::string::npos; at = text.find("*/", at))
        text.replace(at, 2, "* /");
    return text;
}

} // namespace

std::string ClockSyncStep::zoneName(int64_t secondsFromGMT) {
    const int64_t absolute = secondsFromGMT < 0 ? -secondsFromGMT : secondsFromGMT;
    // TZONE counts west of Greenwich as positive, so the sign turns round: 19800 seconds east
    // becomes "UTC-", then 5, then ":30".
    std::string name = secondsFromGMT > 0 ? "UTC-" : "UTC";
    name += std::to_string(absolute / 3600);
    // A whole hour gets no minutes part, and seconds short of a minute are dropped.
    if (const int64_t rest = absolute % 3600; rest >= 60)
        name.append(":").append(std::to_string(rest / 60));
    return name;
}

ClockSyncStep::SwitchTable ClockSyncStep::switchTable(const std::string& zoneID, double fromSeconds,
                                                      int years) {
    const auto zone = zoneOrUTC(zoneID);
    const UDate start = fromSeconds * 1000.0;
    SwitchTable table{zoneName(offsetAt(*zone, start)), {}};
    // Transitions can be asked of a BasicTimeZone only; for another kind the table keeps its first
    // zone and has no switches.
    const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(zone.get());
    if (!basic)
        return table;
    const double end = fromSeconds + years * 365.25 * 86400.0;
    icu::TimeZoneTransition transition;
    UDate at = start;
    // The false leaves out a transition at the moment asked about, so going on from the last one
    // found moves forward.
    while (basic->getNextTransition(at, false, transition)) {
        at = transition.getTime();
        const double seconds = at / 1000.0;
        if (!(seconds < end))
            break;
        const int64_t before = offsetAt(*zone, at - 1000.0);
        const int64_t after = offsetAt(*zone, at);
        if (before == after)
            continue; // a change of name or rule only: the clock does not move
        // The switch in the reading of the clock before it. In a Berlin autumn it comes at 01:00
        // UTC with offsets 7200 and 3600: local 03:00, so minute 180 and 60 back. In spring the
        // offsets are 3600 and 7200: local 02:00, minute 120 and 0 back.
        const int64_t local = static_cast<int64_t>(std::llround(seconds)) + before;
        // Rounding down, not toward zero, keeps the minute positive before 1970: a local time of
        // -3600 is day -1, minute 1380.
        const auto day = static_cast<int64_t>(std::floor(static_cast<double>(local) / 86400.0));
        const int64_t difference = before - after;
        table.switches.push_back(Switch{day + unixEpochDay, (local - day * 86400) / 60,
                                        difference >= -59 ? difference / 60 : 0, zoneName(after)});
    }
    return table;
}

std::string ClockSyncStep::makeScript(const std::string& zoneID, double nowSeconds,
                                      const std::string& server) {
    const auto table = switchTable(zoneID, nowSeconds, 25);
    std::string lines;
    for (size_t i = 0; i < table.switches.size(); ++i) {
        const auto& s = table.switches[i];
        // Counted from 1 to suit the script's "do i = 1 to n". The Berlin switch of 27 October
        // 2024 gives day 739185, min 180, back 60 and zone 'UTC-1'.
        const std::string n = std::to_string(i + 1);
        lines += "day." + n + " = " + std::to_string(s.day) + "; min." + n + " = " +
                 std::to_string(s.minute) + "; back." + n + " = " + std::to_string(s.back) + "; zone." + n +
                 " = '" + s.zone + "'\n";
    }
    // The script's zone function settles the hour that comes twice. With min 180 and back 60, a
    // clock at 02:30 (minute 150) on the switch day gets the new zone only if lastzone is that
    // zone already; otherwise the switch is still ahead and the old zone holds. That is why
    // lastzone is set to first before zone() is called, and why sync changes it only through
    // zone().
    return "/* NTPSync.rexx - sets the clock from the network (Orvane).\n"
           " *\n"
           " * Started from S:User-Startup. Syncs as soon as the network answers,\n"
           " * then every hour, with C:sntp (Aminet comm/net/sntp). sntp cannot\n"
           " * work out summer time, so this script sets TZONE itself from the\n"
           " * table below: the switch times of the build computer's time zone\n"
           " * (" +
           commentSafe(zoneID) +
           ") for 25 years.\n"
           " * Log: T:ntpsync.log, sntp's last output: T:ntpsync.out.\n"
           " */\n"
           "\n"
           "server   = '" +
           server +
           "'\n"
           "interval = 3600   /* seconds between syncs once the clock is right */\n"
           "retry    = 10     /* seconds between tries while the network is down */\n"
           "first    = '" +
           table.first +
           "'\n"
           "n = " +
           std::to_string(table.switches.size()) + "\n" + lines +
           "\n"
           "address command\n"
           "synced = 0\n"
           "tries = 0\n"
           "lastzone = first\n"
           "lastzone = zone()\n"
           "do forever\n"
           "    if sync() then do\n"
           "        /* The first sync may have moved the clock across a switch:\n"
           "           decide again on the corrected time. */\n"
           "        if zone() ~= lastzone then call sync()\n"
           "        if ~synced then call log 'first sync done'\n"
           "        synced = 1\n"
           "        'Wait' interval\n"
           "    end\n"
           "    else do\n"
           "        tries = tries + 1\n"
           "        if tries < 30 then 'Wait' retry\n"
           "        else 'Wait' 60\n"
           "    end\n"
           "end\n"
           "\n"
           "sync:\n"
           "    lastzone = zone()\n"
           "    'SetEnv TZONE' lastzone\n"
           "    'C:sntp' server 'QUIET >T:ntpsync.out'\n"
           "    ok = (rc = 0)\n"
           "    call log 'sntp rc' rc 'zone' lastzone\n"
           "    return ok\n"
           "\n"
           "/* The zone in force at the clock's current time */\n"
           "zone:\n"
           "    today = date('B')\n"
           "    mins  = time('M')\n"
           "    z = first\n"
           "    do i = 1 to n\n"
           "        if today > day.i | (today = day.i & mins >= min.i) then z = zone.i\n"
           "        else if today = day.i & mins >= min.i - back.i & lastzone = zone.i then z = zone.i\n"
           "        else leave\n"
           "    end\n"
           "    return z\n"
           "\n"
           "log:\n"
           "    if ~open(lf, 'T:ntpsync.log', 'A') then call open(lf, 'T:ntpsync.log', 'W')\n"
           "    call writeln(lf, date() time() arg(1))\n"
           "    call close(lf)\n"
           "    return\n";
}

} // namespace BuildKit
