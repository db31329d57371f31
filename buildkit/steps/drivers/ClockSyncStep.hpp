#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "clock-sync": the Amiga sets its clock from the network at boot and every hour. C:sntp comes
// from Aminet, S:NTPSync.rexx runs it and, since sntp knows nothing of summer time, sets TZONE
// from a table of the build computer's time-zone switches for the next 25 years; a block of
// S:User-Startup starts the script. Without sntp the build goes on with a warning.
class ClockSyncStep : public GatedBuildStep {
public:
    ClockSyncStep();
    void run(FullBuildContext& context) override;
    // The program from its archive (unpacked for the while), its script and User-Startup.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // One switch of the local clock: the local day (days since 1 January of year 1, as ARexx's
    // date('B') counts), the minute of that day on the clock before the switch, the minutes the
    // clock goes back (0 when it goes forward) and the TZONE value after it.
    struct Switch {
        int64_t day = 0;
        int64_t minute = 0;
        int64_t back = 0;
        std::string zone;
        bool operator==(const Switch&) const = default;
    };
    struct SwitchTable {
        std::string first;
        std::vector<Switch> switches;
    };

    // TZONE for an offset east of Greenwich: "UTC0", "UTC-1", "UTC5", "UTC-5:30".
    static std::string zoneName(int64_t secondsFromGMT);
    // The zone in force at `fromSeconds` (since 1970, UTC) and the switches of the next `years`.
    // An identifier the time-zone data does not know gives the table of UTC.
    static SwitchTable switchTable(const std::string& zoneID, double fromSeconds, int years);
    // The whole of S:NTPSync.rexx for the zone, the time of the build and the server.
    static std::string makeScript(const std::string& zoneID, double nowSeconds, const std::string& server);
    // The NTP server of the settings, trimmed; the public pool when it is empty or no host name
    // (with a warning for the latter, through `warning`).
    static std::string chooseServer(const std::string& setting, std::string& warning);

    // The seven lines appended to S:User-Startup.
    static const char* const startBlock;
};

} // namespace BuildKit
