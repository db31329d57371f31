#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fleetkit/agent/TlsPins.hpp"
#include "fleetkit/fleet/FleetStore.hpp"
#include "fleetkit/sessions/FleetIconStore.hpp"
#include "fleetkit/ui/qt/FleetContext.hpp"
#include "fleetkit/ui/qt/QtExecutor.hpp"
#include "testing/HangLimit.hpp"
#include "testing/TempFiles.hpp"
#include "testing/fleet/FakeAgent.hpp"
#include "testing/fleet/ManualExecutor.hpp"
#include "testing/fleet/SettledAgent.hpp"
#include "testing/qt/EventLoop.hpp"

namespace FleetViewsTesting {

// The fleet windows' context as a test gives it: the Qt executor, a store over settings and
// secrets in memory (no polling; every probe is one the test asks for), pins of its own, and a
// record of the windows asked for.
struct Rig {
    std::shared_ptr<FleetKit::InMemoryFleetSettings> settings =
        std::make_shared<FleetKit::InMemoryFleetSettings>();
    std::shared_ptr<OrvaneTesting::InMemoryFleetSecrets> secrets =
        std::make_shared<OrvaneTesting::InMemoryFleetSecrets>();
    std::vector<std::pair<std::string, std::optional<FleetKit::Uuid>>> opened;
    std::vector<std::string> savePanels; // names the save panel was seeded with
    std::optional<std::filesystem::path> saveAnswer;
    OrvaneTesting::TempDir dragFolderParent;
    FleetKit::FleetContext context;

    explicit Rig(FleetKit::FleetStore::Options options = quietStore()) {
        context.main = std::make_shared<FleetKit::QtExecutor>();
        context.workers = std::make_shared<FleetKit::WorkerPool>();
        context.secrets = secrets;
        context.pins = std::make_shared<FleetKit::TlsPins>(settings);
        context.store = FleetKit::FleetStore::make(context.main, context.workers, settings, secrets,
                                                   context.pins, options);
        context.icons = FleetKit::FleetIconStore::make(context.main, context.workers);
        context.openWindow = [this](const std::string& id, const std::optional<FleetKit::Uuid>& machine) {
            opened.emplace_back(id, machine);
        };
        context.chooseSaveFile = [this](QWidget*, const std::string& name) {
            savePanels.push_back(name);
            return saveAnswer;
        };
        context.dragFolder = dragFolderParent.path() / "drags";
    }

    static FleetKit::FleetStore::Options quietStore() {
        FleetKit::FleetStore::Options options;
        options.polling = false;
        options.probeLimit = OrvaneTesting::hangLimit();
        options.localNetworks = [] { return std::vector<uint32_t>{}; };
        return options;
    }

    // A saved machine at the test agent (no token), settled as the user would settle it.
    FleetKit::Machine add(const OrvaneTesting::FakeAgent& agent, const std::string& name) {
        FleetKit::Machine machine{FleetKit::Uuid::random(),
                                  name,
                                  agent.host(),
                                  agent.port(),
                                  "",
                                  OrvaneTesting::settleLikeTheUser(agent, *context.pins)};
        context.store->add(machine);
        return machine;
    }
    // Waits (running the event loop) until every machine has a probe result.
    bool probed(size_t count) {
        return OrvaneTesting::spinUntil([&] { return context.store->status.get().size() >= count; });
    }
};

// Serves the real PFS3 volume of the fixtures (written by the PFS3 handler itself, with its
// Workbench icons) as the agent's "SYS:", down to `depth` levels, with two of its icons as the
// default drawer and project icons.
void serveFixtureVolume(OrvaneTesting::FakeAgent& agent, int depth = 2);

// Lets queued work (the executor, layouts, deferred deletes) reach the widgets. It waits for
// nothing that has yet to be posted: answers from the workers are awaited with spinUntil.
inline void settle() {
    OrvaneTesting::spinFor(std::chrono::milliseconds(20)); // clock-ok: turns the loop for work already queued
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

template <class T> T* child(const QWidget& parent, const char* name) {
    return parent.findChild<T*>(QString::fromLatin1(name));
}

inline std::string labelText(const QWidget& parent, const char* name) {
    const auto* label = child<QLabel>(parent, name);
    return label ? label->text().toStdString() : "(no label " + std::string(name) + ")";
}

// The texts of the buttons below `parent` that are shown, in the order of the widget tree.
inline std::vector<std::string> visibleButtons(const QWidget& parent) {
    std::vector<std::string> out;
    for (const auto* button : parent.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&parent))
            out.push_back(button->text().toStdString());
    return out;
}

} // namespace FleetViewsTesting
