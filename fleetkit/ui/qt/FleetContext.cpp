#include "fleetkit/ui/qt/FleetContext.hpp"

#include <QFileDialog>

namespace FleetKit {

Machine FleetContext::machineOrPlaceholder(const Uuid& id) const {
    if (auto machine = store->machine(id))
        return *machine;
    return Machine{Uuid::random(), "\u2014", "", AgentProtocol::defaultPort, ""};
}

FleetContext::ChooseSaveFile FleetContext::defaultSavePanel() {
    return [](QWidget* parent, const std::string& name) -> std::optional<std::filesystem::path> {
        const QString chosen = QFileDialog::getSaveFileName(parent, QString(), QString::fromStdString(name));
        // Qt returns an empty string when the dialog is cancelled, which becomes "no path" here.
        if (chosen.isEmpty())
            return std::nullopt;
        return std::filesystem::path(chosen.toStdString());
    };
}

} // namespace FleetKit
