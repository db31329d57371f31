#pragma once

#include <QWidget>

#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/views/settings/SettingsPaneWidget.hpp"

class QListWidget;
class QScrollArea;

namespace Orvane {

// The Settings window: a sidebar of the panes and, for the selected one, the pane in a scrolling
// detail area. A pane is made anew each time it is shown, so it always shows the stored values.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(SettingsContext context, QWidget* parent = nullptr);

    void selectPane(SettingsPane pane);
    SettingsPane currentPane() const { return current_; }
    SettingsPaneWidget* paneWidget() const;

private:
    void showPane(SettingsPane pane);

    SettingsContext context_;
    QListWidget* sidebar_;
    QScrollArea* detail_;
    SettingsPane current_ = SettingsPane::build;
};

// The pane's widget for `pane`.
std::unique_ptr<SettingsPaneWidget> makeSettingsPane(SettingsPane pane, const SettingsContext& context);

} // namespace Orvane
