#pragma once

#include <QPointer>
#include <QWidget>

#include "Orvane/core/desktop/FileDialogs.hpp"

namespace Orvane {

// The file panels of the windows: Qt's file dialogs, shown over a parent window without blocking.
class QtFileDialogs : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    void showOpenPanel(const OpenPanelRequest& request, PanelCompletion done) override;
    void showSavePanel(const SavePanelRequest& request, PanelCompletion done) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace Orvane
