#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "fleetkit/agent/AmigaClient.hpp"
#include "fleetkit/agent/FleetUITree.hpp"
#include "fleetkit/fleet/Executor.hpp"
#include "fleetkit/fleet/Observable.hpp"

namespace FleetKit {

// The window inspector beside the screenshot window: the object tree of the Amiga's frontmost
// screen, and gadgets clicked by name. After each click it tells its host (which fetches a fresh
// frame), pauses 0.4 s and loads the tree again. Lives on the main executor; agent calls run on
// the workers.
class InspectorModel : public std::enable_shared_from_this<InspectorModel> {
public:
    static constexpr std::chrono::milliseconds clickPause{400};

    static std::shared_ptr<InspectorModel> make(std::shared_ptr<Executor> main,
                                                std::shared_ptr<WorkerPool> workers, AmigaClient client,
                                                std::function<void()> onAction);

    Observable<FleetUITree> tree;
    // Shown while the tree has no windows.
    Observable<std::string> status{"Loading object tree\u2026"};
    Observable<bool> busy{false};

    // Loads the tree; `busy` until the load ends. A failed load keeps the tree and puts the error
    // into `status`.
    void refresh();
    // Clicks `gadget` of `window` by its selector and the window's own title; the reply and any
    // failure are ignored. Then the host's action, the pause and a reload.
    void click(const FleetUIGadget& gadget, const FleetUIWindow& window);

    // "Click OK on the Amiga (10,180 80×14)".
    static std::string gadgetHelp(const FleetUIGadget& gadget);

private:
    InspectorModel(std::shared_ptr<Executor> main, std::shared_ptr<WorkerPool> workers, AmigaClient client,
                   std::function<void()> onAction);
    void load();

    std::shared_ptr<Executor> main_;
    std::shared_ptr<WorkerPool> workers_;
    AmigaClient client_;
    std::function<void()> onAction_;
};

} // namespace FleetKit
