// The "clock-sync" row: C:sntp from Aminet, S:NTPSync.rexx with the build computer's summer-time
// switches, and its start block in S:User-Startup. The switch tables are checked against zdump
// and the script's zone routine is run under Regina REXX.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sstream>

#include "buildkit/steps/drivers/ClockSyncStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "testing/PeerTool.hpp"
#include "testing/ScopedEnvironment.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
using Switch = ClockSyncStep::Switch;
namespace fs = std::filesystem;

namespace {

// Checks what the clock row computes and what it leaves on a disk image. The computing tests call
// static functions of ClockSyncStep directly: an offset becomes a zone name, a zone becomes a
// table of switches, and zone and server become a REXX script. Two of them compare with host
// tools, zdump for the table and Regina for the script's zone lookup. The image tests open the
// row's gate through the settings, run the row on a StepImage and read back files and log lines.
// They depend on TZ and on a download cache shared between runs, so the order of their set-up
// matters.
const char* const sntpPath = "/comm/net/sntp.lha";

// 1 January 2026, 00:00 UTC.
constexpr double clockStart = 1767225600.0;

// Copies by iterator range, so NUL bytes in a binary stub survive and the whole file is compared.
std::string clockText(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The switches zdump lists for a zone between two years, as the table states them.
std::vector<Switch> zdumpSwitches(const std::string& zone, double until) {
    // The listing runs to the start of 2053 while the tables end early in 2051. The surplus is cut
    // by `until` below, so both lists stop at the same switch.
    const auto result = OrvaneTesting::runTool({"zdump", "-v", "-c", "2026,2053", zone}, "libc-bin");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    struct Line {
        int64_t ut;
        int64_t offset;
    };
    std::vector<Line> lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) {
        // A usable line reads like "Europe/Berlin  Sun Mar 28 00:59:59 2027 UT = Sun Mar 28
        // 01:59:59 2027 CET isdst=0 gmtoff=3600". Lines without both markers, such as those zdump
        // prints for the ends of the time range, carry no usable switch and are passed over.
        const auto ut = line.find(" UT = ");
        const auto gmtoff = line.find("gmtoff=");
        if (ut == std::string::npos || gmtoff == std::string::npos)
            continue;
        std::tm tm{};
        const std::string when = line.substr(zone.size(), ut - zone.size());
        if (!strptime(when.c_str(), " %a %b %d %H:%M:%S %Y", &tm))
            continue;
        // The date left of the equals sign is UTC, so it needs timegm; mktime would shift it by
        // the host's own zone.
        lines.push_back({static_cast<int64_t>(timegm(&tm)), std::stoll(line.substr(gmtoff + 7))});
    }
    std::vector<Switch> switches;
    for (size_t i = 1; i < lines.size(); ++i) {
        // zdump shows a switch as two lines one second apart, the last second of the old offset
        // and the first of the new. Neighbours further apart belong to different switches, and a
        // pair with equal offsets changes a name or flag but not the clock.
        if (lines[i].ut != lines[i - 1].ut + 1 || lines[i].offset == lines[i - 1].offset ||
            static_cast<double>(lines[i].ut) >= until)
            continue;
        const int64_t before = lines[i - 1].offset;
        const int64_t after = lines[i].offset;
        // Day and minute are stated on the clock in force before the switch. Berlin on 31 October
        // 2027 switches at 01:00 UT; adding the old 7200 seconds gives 03:00, so the minute is 180
        // although the clock then shows 02:00.
        const int64_t local = lines[i].ut + before;
        // Rounds down for times before 1970 as well: -1 second gives -((1 + 86399) / 86400) = -1,
        // where plain division would give day 0.
        const int64_t day = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
        // 719162 days lie between 1 January 0001 and 1 January 1970, which turns a Unix day into
        // REXX's base day: 28 March 2027 is 20905 + 719162 = 740067. The third field is the number
        // of minutes repeated, 60 for Berlin's autumn and 0 when the clock goes forward. The name
        // comes from the tested class itself, so ZoneNames has to check its format separately.
        switches.push_back(Switch{day + 719162, (local - day * 86400) / 60,
                                  before - after >= -59 ? (before - after) / 60 : 0,
                                  ClockSyncStep::zoneName(after)});
    }
    return switches;
}

// The script's variables and its zone routine, under Regina with date() and time() answered by
// the probe: for each probe (day, minute, last zone used) the zone the routine picks.
std::vector<std::string>
zonesUnderRegina(const std::string& script,
                 const std::vector<std::tuple<int64_t, int64_t, std::string>>& probes,
                 const fs::path& folder) {
    // Takes the settings and the switch table but stops before "address command", so no Amiga
    // command reaches the host. If the opening marker is missing from the script, substr throws
    // and the test fails.
    const auto variables = script.substr(script.find("server   ="),
                                         script.find("\naddress command") - script.find("server   ="));
    const auto routine =
        script.substr(script.find("zone:\n"), script.find("\nlog:") - script.find("zone:\n"));
    std::string program = "/* probes */\n" + variables + "\n";
    for (size_t i = 0; i < probes.size(); ++i) {
        const auto& [day, minute, last] = probes[i];
        program += "testday = " + std::to_string(day) + "; testmin = " + std::to_string(minute) +
                   "; lastzone = '" + last + "'; say zone()\n";
    }
    // REXX looks for a label in the program before its built-in functions, so these two labels
    // answer the routine's date() and time() calls with the probe's values. The exit keeps the
    // main part from running on into them.
    program += "exit\n\ndate: return testday\ntime: return testmin\n\n" + routine;
    OrvaneTesting::writeText(folder / "probe.rexx", program);
    const auto result =
        OrvaneTesting::runTool({"regina", (folder / "probe.rexx").string()}, "regina-rexx", 60);
    EXPECT_EQ(result.exitCode, 0) << result.err << program;
    // Each probe says one line, so the answers stay in probe order and the caller can compare them
    // by position.
    std::vector<std::string> zones;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);)
        zones.push_back(line);
    return zones;
}

DiskKit::Bytes sntpArchive() {
    return OrvaneTesting::lhaArchive({{"sntp/bin/SNTP", OrvaneTesting::hunkStub("sntp 1.4")},
                                      {"sntp/sntp.readme", OrvaneTesting::bytesOfText("sntp\n")}});
}

// Settings under which the row runs on a classic Amiga. Without the network card the gate stays
// shut, as GateOfTheRow shows, and the image tests would have nothing to check.
struct ClockBuild {
    ClockBuild() : image(TargetPlatform::classic) {
        image.settings.syncClock = true;
        image.settings.networkStackValue = "roadshow";
        image.settings.classicNetworkCard = "PCMCIA-NE2000";
    }
    // Declared before image, so TZ is in place when the image is constructed and stays until after
    // it is destroyed.
    OrvaneTesting::ScopedEnvironment zone{"TZ", "Europe/Berlin"};
    StepImage image;
};

} // namespace

TEST(StepsDriversClock, ZoneNames) {
    // The sign is the POSIX one, opposite to the offset: east of Greenwich is negative. Spare
    // seconds are dropped and minutes are not padded, so 3659 seconds is 60 whole minutes and
    // gives UTC-1, while 3660 gives UTC-1:1.
    for (const auto& [seconds, name] : std::vector<std::pair<int64_t, std::string>>{{0, "UTC0"},
                                                                                    {3600, "UTC-1"},
                                                                                    {7200, "UTC-2"},
                                                                                    {-18000, "UTC5"},
                                                                                    {19800, "UTC-5:30"},
                                                                                    {20700, "UTC-5:45"},
                                                                                    {-12600, "UTC3:30"},
                                                                                    {37800, "UTC-10:30"},
                                                                                    {3659, "UTC-1"},
                                                                                    {3660, "UTC-1:1"}}) {
        EXPECT_EQ(ClockSyncStep::zoneName(seconds), name) << seconds;
    }
}

TEST(StepsDriversClock, BerlinAndZonesWithoutSummerTime) {
    const auto berlin = ClockSyncStep::switchTable("Europe/Berlin", clockStart, 25);
    EXPECT_EQ(berlin.first, "UTC-1");
    // 28 March 2027 at 02:00, forward, so nothing repeats. The entry checked next is 31 October
    // 2027 at 03:00 summer time, with 60 minutes repeated. Two switches a year for 25 years make
    // the 50.
    EXPECT_NE(std::find(berlin.switches.begin(), berlin.switches.end(), Switch{740067, 120, 0, "UTC-2"}),
              berlin.switches.end());
    EXPECT_NE(std::find(berlin.switches.begin(), berlin.switches.end(), Switch{740284, 180, 60, "UTC-1"}),
              berlin.switches.end());
    EXPECT_EQ(berlin.switches.size(), 50u);

    for (const auto& [zone, first] :
         std::vector<std::pair<std::string, std::string>>{{"UTC", "UTC0"},
                                                          {"Asia/Tokyo", "UTC-9"},
                                                          {"Etc/Unknown", "UTC0"},
                                                          {"Nowhere/Atlantis", "UTC0"}}) {
        const std::string script = ClockSyncStep::makeScript(zone, clockStart, "pool.ntp.org");
        // "n = 0" directly before the commands shows an empty switch table. Zones the system does
        // not know end up the same as UTC.
        EXPECT_NE(script.find("first    = '" + first + "'\nn = 0\n\naddress command\n"), std::string::npos)
            << zone;
    }
    const std::string script = ClockSyncStep::makeScript("Evil*/Zone", clockStart, "time.example");
    EXPECT_EQ(script.find("Evil*/"), std::string::npos) << "a zone name cannot end the comment";
    // The first comment end in the script must be the header's own, followed by the settings. An
    // earlier one would turn the rest of the header into REXX code.
    EXPECT_EQ(script.find("*/"), script.find("*/\n\nserver"));
    EXPECT_TRUE(script.ends_with("    return\n"));
    EXPECT_NE(script.find("the build computer's time zone"), std::string::npos);
}

// The tables agree with zdump's reading of the system's time-zone data, half-hour and
// forty-five-minute zones, southern summers and zones that no longer switch included.
TEST(StepsDriversClockPeer, SwitchTablesMatchZdump) {
    // 25 * 365.25 is 9131.25 days, which ends at 06:00 UTC on 1 January 2051.
    const double until = clockStart + 25 * 365.25 * 86400.0;
    for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe", "Pacific/Chatham", "America/St_Johns",
                             "Asia/Kolkata", "UTC"}) {
        SCOPED_TRACE(zone);
        const auto table = ClockSyncStep::switchTable(zone, clockStart, 25);
        EXPECT_EQ(table.switches, zdumpSwitches(zone, until));
    }
    const auto lordHowe = ClockSyncStep::switchTable("Australia/Lord_Howe", clockStart, 1);
    ASSERT_FALSE(lordHowe.switches.empty());
    // 5 April 2026 at 02:00 summer time. Lord Howe goes back by half an hour only, from UTC-11 to
    // UTC-10:30, which a table that assumed whole hours would get wrong.
    EXPECT_EQ(lordHowe.switches.front(), (Switch{739710, 120, 30, "UTC-10:30"}));
}

// The routine gives the old zone a minute before each switch and the new one at it; in the hour a
// backward switch repeats, summer time holds only while it is the zone last used.
TEST(StepsDriversClockPeer, TheScriptsZoneRoutineUnderRegina) {
    OrvaneTesting::TempDir dir;
    for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe", "America/St_Johns"}) {
        SCOPED_TRACE(zone);
        const auto table = ClockSyncStep::switchTable(zone, clockStart, 25);
        const std::string script = ClockSyncStep::makeScript(zone, clockStart, "pool.ntp.org");
        std::vector<std::tuple<int64_t, int64_t, std::string>> probes;
        std::vector<std::string> expected;
        std::string previous = table.first;
        for (const auto& s : table.switches) {
            // A switch at midnight has no earlier minute on the same day, so its "before" probe is
            // left out.
            if (s.minute >= 1) {
                probes.emplace_back(s.day, s.minute - 1, previous);
                expected.push_back(previous);
            }
            probes.emplace_back(s.day, s.minute, previous);
            expected.push_back(s.zone);
            // Halfway into the repeated stretch the clock reading alone does not tell the zone.
            // For Berlin in autumn that is 180 - 60 / 2 = 150: 02:30 comes first in UTC-2 and
            // again in UTC-1. The same minute is therefore probed with both last zones, and each
            // must be kept.
            if (s.back > 0) {
                probes.emplace_back(s.day, s.minute - s.back / 2, previous);
                expected.push_back(previous);
                probes.emplace_back(s.day, s.minute - s.back / 2, s.zone);
                expected.push_back(s.zone);
            }
            previous = s.zone;
        }
        EXPECT_EQ(zonesUnderRegina(script, probes, dir.path()), expected);
    }
}

TEST(StepsDriversClock, GateOfTheRow) {
    struct Case {
        TargetPlatform target;
        bool sync;
        std::string stack;
        std::optional<std::string> card;
        std::optional<EmulatorProfile> profile;
        bool runs;
    };
    // A classic Amiga needs the switch, a network stack and a card, where "NONE" counts as little
    // as no value. PiStorm needs no card but still a stack. An emulator goes by its profile: uae
    // runs even with the stack "none", while a chosen stack does not help without a profile.
    for (const Case& c : std::vector<Case>{
             {TargetPlatform::classic, true, "roadshow", "X-Surf", std::nullopt, true},
             {TargetPlatform::classic, false, "roadshow", "X-Surf", std::nullopt, false},
             {TargetPlatform::classic, true, "roadshow", "NONE", std::nullopt, false},
             {TargetPlatform::classic, true, "roadshow", std::nullopt, std::nullopt, false},
             {TargetPlatform::pistorm, true, "roadshow", std::nullopt, std::nullopt, true},
             {TargetPlatform::pistorm, true, "none", std::nullopt, std::nullopt, false},
             {TargetPlatform::emulator, true, "none", std::nullopt, EmulatorProfile::uae, true},
             {TargetPlatform::emulator, true, "none", std::nullopt, EmulatorProfile::mister, false},
             {TargetPlatform::emulator, true, "roadshow", std::nullopt, std::nullopt, false}}) {
        StepImage image(c.target);
        image.settings.syncClock = c.sync;
        image.settings.networkStackValue = c.stack;
        image.settings.classicNetworkCard = c.card;
        image.settings.emulatorProfile = c.profile;
        auto step = FullBuildSteps::makeClockSyncStep();
        EXPECT_EQ(step->shouldRun(image.context()), c.runs) << c.stack << "/" << c.card.value_or("-");
        EXPECT_EQ(step->isApplicable(image.context()), c.runs);
    }
}

// The server setting: trimmed, or the public pool when it is no host name (with a warning unless
// it was empty).
TEST(StepsDriversClock, ServerSetting) {
    for (const auto& [setting, server, warned] : std::vector<std::tuple<std::string, std::string, bool>>{
             {" 192.168.1.10 ", "192.168.1.10", false},
             {"\ttime.example.org", "time.example.org", false},
             {"", "pool.ntp.org", false},
             {"a b", "pool.ntp.org", true},
             {"-x", "pool.ntp.org", true},
             {"a..b", "pool.ntp.org", true},
             {std::string(254, 'a'), "pool.ntp.org", true},
             {"zeitgeber.\xC3\xA4.de", "pool.ntp.org", true}}) {
        // A new string for each setting, so a message from an earlier one cannot count as a
        // warning here.
        std::string warning;
        EXPECT_EQ(ClockSyncStep::chooseServer(setting, warning), server) << setting;
        EXPECT_EQ(!warning.empty(), warned) << setting;
    }
    std::string warning;
    ClockSyncStep::chooseServer(" a b ", warning);
    // The message quotes the setting after trimming, without its outer blanks.
    EXPECT_EQ(warning, "\"a b\" is not a server name; using pool.ntp.org");
}

// The program, the script and the block, which a second run does not add again; a User-Startup
// that cannot be read stays as it is; no sntp costs a warning only.
TEST(StepsDriversClock, RowOnAnImage) {
    // Declared outside the blocks because all the builds below share its cache; an archive fetched
    // by one can serve the next.
    StepDownloads downloads;
    downloads.serve(sntpPath, sntpArchive());
    {
        ClockBuild build;
        build.image.settings.ntpServer = "time.example.org";
        build.image.seedSystem();
        // The name is in capitals and the text has no final newline. The row has to find the file
        // whatever its case, keep its name, and end the line before adding the block, or the block
        // would run into the Assign command.
        build.image.put("S/USER-STARTUP", "Assign Work: DH1:", 0x40);
        ASSERT_TRUE(build.image.runRow("clock-sync"));
        const std::string expected = std::string("Assign Work: DH1:\n") + ClockSyncStep::startBlock;
        EXPECT_EQ(build.image.read("S/User-Startup"), expected);
        EXPECT_EQ(build.image.list("S"),
                  (std::vector<std::string>{"NTPSync.rexx", "Startup-Sequence", "USER-STARTUP"}));
        EXPECT_EQ(build.image.read("C/sntp"), clockText(OrvaneTesting::hunkStub("sntp 1.4")));
        const std::string script = build.image.read("S/NTPSync.rexx");
        EXPECT_NE(script.find("server   = 'time.example.org'\n"), std::string::npos);
        EXPECT_NE(script.find(" * (Europe/Berlin) for 25 years.\n"), std::string::npos);
        EXPECT_TRUE(build.image.isScript("S/NTPSync.rexx"));
        EXPECT_EQ(
            build.image.linesStarting("==> Clock:"),
            std::vector<std::string>{
                "==> Clock: set from time.example.org at boot and every hour (time zone Europe/Berlin)"});
        // Shows that the second run still replaces the program while it leaves the start block
        // alone.
        build.image.put("C/sntp", "old");
        ASSERT_TRUE(build.image.runRow("clock-sync"));
        EXPECT_EQ(build.image.read("S/User-Startup"), expected) << "one block only";
        EXPECT_EQ(build.image.read("C/sntp"), clockText(OrvaneTesting::hunkStub("sntp 1.4")));
        EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
        const auto tree = build.image.reopen();
        // The reopened tree is looked up by the exact name stored on the disk, so this also shows
        // that the capitals were kept.
        EXPECT_EQ(tree.at("S/USER-STARTUP"), expected);
    }
    {
        ClockBuild build;
        build.image.seedSystem(false);
        // A drawer of that name cannot be read as a file. The row warns once, still succeeds and
        // still installs the script.
        build.image.context().fs().makeDirectory(build.image.context().bootPart, "S/User-Startup");
        ASSERT_TRUE(build.image.runRow("clock-sync"));
        EXPECT_EQ(build.image.linesStarting("==> WARN:").size(), 1u);
        EXPECT_TRUE(build.image.has("S/NTPSync.rexx"));
    }
    {
        ClockBuild build;
        // Has to follow ClockBuild, whose own member sets TZ to Europe/Berlin and would otherwise
        // win.
        OrvaneTesting::ScopedEnvironment unknown("TZ", "Etc/Unknown");
        build.image.seedSystem(false);
        ASSERT_TRUE(build.image.runRow("clock-sync"));
        EXPECT_EQ(build.image.read("S/User-Startup"), ClockSyncStep::startBlock);
        EXPECT_EQ(build.image.linesStarting("==> WARN:"),
                  std::vector<std::string>{
                      "==> WARN: this computer's time zone is unknown; the Amiga keeps UTC all year"});
        EXPECT_NE(build.image.read("S/NTPSync.rexx").find("first    = 'UTC0'\nn = 0\n"), std::string::npos);
    }
    downloads.serve(sntpPath, OrvaneTesting::lhaArchive({{"sntp/readme", OrvaneTesting::bytesOfText("x")}}));
    // Without this the row could take the good archive cached by the earlier builds and never meet
    // the one that lacks the program.
    fs::remove(downloads.cacheDir() / "sntp.lha");
    ClockBuild empty;
    empty.image.seedSystem();
    ASSERT_TRUE(empty.image.runRow("clock-sync"));
    EXPECT_EQ(empty.image.linesStarting("==> WARN:"),
              std::vector<std::string>{
                  "==> WARN: sntp archive unreadable, the clock will not be set from the network"});
    // No script is left behind that would call a program the image does not have.
    EXPECT_FALSE(empty.image.has("S/NTPSync.rexx"));
    ClockBuild offline;
    offline.image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
    // A cached copy could satisfy the row without a download, so it has to go before the
    // unavailable case can be seen.
    fs::remove(downloads.cacheDir() / "sntp.lha");
    offline.image.seedSystem();
    ASSERT_TRUE(offline.image.runRow("clock-sync"));
    EXPECT_EQ(offline.image.linesStarting("==> WARN: sntp not available").size(), 1u);
}
