#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Orvane/core/desktop/WindowRegistry.hpp"

namespace Orvane {

// Makes the application's windows from the widgets their views register. A scene without a
// registered maker cannot be opened: the menu items and buttons that open it stay disabled.
class ViewsWindowFactory : public WindowFactory {
public:
    // Makes the window's top-level widget; the factory shows it with the scene's title and size.
    using SceneMaker =
        std::function<std::unique_ptr<QWidget>(const Scene& scene, const std::optional<QUuid>& machine)>;

    void registerScene(const std::string& identifier, SceneMaker maker);

    bool canMake(const Scene& scene) const override;
    std::unique_ptr<AppWindow> makeWindow(const Scene& scene, const std::optional<QUuid>& machine) override;

    // The window title of a scene: its own, or the program's name for the untitled main window.
    static QString windowTitle(const Scene& scene);

private:
    std::map<std::string, SceneMaker> makers_;
};

} // namespace Orvane
