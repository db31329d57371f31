#include "fleetkit/ui/detail/DetailText.hpp"

#include <QLocale>

#include <algorithm>

namespace FleetKit {

std::string detailWindowTitle(const Machine& machine) {
    return machine.name + " \u2014 " + machine.host;
}

std::string detailMachineLine(const Machine& machine, const MachineStatus& status) {
    const auto agent = status.info.find("agent");
    return machine.name + "  \u00b7  " + (agent == status.info.end() ? std::string("\u2014") : agent->second);
}

std::vector<std::pair<std::string, std::string>> reportRows(const MachineStatus& status) {
    std::vector<std::pair<std::string, std::string>> rows(status.info.begin(), status.info.end());
    // UTF-8 compared byte by byte orders as the code points do.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                            [](char x, char y) { return uint8_t(x) < uint8_t(y); });
    });
    return rows;
}

std::string lastSeenText(const QTime& time) {
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("ss")) && format.contains(QLatin1String("mm")))
        format.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return "last seen " + QLocale().toString(time, format).toStdString();
}

} // namespace FleetKit
