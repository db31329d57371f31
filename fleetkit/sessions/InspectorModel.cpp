/*
 * Loads a window tree on a worker and publishes it through observables, and follows a gadget click
 * with a delayed reload through the same path. Pending calls hold only weak pointers to the model,
 * so a closed inspector is not kept alive and late results are dropped.
 */
#include "fleetkit/sessions/InspectorModel.hpp"

namespace FleetKit {

std::shared_ptr<InspectorModel> InspectorModel::make(std::shared_ptr<Executor> main,
                                                     std::shared_ptr<WorkerPool> workers, AmigaClient client,
                                                     std::function<void()> onAction) {
    return std::shared_ptr<InspectorModel>(
        new InspectorModel(std::move(main), std::move(workers), std::move(client), std::move(onAction)));
}

InspectorModel::InspectorModel(std::shared_ptr<Executor> main, std::shared_ptr<WorkerPool> workers,
                               AmigaClient client, std::function<void()> onAction)
    : main_(std::move(main)), workers_(std::move(workers)), client_(std::move(client)),
      onAction_(std::move(onAction)) {}

std::string InspectorModel::gadgetHelp(const FleetUIGadget& gadget) {
    return "Click " + gadget.display() + " on the Amiga (" + std::to_string(gadget.x) + "," +
           std::to_string(gadget.y) + " " + std::to_string(gadget.w) + "\u00d7" + std::to_string(gadget.h) +
           ")";
}

void InspectorModel::refresh() {
    busy.set(true);
    load();
}

void InspectorModel::load() {
    std::weak_ptr<InspectorModel> weak = weak_from_this();
    // Parsing happens inside the worker call too, so a malformed tree reaches the completion as a
    // failed outcome, just like a failed agent call.
    runBlocking<FleetUITree>(
        *workers_, main_, [client = client_] { return FleetUITree::parse(client.uiTree()); },
        [weak](Outcome<FleetUITree> outcome) {
            auto self = weak.lock();
            if (!self)
                return;
            if (outcome.ok()) {
                // Read before the tree is moved out on the next line; afterwards the window list
                // could no longer be relied on.
                const bool empty = outcome.value->windows.empty();
                self->tree.set(std::move(*outcome.value));
                if (empty)
                    self->status.set("No standard-GUI windows on the frontmost screen.");
            } else {
                self->status.set(outcome.errorText());
            }
            self->busy.set(false);
        });
}

void InspectorModel::click(const FleetUIGadget& gadget, const FleetUIWindow& window) {
    busy.set(true);
    std::weak_ptr<InspectorModel> weak = weak_from_this();
    auto main = main_;
    runBlocking<Done>(
        *workers_, main_,
        [client = client_, selector = gadget.selector(), title = window.title] {
            try {
                client.uiClick(selector, title, false);
            } catch (const std::exception&) {
                // The reload shows what became of the click.
            }
            return Done{};
        },
        [weak, main](Outcome<Done>) {
            auto self = weak.lock();
            if (!self)
                return;
            // Calling an empty std::function would throw, so a host without an action is skipped.
            // The host is told before the pause, not after the reload.
            if (self->onAction_)
                self->onAction_();
            // `busy` stays true through the pause. The timer holds only the weak pointer, so the
            // model may go away in the meantime.
            main->postAfter(clickPause, [weak] {
                if (auto again = weak.lock()) {
                    again->refresh();
                    // The reload runs with the Refresh button enabled, as after a plain load.
                    again->busy.set(false);
                }
            });
        });
}

} // namespace FleetKit
