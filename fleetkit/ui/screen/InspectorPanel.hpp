#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>

#include "fleetkit/sessions/InspectorModel.hpp"
#include "fleetkit/ui/qt/FleetContext.hpp"
#include "fleetkit/ui/qt/Watch.hpp"

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace FleetKit {

class ElidedText;
class WBButton;

// One gadget of a window in the inspector: its kind, its label and value, and its state; a click
// anywhere on the row clicks the gadget on the Amiga.
class GadgetRow : public QAbstractButton {
    Q_OBJECT
public:
    GadgetRow(const FleetUIGadget& gadget, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The window inspector beside the screenshot window: the frontmost screen's windows and their
// gadgets, clickable by name. A new panel starts over with "Loading object tree…" and loads as it
// comes on screen.
class InspectorPanel : public QWidget {
    Q_OBJECT
public:
    InspectorPanel(const FleetContext& context, const AmigaClient& client, std::function<void()> onAction,
                   QWidget* parent = nullptr);

    InspectorModel& model() { return *model_; }
    WBButton* refreshButton() const { return refresh_; }
    std::vector<GadgetRow*> gadgetRows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showTree(const FleetUITree& tree);

    std::shared_ptr<InspectorModel> model_;
    ElidedText* screen_;
    WBButton* refresh_;
    QStackedWidget* body_;
    QLabel* status_;
    QWidget* list_;
    QVBoxLayout* listColumn_;
    Watches watches_;
};

} // namespace FleetKit
