#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "buildkit/bootmenu/BootMenuRepair.hpp"

class QLabel;

class QPushButton;

namespace Orvane {

class ManageSoftwareModel;

// The boot menu's Kickstart choice on the opened card: in order, or what is wrong with it, and
// the repair when the repair can put it right.
class BootMenuBar : public QWidget {
    Q_OBJECT
public:
    BootMenuBar(ManageSoftwareModel& model, const BuildKit::BootMenuCardState& state,
                QWidget* parent = nullptr);

    void setState(const BuildKit::BootMenuCardState& state);
    void refresh();

    QMessageBox* confirmation() const { return confirmation_; }

private:
    ManageSoftwareModel& model_;
    BuildKit::BootMenuCardState state_;
    QLabel* icon_;
    QLabel* text_;
    QPushButton* repair_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace Orvane
