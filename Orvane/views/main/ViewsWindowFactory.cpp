#include "Orvane/views/main/ViewsWindowFactory.hpp"

#include <QPointer>

namespace Orvane {

namespace {

// A shown top-level widget as the window registry sees it. Closing the window hides it; the
// registry then makes a new one when it is asked for again.
class WidgetWindow : public AppWindow {
public:
    explicit WidgetWindow(std::unique_ptr<QWidget> widget) : widget_(std::move(widget)) {}

    void raise() override {
        if (!widget_)
            return;
        widget_->show();
        widget_->raise();
        widget_->activateWindow();
    }
    bool isOpen() const override { return widget_ && widget_->isVisible(); }

private:
    std::unique_ptr<QWidget> widget_;
};

} // namespace

void ViewsWindowFactory::registerScene(const std::string& identifier, SceneMaker maker) {
    makers_[identifier] = std::move(maker);
}

bool ViewsWindowFactory::canMake(const Scene& scene) const {
    return makers_.count(scene.identifier) > 0;
}

QString ViewsWindowFactory::windowTitle(const Scene& scene) {
    return scene.title.empty() ? QStringLiteral("Orvane") : QString::fromStdString(scene.title);
}

std::unique_ptr<AppWindow> ViewsWindowFactory::makeWindow(const Scene& scene,
                                                          const std::optional<QUuid>& machine) {
    const auto found = makers_.find(scene.identifier);
    if (found == makers_.end())
        return nullptr;
    std::unique_ptr<QWidget> widget = found->second(scene, machine);
    if (!widget)
        return nullptr;
    if (widget->windowTitle().isEmpty())
        widget->setWindowTitle(windowTitle(scene));
    if (scene.width > 0 && scene.height > 0)
        widget->resize(std::max(scene.width, widget->minimumSizeHint().width()),
                       std::max(scene.height, widget->minimumSizeHint().height()));
    widget->show();
    return std::make_unique<WidgetWindow>(std::move(widget));
}

} // namespace Orvane
