#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "Orvane/core/manage/ManageTypes.hpp"

class QComboBox;
class QLabel;

class QProgressBar;
class QPushButton;
class QToolButton;

namespace Orvane {

class ManageSoftwareModel;

// Emu68 on the opened PiStorm image or card: what is installed and what the release check found,
// the channel, the board when the card does not say, and the update and restore with their
// confirmations. Drawn from the model's status; every action goes to the model.
class Emu68Bar : public QWidget {
    Q_OBJECT
public:
    Emu68Bar(ManageSoftwareModel& model, const ManageEmu68Status& status, QWidget* parent = nullptr);

    // The model's status changed (or its busy state did): redraws in place, keeping the board
    // picked and any confirmation shown.
    void setStatus(const ManageEmu68Status& status);
    void refresh();

    const ManageEmu68Status& status() const { return status_; }
    BuildKit::PiStormBoard board() const { return board_; }
    QMessageBox* confirmation() const { return confirmation_; }

private:
    void confirmUpdate();
    void confirmRestore();

    ManageSoftwareModel& model_;
    ManageEmu68Status status_;
    BuildKit::PiStormBoard board_;
    QLabel* title_;
    QLabel* subtitle_;
    QComboBox* boardPicker_;
    QToolButton* channel_;
    QProgressBar* spinner_;
    QPushButton* update_;
    QPushButton* restore_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace Orvane
